/*
 * Checks how rules are counted and ranked, and how a text plan is parsed and swapped in. The rules
 * outlive a test, so the fixture clears them on both sides of each one.
 */
#include "host/callback_faults.h"

#include <gtest/gtest.h>

namespace qv::mailclient {
namespace {

class CallbackFaults : public ::testing::Test {
 protected:
  void SetUp() override { ResetCallbackFaults(); }
  void TearDown() override { ResetCallbackFaults(); }
};

TEST_F(CallbackFaults, OneCallEveryCallOrEveryMethod) {
  EXPECT_EQ(CallbackFaultFor("GetSession"), S_OK);  // no rule: nothing fails
  // The call above came before this rule and is not counted: the next one is seen = 1 and passes,
  // the second fails, the third passes again.
  FailCallbackMethod("GetSession", 2, MAPI_E_NOT_FOUND);
  FailCallbackMethod("GetWindow", 0, E_FAIL);
  EXPECT_EQ(CallbackFaultFor("GetSession"), S_OK);
  EXPECT_EQ(CallbackFaultFor("GetSession"), MAPI_E_NOT_FOUND);
  EXPECT_EQ(CallbackFaultFor("GetSession"), S_OK);
  EXPECT_EQ(CallbackFaultFor("GetWindow"), E_FAIL);
  EXPECT_EQ(CallbackFaultFor("GetWindow"), E_FAIL);
  EXPECT_EQ(CallbackFaultFor("GetMenu"), S_OK);
  // Added last, so it decides only for methods that no earlier due rule matches.
  FailCallbackMethod("*", 0, MAPI_E_CALL_FAILED);
  EXPECT_EQ(CallbackFaultFor("GetMenu"), MAPI_E_CALL_FAILED);
  EXPECT_EQ(CallbackFaultFor("GetWindow"), E_FAIL);  // the first matching rule decides
  ResetCallbackFaults();
  EXPECT_EQ(CallbackFaultFor("GetWindow"), S_OK);
}

TEST_F(CallbackFaults, PlanTextReplacesTheRulesOnlyWhenValid) {
  ASSERT_TRUE(LoadCallbackFaultPlan("GetVersion=80004005,GetSelectionItem@2=8004010F"));
  EXPECT_EQ(CallbackFaultFor("GetVersion"), E_FAIL);
  EXPECT_EQ(CallbackFaultFor("GetSelectionItem"), S_OK);
  EXPECT_EQ(CallbackFaultFor("GetSelectionItem"), MAPI_E_NOT_FOUND);
  // Each text breaks one rule of the form, such as no code, a success code, a digit that is not
  // hexadecimal, a count of 0 or an empty part after the last comma.
  for (const char* bad :
       {"", "GetVersion", "=80004005", "GetVersion=", "GetVersion=1", "GetVersion=8000400G",
        "GetVersion@0=80004005", "GetVersion@x=80004005", "GetVersion=80004005,", "@2=80004005"}) {
    EXPECT_FALSE(LoadCallbackFaultPlan(bad)) << bad;
  }
  EXPECT_EQ(CallbackFaultFor("GetVersion"), E_FAIL);  // the valid plan still holds
}

}  // namespace
}  // namespace qv::mailclient
