// Lookups of a linked table: SQLLookupMatchingRecurringRecord with a key in MAPI form.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mapi/qv_fault.h>

#include "driver_test_store.h"
#include "test_engine.h"

namespace qv::testing {
namespace {

std::vector<uint8_t> TextKey(const std::string& text) {
  std::vector<uint8_t> key(text.begin(), text.end());
  key.push_back(0);
  return key;
}

std::vector<uint8_t> LongKey(int32_t value) {
  std::vector<uint8_t> key(sizeof value);
  std::memcpy(key.data(), &value, sizeof value);
  return key;
}

class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MapiPtr<IMAPIFolder> folder = store.Folder("Contacts");
    ASSERT_TRUE(folder);
    const char* const subjects[] = {"Alpha", "Beta", "Gamma", "Beta", "beta"};
    for (int i = 0; i < 5; ++i) {
      store.AddMessage(folder.get(), {Prop::Text(PR_SUBJECT_A, subjects[i]), Prop::Long(PR_PRIORITY, 100 + i)});
    }
    engine = TestEngine::Load();
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->Start(), resultOk);
    ASSERT_EQ(engine->LogOn("Test", "Test Store@Contacts"), resultOk) << engine->errorText();
    ASSERT_EQ(engine->Open(), resultOk) << engine->errorText();
  }
  void TearDown() override { QvFaultReset(); }

  // Every record the lookup of `key` delivers: the first call sets it up, the others continue.
  std::vector<int64_t> Priorities(const std::vector<uint8_t>& key, bool keyNull = false) {
    std::vector<int64_t> priorities;
    DriverResult result = resultOk;
    for (bool first = true;; first = false) {
      std::optional<Record> record = engine->Lookup(key, keyNull, first, &result);
      if (!record) break;
      priorities.push_back(std::get<int64_t>(record->recurring.at("Priority")));
    }
    EXPECT_EQ(result, resultOk) << engine->errorText();
    return priorities;
  }

  DriverTestStore store{"Test", "Test Store"};
  std::unique_ptr<TestEngine> engine;
  const Selection selection{{"Subject"}, {"Subject", "Priority"}};
};

TEST_F(LookupTest, AKeyWithTrailingBlanksMatchesTheStoredText) {
  ASSERT_EQ(engine->Query(selection, {}, "Subject"), resultOk);
  // The store compares texts without regard to case.
  EXPECT_EQ(Priorities(TextKey("Beta   ")), (std::vector<int64_t>{101, 103, 104}));
  // The store restricted the table to the key's rows.
  EXPECT_EQ(engine->RowCount(), 3u);
  EXPECT_EQ(Priorities(TextKey("Gamma")), (std::vector<int64_t>{102}));
  EXPECT_EQ(Priorities(TextKey("Delta")), (std::vector<int64_t>{}));
}

TEST_F(LookupTest, ANullKeyMatchesNothingWhateverTheFirstFlagSays) {
  ASSERT_EQ(engine->Query(selection, {}, "Subject"), resultOk);
  for (bool first : {true, false}) {
    DriverResult result = resultBadValue;
    EXPECT_FALSE(engine->Lookup(TextKey("Beta"), true, first, &result));
    EXPECT_EQ(result, resultOk);
  }
}

TEST_F(LookupTest, AProviderThatRefusesTheKeyRestrictionIsComparedRowByRow) {
  ASSERT_EQ(engine->Query(selection, {}, "Subject"), resultOk);
  QvFaultRefuseRestrictions(TRUE);
  EXPECT_EQ(Priorities(TextKey("Beta  ")), (std::vector<int64_t>{101, 103}));  // case-sensitive: not "beta"
  // Unrestricted: the count is the whole table's.
  EXPECT_EQ(engine->RowCount(), 5u);
  EXPECT_EQ(Priorities(TextKey("beta")), (std::vector<int64_t>{104}));
}

TEST_F(LookupTest, NumericKeysAreComparedAsTheirType) {
  ASSERT_EQ(engine->Query(selection, {}, "Priority"), resultOk);
  EXPECT_EQ(Priorities(LongKey(102)), (std::vector<int64_t>{102}));
  QvFaultRefuseRestrictions(TRUE);
  EXPECT_EQ(Priorities(LongKey(104)), (std::vector<int64_t>{104}));
  EXPECT_EQ(Priorities(LongKey(7)), (std::vector<int64_t>{}));
}

TEST_F(LookupTest, ATableThatCannotBePreparedFailsTheLookup) {
  ASSERT_EQ(engine->Query(selection, {}, "Subject"), resultOk);
  ASSERT_EQ(QvFaultFailCall("IMAPITable::SetColumns", 1, MAPI_E_NOT_ENOUGH_RESOURCES, QV_FAULT_FROM), S_OK);
  DriverResult result = resultOk;
  EXPECT_FALSE(engine->Lookup(TextKey("Beta"), false, true, &result));
  EXPECT_EQ(result, resultErrorText);
  EXPECT_STREQ(engine->errorText(), "MAPI_E_NOT_ENOUGH_RESOURCES");
}

}  // namespace
}  // namespace qv::testing
