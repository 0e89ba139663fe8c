// Logon and logoff through the driver.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver_test_store.h"
#include "qv/ui_script.h"
#include "test_engine.h"

namespace qv::testing {
namespace {

// Logs on through a started driver to a test store and checks what LogOn writes back into the
// engine's logon record. SetUp puts markers into that record, so a field the driver cleared can be
// told from one it left alone. Dialog answers and the transcript are kept outside the fixture, so
// they are cleared before each test.
class LogonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::ui::SetTerminalUse(qv::ui::TerminalUse::kNever);
    qv::ui::ClearAnswers();
    qv::ui::ClearTranscript();
    engine = TestEngine::Load();
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->Start(), resultOk);
    std::memset(&engine->logon().engineText, 'x', sizeof engine->logon().engineText);
    engine->logon().engineWord1 = 0x1234;
    engine->logon().engineWord2 = 0x5678;
  }
  // Declared before engine and therefore destroyed after it, so the store outlives the driver that
  // uses it.
  DriverTestStore store{"Test", "Test Store"};
  std::unique_ptr<TestEngine> engine;
};

TEST_F(LogonTest, ASilentLogonClearsTheEnginesWordsAndKeepsThePath) {
  ASSERT_EQ(engine->LogOn("Test", "Test Store@Inbox"), resultOk) << engine->errorText();
  EXPECT_STREQ(engine->logon().profileName, "Test");
  EXPECT_STREQ(engine->logon().tablePath, "Test Store@Inbox");
  EXPECT_EQ(engine->logon().engineText[0], '\0');
  // Only the first byte is cleared: the text becomes empty, but the rest is not overwritten.
  EXPECT_EQ(engine->logon().engineText[1], 'x');
  EXPECT_EQ(engine->logon().engineWord1, 0);
  EXPECT_EQ(engine->logon().engineWord2, 0);
}

TEST_F(LogonTest, AnUnknownProfileFailsWithTheLogonText) {
  EXPECT_EQ(engine->LogOn("No Such Profile", "Test Store@Inbox"), resultErrorText);
  EXPECT_STREQ(engine->errorText(), "Exchange profile logon failed.");
  // A failed logon leaves the engine's words as they were.
  EXPECT_EQ(engine->logon().engineWord1, 0x1234);
}

// Without a table path a logon that may ask opens the chooser: OK gives the chosen path, Cancel
// cancels the logon.
TEST_F(LogonTest, WithoutATablePathTheChooserGivesThePath) {
  // The answer is queued first because the chooser opens and closes inside the LogOn call.
  qv::ui::AnswerDialog({qv::ui::MatchField::kText, qv::ui::MatchKind::kExact, "101"},
                       "expand 1000 \"Test Store\"; select 1000 \"Inbox\"; ok");
  store.Folder("Inbox");
  ASSERT_EQ(engine->LogOn("Test", "", nullptr, false), resultOk) << engine->errorText();
  EXPECT_STREQ(engine->logon().tablePath, "Test Store@Inbox");
  EXPECT_STREQ(engine->logon().profileName, "Test");
  EXPECT_EQ(engine->logon().engineWord1, 0);
}

TEST_F(LogonTest, CancellingTheChooserCancelsTheLogon) {
  qv::ui::AnswerDialog({qv::ui::MatchField::kText, qv::ui::MatchKind::kExact, "101"},
                       "select 1000 \"Test Store\"; cancel");
  EXPECT_EQ(engine->LogOn("Test", "", nullptr, false), resultCancelled);
  EXPECT_STREQ(engine->errorText(), "");
  EXPECT_STREQ(engine->logon().tablePath, "");
  // The marker survives, so cancelling changes neither the path nor the engine's words.
  EXPECT_EQ(engine->logon().engineWord1, 0x1234);
  const std::vector<std::string> transcript = qv::ui::Transcript();
  // Result 2 is IDCANCEL: the chooser did open, and Cancel ended it.
  EXPECT_NE(std::find(transcript.begin(), transcript.end(),
                      "dialog window=\"Select a folder/address book\" event=end result=2"),
            transcript.end());
}

TEST_F(LogonTest, ASilentLogonWithoutATablePathSucceeds) {
  // No answer is queued here: a silent logon leaves the path empty and does not ask for one.
  EXPECT_EQ(engine->LogOn("Test", ""), resultOk) << engine->errorText();
  EXPECT_STREQ(engine->logon().tablePath, "");
}

}  // namespace
}  // namespace qv::testing
