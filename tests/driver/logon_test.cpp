// Logon and logoff through the driver.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "driver_test_store.h"
#include "test_engine.h"

namespace qv::testing {
namespace {

class LogonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = TestEngine::Load();
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->Start(), resultOk);
    std::memset(&engine->logon().engineText, 'x', sizeof engine->logon().engineText);
    engine->logon().engineWord1 = 0x1234;
    engine->logon().engineWord2 = 0x5678;
  }
  DriverTestStore store{"Test", "Test Store"};
  std::unique_ptr<TestEngine> engine;
};

TEST_F(LogonTest, ASilentLogonClearsTheEnginesWordsAndKeepsThePath) {
  ASSERT_EQ(engine->LogOn("Test", "Test Store@Inbox"), resultOk) << engine->errorText();
  EXPECT_STREQ(engine->logon().profileName, "Test");
  EXPECT_STREQ(engine->logon().tablePath, "Test Store@Inbox");
  EXPECT_EQ(engine->logon().engineText[0], '\0');
  EXPECT_EQ(engine->logon().engineText[1], 'x');
  EXPECT_EQ(engine->logon().engineWord1, 0);
  EXPECT_EQ(engine->logon().engineWord2, 0);
}

TEST_F(LogonTest, AnUnknownProfileFailsWithTheLogonText) {
  EXPECT_EQ(engine->LogOn("No Such Profile", "Test Store@Inbox"), resultErrorText);
  EXPECT_STREQ(engine->errorText(), "Exchange profile logon failed.");
  EXPECT_EQ(engine->logon().engineWord1, 0x1234);
}

TEST_F(LogonTest, WithoutATablePathALogonThatMayAskIsCancelledAndSaysWhy) {
  EXPECT_EQ(engine->LogOn("Test", "", nullptr, false), resultCancelled);
  EXPECT_NE(std::string(engine->errorText()).find("chooser"), std::string::npos) << engine->errorText();
  EXPECT_EQ(engine->logon().engineWord1, 0x1234);
}

TEST_F(LogonTest, ASilentLogonWithoutATablePathSucceeds) {
  EXPECT_EQ(engine->LogOn("Test", ""), resultOk) << engine->errorText();
  EXPECT_STREQ(engine->logon().tablePath, "");
}

}  // namespace
}  // namespace qv::testing
