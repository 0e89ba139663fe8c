// The driver road with the Nth MAPI call failing, for every N until the road runs through: each
// run ends in success or a reported failure, leaves no memo file behind, and the store stays as
// it was.
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <mapi/qv_fault.h>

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
  const std::set<DriverResult> failures = {resultErrorText, resultNoMemory, resultNoMapi, resultBadValue};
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
  if (recognised == 0 || engine->Description() == nullptr || engine->Field("Item Text") == nullptr) return false;
  const std::vector<Condition> conditions = {{"Inbox", "Priority", true, {{Bound::Int32(2), std::nullopt}}}};
  if (failed(engine->Query({{"Subject", "Item Text"}, {"Priority"}}, conditions), "query")) return false;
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
                                   Prop::Long(PR_PRIORITY, i), Prop::Text(PR_BODY_A, "Body " + std::to_string(i))});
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

}  // namespace
}  // namespace qv::testing
