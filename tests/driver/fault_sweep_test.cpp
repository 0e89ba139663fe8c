// The driver road with the Nth MAPI call failing, for every N until the road runs through: each
// run ends in success or a reported failure, leaves no memo file behind, and the store stays as
// it was.  And the memo store's file calls failing in turn, once and from then on: each run ends
// in a reported failure or with every text right, never with a wrong text.
#include <gtest/gtest.h>
#include <mapi/qv_fault.h>
#include <win/file_faults.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "driver_test_store.h"
#include "temp_home.h"
#include "test_engine.h"

namespace qv::testing {
namespace {

// Runs the road; answers whether it got through, and checks every failure was reported.
bool RunRoad(size_t* records) {
  *records = 0;
  auto engine = TestEngine::Load();
  if (!engine) return false;
  const std::set<DriverResult> failures = {resultErrorText, resultNoMemory, resultNoMapi,
                                           resultBadValue};
  auto failed = [&](DriverResult result, const char* step) {
    if (result == resultOk) return false;
    EXPECT_TRUE(failures.count(result)) << step << " answered " << result;
    if (result == resultErrorText) {
      EXPECT_STRNE(engine->errorText(), "") << step;
    }
    return true;
  };
  if (failed(engine->Start(), "start")) return false;
  if (failed(engine->LogOn("Test", "Test Store@Inbox"), "logon")) return false;
  uint16_t recognised = 0;
  if (failed(engine->Open("Test Store@Inbox", &recognised), "open")) return false;
  if (recognised == 0 || engine->Description() == nullptr || engine->Field("Item Text") == nullptr)
    return false;
  const std::vector<Condition> conditions = {
      {"Inbox", "Priority", true, {{Bound::Int32(2), std::nullopt}}}};
  if (failed(engine->Query({{"Subject", "Item Text"}, {"Priority"}}, conditions), "query"))
    return false;
  DriverResult result = resultOk;
  *records = engine->ReadAll(&result).size();
  return !failed(result, "read");
}

TEST(FaultSweep, EveryFailingCallEndsTheRoadCleanly) {
  TempDir temporary;
  setenv("TMPDIR", temporary.path().c_str(), 1);
  DriverTestStore store("Test", "Test Store");
  MapiPtr<IMAPIFolder> inbox = store.Folder("Inbox");
  ASSERT_TRUE(inbox);
  for (int i = 1; i <= 3; ++i) {
    store.AddMessage(inbox.get(), {Prop::Text(PR_SUBJECT_A, "Message " + std::to_string(i)),
                                   Prop::Long(PR_PRIORITY, i),
                                   Prop::Text(PR_BODY_A, "Body " + std::to_string(i))});
  }
  bool through = false;
  ULONG n = 1;
  for (; n < 5000 && !through; ++n) {
    SCOPED_TRACE("failing call " + std::to_string(n));
    QvFaultReset();
    ASSERT_EQ(QvFaultFailCall("*", n, MAPI_E_CALL_FAILED, QV_FAULT_ONCE), S_OK);
    size_t records = 0;
    const bool ran = RunRoad(&records);
    const bool fired = QvFaultCallCount("*") >= n;
    QvFaultReset();
    // A run the fault did not reach is the whole road: both messages of priority 2 and more.
    if (!fired) {
      EXPECT_TRUE(ran);
      EXPECT_EQ(records, 2u);
      through = true;
    }
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
    EXPECT_EQ(store.Rows(inbox.get(), {PR_SUBJECT_A}).size(), 3u);
  }
  EXPECT_TRUE(through);
  EXPECT_GT(n, 10u);
  unsetenv("TMPDIR");
}

// The texts of the road below, by subject.
const std::map<std::string, std::string> kBodies = {
    {"first", "The first body"}, {"empty", ""}, {"long", std::string(5000, 'x')}, {"last", "End"}};

// Reads every record's subject and body through the memo store, fetching each text itself.
// Answers whether the road got through; every text handed out must be the message's own, and
// every failure must be reported as one.
bool RunMemoRoad(size_t* records) {
  *records = 0;
  auto engine = TestEngine::Load();
  if (!engine) return false;
  if (engine->Start() != resultOk || engine->LogOn("Test", "Test Store@Inbox") != resultOk ||
      engine->Open() != resultOk) {
    ADD_FAILURE() << "the road failed before the memo store was made: " << engine->errorText();
    return false;
  }
  engine->FetchMemoTexts(false);
  // The memo store is made here; with no file every text but the empty one is refused later.
  if (engine->Query({{"Subject", "Item Text"}, {}}) != resultOk) {
    ADD_FAILURE() << "the query failed: " << engine->errorText();
    return false;
  }
  for (;;) {
    DriverResult result = resultOk;
    const std::optional<Record> record = engine->ReadNext(&result);
    if (result != resultOk) {
      // A text that could not be kept: the read says so, in words.
      EXPECT_EQ(result, resultErrorText);
      EXPECT_EQ(std::string(engine->errorText()).rfind("Cannot keep a memo text", 0), 0u)
          << engine->errorText();
      return false;
    }
    if (!record) return true;
    ++*records;
    const std::string subject = std::get<std::string>(record->flat.at("Subject"));
    const std::string& body = kBodies.at(subject);
    const std::optional<MemoReference> reference = engine->LastMemoReference("Item Text");
    if (!reference) {
      ADD_FAILURE() << "no reference for " << subject;
      return false;
    }
    EXPECT_EQ(uint32_t{reference->length}, body.size()) << subject;
    char* text = nullptr;
    const DriverResult fetched = engine->exports().SQLFetchPersistentMemoField(
        engine->Handle(), &*reference, &text, nullptr);
    const std::string got = text != nullptr ? text : "";
    engine->exports().SQLFreePersistentMemoField(nullptr, &text, nullptr);
    if (fetched != resultOk) {
      // A text that could not be read back is a failure, never a text.
      EXPECT_EQ(fetched, resultErrorText) << subject;
      EXPECT_EQ(got, "") << subject;
      return false;
    }
    EXPECT_EQ(got, body) << subject;
  }
}

// The files left in the directory; removes them.
std::vector<std::string> TakeLeftovers(const std::filesystem::path& directory,
                                       std::vector<uintmax_t>* sizes) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
    sizes->push_back(std::filesystem::file_size(entry.path()));
  }
  for (const std::string& name : names) std::filesystem::remove(directory / name);
  return names;
}

TEST(FaultSweep, EveryFailingFileCallOfTheMemoStoreEndsInAnErrorNeverAWrongText) {
  TempDir temporary;
  setenv("TMPDIR", temporary.path().c_str(), 1);
  DriverTestStore store("Test", "Test Store");
  MapiPtr<IMAPIFolder> inbox = store.Folder("Inbox");
  ASSERT_TRUE(inbox);
  for (const char* subject : {"first", "empty", "long", "last"}) {
    store.AddMessage(inbox.get(), {Prop::Text(PR_SUBJECT_A, subject),
                                   Prop::Text(PR_BODY_A, kBodies.at(subject))});
  }
  for (const ULONG mode : {QV_FILE_FAULT_ONCE, QV_FILE_FAULT_FROM}) {
    bool through = false;
    DWORD n = 1;
    for (; n < 200 && !through; ++n) {
      SCOPED_TRACE(std::string(mode == QV_FILE_FAULT_ONCE ? "once" : "from") +
                   ", failing file call " + std::to_string(n));
      QvFileFaultReset();
      ASSERT_TRUE(QvFileFaultFailCall("*", n, ERROR_HANDLE_DISK_FULL, mode));
      size_t records = 0;
      const bool ran = RunMemoRoad(&records);
      const bool fired = QvFileFaultCallCount("*") >= n;
      QvFileFaultReset();
      if (!fired) {
        EXPECT_TRUE(ran);
        EXPECT_EQ(records, kBodies.size());
        through = true;
      }
      std::vector<uintmax_t> sizes;
      const std::vector<std::string> left = TakeLeftovers(temporary.path(), &sizes);
      if (mode == QV_FILE_FAULT_ONCE) {
        // One failure is never enough to leave a file behind.
        EXPECT_EQ(left, std::vector<std::string>{});
      } else {
        // With every delete refused from the first one on, the file keeps its name; but then
        // every write was refused as well, so no text of a message is in it.
        for (uintmax_t size : sizes) EXPECT_EQ(size, 0u);
      }
    }
    EXPECT_TRUE(through);
    // The road's file calls: directory, name, open, name removal, the writes, reads, close.
    EXPECT_GT(n, 8u);
  }
  unsetenv("TMPDIR");
}

}  // namespace
}  // namespace qv::testing
