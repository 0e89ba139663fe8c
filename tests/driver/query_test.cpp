// Queries through the driver over a store: restrictions the store applies, restrictions it
// refuses, busy tables, and the question before a large result.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mapi/qv_fault.h>
#include <qv/ui_script.h>

#include "driver_test_store.h"
#include "test_engine.h"

namespace qv::testing {
namespace {

// A folder "Inbox" of `count` messages: subject "Message i", priority i * 10, received on day i of
// January 2000 (noon UTC) for i = 1 .. count.
class QueryTest : public ::testing::Test {
 protected:
  void Fill(int count, const std::string& folderName = "Inbox") {
    MapiPtr<IMAPIFolder> folder = store.Folder(folderName);
    ASSERT_TRUE(folder);
    for (int i = 1; i <= count; ++i) {
      store.AddMessage(folder.get(),
                       {Prop::Text(PR_SUBJECT_A, "Message " + std::to_string(i)),
                        Prop::Long(PR_PRIORITY, i * 10),
                        Prop::Time(PR_MESSAGE_DELIVERY_TIME, 2000, 1, 1 + (i - 1) % 28, 12, 0, 0)});
    }
  }
  void OpenInbox(const std::string& folderName = "Inbox", LoadBy by = LoadBy::kLoadLibrary) {
    engine = TestEngine::Load(by);
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->Start(), resultOk);
    ASSERT_EQ(engine->LogOn("Test", "Test Store@" + folderName), resultOk) << engine->errorText();
    ASSERT_EQ(engine->Open(), resultOk) << engine->errorText();
  }
  static std::vector<std::string> Subjects(const std::vector<Record>& records) {
    std::vector<std::string> subjects;
    for (const Record& record : records)
      subjects.push_back(std::get<std::string>(record.flat.at("Subject")));
    return subjects;
  }

  void TearDown() override { QvFaultReset(); }

  DriverTestStore store{"Test", "Test Store"};
  std::unique_ptr<TestEngine> engine;
  const Selection selection{{"Subject", "Priority"}, {}};
};

TEST_F(QueryTest, TheStoreAppliesTheConditions) {
  Fill(12);
  OpenInbox();
  // Priority from 30 to 60 inclusive, and not of the messages of 2000-01-05 and later.
  const std::vector<Condition> conditions = {
      {"INBOX", "priority", true, {{Bound::Int32(30), Bound::Int32(60)}}},
      {"Inbox", "Received", false, {{Bound::Int32(2451548), std::nullopt}}},
      {"Inbox", "No Such Field", true, {{Bound::Int32(1), std::nullopt}}},
  };
  ASSERT_EQ(engine->Query(selection, conditions), resultOk) << engine->errorText();
  EXPECT_EQ(engine->RowCount(), 2u);
  EXPECT_EQ(Subjects(engine->ReadAll()), (std::vector<std::string>{"Message 3", "Message 4"}));
}

TEST_F(QueryTest, TextBoundsLoseTheirTrailingBlanks) {
  Fill(3);
  OpenInbox();
  const std::vector<Condition> conditions = {
      {"Inbox", "Subject", true, {{Bound::Text("Message 2   "), Bound::Text("Message 2   ")}}}};
  ASSERT_EQ(engine->Query(selection, conditions), resultOk);
  EXPECT_EQ(Subjects(engine->ReadAll()), (std::vector<std::string>{"Message 2"}));
}

TEST_F(QueryTest, ARestrictionTheStoreRefusesReadsTheTableUnrestricted) {
  Fill(5);
  OpenInbox();
  QvFaultRefuseRestrictions(TRUE);
  const std::vector<Condition> conditions = {
      {"Inbox", "Priority", true, {{Bound::Int32(30), Bound::Int32(30)}}}};
  ASSERT_EQ(engine->Query(selection, conditions), resultOk);
  EXPECT_STREQ(engine->errorText(), "");
  EXPECT_EQ(engine->RowCount(), 5u);
  EXPECT_EQ(engine->ReadAll().size(), 5u);
}

TEST_F(QueryTest, BusyAnswersAreWaitedFor) {
  Fill(60);  // more than one batch of 50 rows
  OpenInbox();
  ASSERT_EQ(QvFaultBusy("IMAPITable::Restrict", 1), S_OK);
  ASSERT_EQ(QvFaultBusy("IMAPITable::QueryRows", 1), S_OK);
  const std::vector<Condition> conditions = {
      {"Inbox", "Priority", true, {{Bound::Int32(100), std::nullopt}}}};
  ASSERT_EQ(engine->Query(selection, conditions), resultOk) << engine->errorText();
  EXPECT_EQ(engine->RowCount(), 51u);
  EXPECT_EQ(engine->ReadAll().size(), 51u);
  EXPECT_EQ(QvFaultCallCount("IMAPITable::WaitForCompletion"), 2u);
}

TEST_F(QueryTest, RowsThatCannotBeFetchedAreAFailureNotTheEndOfTheTable) {
  Fill(60);
  OpenInbox();
  ASSERT_EQ(engine->Query(selection), resultOk);
  // The second batch of 50 rows fails.
  ASSERT_EQ(QvFaultFailCall("IMAPITable::QueryRows", 2, MAPI_E_NETWORK_ERROR, QV_FAULT_ONCE), S_OK);
  DriverResult result = resultOk;
  EXPECT_EQ(engine->ReadAll(&result).size(), 50u);
  EXPECT_EQ(result, resultErrorText);
  EXPECT_STREQ(engine->errorText(), "MAPI_E_NETWORK_ERROR");
}

TEST_F(QueryTest, ATableThatCannotBePreparedReportsMapisCode) {
  Fill(2);
  OpenInbox();
  ASSERT_EQ(QvFaultFailCall("IMAPITable::SetColumns", 1, MAPI_E_BAD_COLUMN, QV_FAULT_FROM), S_OK);
  EXPECT_EQ(engine->Query(selection), resultErrorText);
  EXPECT_STREQ(engine->errorText(), "MAPI_E_BAD_COLUMN");
}

TEST_F(QueryTest, ASavedDescriptionRebuildsTheFieldsOfATableOpenedAfresh) {
  Fill(3);
  OpenInbox();
  ASSERT_EQ(engine->Reopen(), resultOk);
  const std::vector<Condition> conditions = {
      {"Inbox", "Priority", true, {{Bound::Int32(20), std::nullopt}}}};
  ASSERT_EQ(engine->Query({{"Subject", "Item Text", "Received"}, {"Priority"}}, conditions),
            resultOk);
  const std::vector<Record> records = engine->ReadAll();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(std::get<std::string>(records[0].flat.at("Subject")), "Message 2");
  EXPECT_EQ(std::get<int64_t>(records[0].flat.at("Received")), 2451545);  // 2000-01-02
  EXPECT_EQ(std::get<int64_t>(records[1].recurring.at("Priority")), 30);
}

struct LargeResultCase {
  int rows;
  bool asked;
  LoadBy by;
};

// The question's text is the driver's own string, there whoever loaded the library: the report
// engine through LoadLibraryA, or a program through its own dlopen.
TEST_F(QueryTest, ALargeResultIsConfirmedFirstAndNoCancels) {
  Fill(150, "Large");
  Fill(100, "Limit");
  const LargeResultCase cases[] = {{150, true, LoadBy::kDlopen},
                                   {150, true, LoadBy::kLoadLibrary},
                                   {100, false, LoadBy::kLoadLibrary}};
  for (const LargeResultCase& c : cases) {
    OpenInbox(c.rows == 150 ? "Large" : "Limit", c.by);
    engine->options().confirmLargeResult = 1;
    engine->options().largeResultLimit = 100;
    ui::ClearTranscript();
    ui::AnswerMessageBox(
        {ui::MatchField::kCaption, ui::MatchKind::kExact, "Estimating Results from Server"}, IDNO);
    const DriverResult result = engine->Query(selection);
    const std::vector<std::string> transcript = ui::Transcript();
    bool asked = false;
    for (const std::string& line : transcript) {
      if (line.find("messagebox") == 0 &&
          line.find("Estimating Results from Server") != std::string::npos) {
        asked = true;
        EXPECT_NE(line.find("Warning: 150 records will be returned.\\nProceed?"), std::string::npos)
            << line;
        EXPECT_NE(line.find("buttons=YESNO"), std::string::npos) << line;
        EXPECT_NE(line.find("icon=QUESTION"), std::string::npos) << line;
      }
    }
    EXPECT_EQ(asked, c.asked) << c.rows << (c.by == LoadBy::kDlopen ? " dlopen" : "");
    EXPECT_EQ(result, c.asked ? resultCancelled : resultOk) << c.rows;
    ui::ClearAnswers();
    engine.reset();
  }
}

TEST_F(QueryTest, TheRowsCountedForTheQuestionAreThoseOfTheRestrictedTable) {
  Fill(150, "Large");
  OpenInbox("Large");
  engine->options().confirmLargeResult = 1;
  engine->options().largeResultLimit = 100;
  ui::ClearTranscript();
  // 50 of the 150 messages remain: no question.
  const std::vector<Condition> conditions = {
      {"Large", "Priority", true, {{Bound::Int32(1010), std::nullopt}}}};
  EXPECT_EQ(engine->Query(selection, conditions), resultOk);
  for (const std::string& line : ui::Transcript())
    EXPECT_EQ(line.find("messagebox"), std::string::npos) << line;
  EXPECT_EQ(engine->RowCount(), 50u);
}

}  // namespace
}  // namespace qv::testing
