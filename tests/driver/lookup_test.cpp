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
      store.AddMessage(folder.get(),
                       {Prop::Text(PR_SUBJECT_A, subjects[i]), Prop::Long(PR_PRIORITY, 100 + i)});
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
  EXPECT_EQ(Priorities(TextKey("Beta  ")),
            (std::vector<int64_t>{101, 103}));  // case-sensitive: not "beta"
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

// From the second key on, lookups are answered from an index of the table's rows by key: they
// must give exactly the rows, the order and the counts the store's own restriction gives.
TEST_F(LookupTest, IndexedLookupsGiveTheStoresRowsAndCounts) {
  ASSERT_EQ(engine->Query(selection, {}, "Subject"), resultOk);
  EXPECT_EQ(Priorities(TextKey("Alpha")), (std::vector<int64_t>{100}));  // through the store
  const struct {
    const char* key;
    std::vector<int64_t> priorities;
  } cases[] = {
      {"BETA ", {101, 103, 104}}, {"gamma", {102}}, {"Alpha", {100}}, {"Alph", {}}, {"", {}},
      {"Beta", {101, 103, 104}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Priorities(TextKey(c.key)), c.priorities) << c.key;
    EXPECT_EQ(engine->RowCount(), c.priorities.size()) << c.key;
  }
  // Reading on after a lookup continues with the key's rows, as on a restricted table.
  DriverResult result = resultBadValue;
  ASSERT_TRUE(engine->Lookup(TextKey("beta"), false, true, &result));
  std::optional<Record> next = engine->ReadNext(&result);
  ASSERT_TRUE(next);
  EXPECT_EQ(std::get<int64_t>(next->recurring.at("Priority")), 103);
  // Once indexed, a provider that refuses restrictions changes nothing for the keys it answers.
  QvFaultRefuseRestrictions(TRUE);
  EXPECT_EQ(Priorities(TextKey("beta")), (std::vector<int64_t>{101, 103, 104}));
}

// Texts outside ASCII compare as the store compares them: such a key, or a table holding such a
// text, is looked up through the store's restriction, never through the index.
TEST_F(LookupTest, TextsOutsideAsciiAreComparedByTheStore) {
  ASSERT_EQ(engine->Query(selection, {}, "Subject"), resultOk);
  EXPECT_EQ(Priorities(TextKey("Alpha")), (std::vector<int64_t>{100}));
  EXPECT_EQ(Priorities(TextKey("Bèta")), (std::vector<int64_t>{}));  // answered by the store
  EXPECT_EQ(Priorities(TextKey("BETA")), (std::vector<int64_t>{101, 103, 104}));

  MapiPtr<IMAPIFolder> folder = store.Folder("Contacts");
  ASSERT_TRUE(folder);
  store.AddMessage(folder.get(), {Prop::Text(PR_SUBJECT_A, "Émile"), Prop::Long(PR_PRIORITY, 105)});
  ASSERT_EQ(engine->Query(selection, {}, "Subject"), resultOk);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(Priorities(TextKey("éMILE")), (std::vector<int64_t>{105}));
    EXPECT_EQ(Priorities(TextKey("beta")), (std::vector<int64_t>{101, 103, 104}));
  }
}

TEST_F(LookupTest, IndexedNumericKeysAreComparedAsTheirType) {
  ASSERT_EQ(engine->Query(selection, {}, "Priority"), resultOk);
  for (int32_t value : {102, 104, 100, 7, 102}) {
    const std::vector<int64_t> expected =
        value >= 100 ? std::vector<int64_t>{value} : std::vector<int64_t>{};
    EXPECT_EQ(Priorities(LongKey(value)), expected) << value;
  }
}

TEST_F(LookupTest, ATableThatCannotBePreparedFailsTheLookup) {
  ASSERT_EQ(engine->Query(selection, {}, "Subject"), resultOk);
  ASSERT_EQ(
      QvFaultFailCall("IMAPITable::SetColumns", 1, MAPI_E_NOT_ENOUGH_RESOURCES, QV_FAULT_FROM),
      S_OK);
  DriverResult result = resultOk;
  EXPECT_FALSE(engine->Lookup(TextKey("Beta"), false, true, &result));
  EXPECT_EQ(result, resultErrorText);
  EXPECT_STREQ(engine->errorText(), "MAPI_E_NOT_ENOUGH_RESOURCES");
}

}  // namespace
}  // namespace qv::testing
