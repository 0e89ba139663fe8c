// The extension points a built template at a folder; the report engine then reads the report and
// runs it over that folder's messages.
#include <gtest/gtest.h>
#include <mapi/mapi.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "extension/reportfiles/report_file.h"
#include "mapi/linked_mapi_functions.h"
#include "mapi/object_helpers.h"
#include "report_cli_harness.h"
#include "reportfile/report_file_reader.h"
#include "temp_home.h"

namespace {

namespace fs = std::filesystem;
using qv::testing::BuildDir;
using qv::testing::TestHome;

// Holds a logged-on MAPI session with its default store and Inbox open, so a test can hand live
// objects to the report code and compare the engine's output with what MAPI itself returns.
class TemplateRewriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qv::testing::LoadFixture("mail.json", TestHome() / "mail.qvstore"));
    // The MAPI function table has to be set before the first MAPI call below.
    SetMapiFunctions(LinkedMapiFunctions());
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    // Set only after MAPIInitialize succeeded. A failed assertion in SetUp still leads to
    // TearDown, which must not uninitialize what was not initialized.
    initialized_ = true;
    // A writable array, because MAPILogonEx takes the profile name as a non-const string.
    char profile[] = "Reports";
    ASSERT_EQ(MAPILogonEx(0, profile, nullptr, MAPI_EXTENDED | MAPI_NEW_SESSION | MAPI_NO_MAIL,
                          session_.put()),
              S_OK);
    ASSERT_EQ(OpenStoreByName(session_.get(), "Mailbox", TRUE, store_, inbox_), S_OK);
    ASSERT_EQ(OpenSubfolderByName(store_.get(), inbox_, "Inbox"), S_OK);
  }

  void TearDown() override { LogOff(); }

  // Releases the folder before the store and the store before the session, and uninitializes MAPI
  // last, when no interface is held any more. A second call does nothing, which matters because
  // the test calls it early and TearDown calls it again.
  void LogOff() {
    inbox_.reset();
    store_.reset();
    if (session_) session_->Logoff(0, 0, 0);
    session_.reset();
    if (initialized_) MAPIUninitialize();
    initialized_ = false;
  }

  // The subjects of the Inbox's messages, read through MAPI.
  std::multiset<std::string> InboxSubjects() {
    // A multiset ignores the order of the rows but keeps count of repeated subjects.
    std::multiset<std::string> subjects;
    MapiPtr<IMAPITable> table;
    EXPECT_EQ(inbox_->GetContentsTable(0, table.put()), S_OK);
    SizedSPropTagArray(1, columns) = {1, {PR_SUBJECT_A}};
    LPSRowSet raw = nullptr;
    EXPECT_EQ(HrQueryAllRows(table.get(), reinterpret_cast<LPSPropTagArray>(&columns), nullptr,
                             nullptr, 0, &raw),
              S_OK);
    for (ULONG i = 0; raw != nullptr && i < raw->cRows; ++i) {
      // The subject is copied into a std::string here, before FreeProws releases the rows it
      // points into.
      subjects.insert(raw->aRow[i].lpProps[0].Value.lpszA);
    }
    FreeProws(raw);
    return subjects;
  }

  qv::testing::TempDir dir_;
  MapiPtr<IMAPISession> session_;
  MapiPtr<IMsgStore> store_;
  MapiPtr<IMAPIFolder> inbox_;

 private:
  bool initialized_ = false;
};

TEST_F(TemplateRewriteTest, TheEngineRunsATemplatePointedAtTheFolder) {
  const std::string path = dir_.file("persona1.rpt");
  // The report is rewritten in place, so the test works on a copy and leaves the built template as
  // it was.
  fs::copy_file(BuildDir() / "share" / "qv" / "templates" / "persona1.rpt", path);
  ReportFile report(path.c_str());
  ASSERT_EQ(report.SetTableLocation("Reports", "Mailbox@Inbox"), 1);
  LONG datesAsText = 0;
  // The setting is read from the report and passed on to ReplaceFieldLists, so the new field lists
  // follow what the template already uses.
  ASSERT_EQ(report.ReadDatesAsText(datesAsText), 1);
  EXPECT_EQ(datesAsText, 1);
  ASSERT_EQ(report.ReplaceFieldLists(session_.get(), inbox_.get(), datesAsText), 1);

  // From here the rewritten file is read back with the engine's own reader, independent of the
  // ReportFile object that changed it.
  qv::report::ReportDefinition definition;
  ASSERT_EQ(qv::report::ReadReportFile(path, &definition), qv::report::ReportFileResult::kOk);
  ASSERT_TRUE(definition.database.has_value());
  const qv::report::DatabaseSection& database = *definition.database;
  EXPECT_EQ(database.profileName, "Reports");
  EXPECT_EQ(database.tableLocation, "Mailbox@Inbox");
  EXPECT_EQ(database.serverPath, "Mailbox@Inbox");
  const qv::report::StoredField* subject = database.FindField("Subject");
  ASSERT_NE(subject, nullptr);
  EXPECT_EQ(subject->mapiId, PROP_ID(PR_SUBJECT_A));
  EXPECT_EQ(subject->mapiType, PT_STRING8);
  EXPECT_FALSE(database.indexes.empty());

  // Must be read before LogOff, which resets the Inbox. An empty set would let the comparison
  // below pass without proving anything.
  const std::multiset<std::string> expected = InboxSubjects();
  ASSERT_FALSE(expected.empty());
  LogOff();
  const qv::testing::ProgramRun run =
      qv::testing::RunProgram("qvreport", {"run", path, "--format", "json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // With exceptions turned off, bad JSON gives a discarded value, so the next line can show the
  // program's output.
  const nlohmann::json output = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_FALSE(output.is_discarded()) << run.out;
  std::multiset<std::string> subjects;
  // The template groups the messages by sender.
  ASSERT_TRUE(output.contains("groups")) << run.out;
  for (const auto& group : output["groups"]) {
    for (const auto& row : group["rows"]) subjects.insert(row["Subject"].get<std::string>());
  }
  EXPECT_EQ(subjects, expected) << run.out;
  // A missing count reads as 0 and fails, since the expected set is not empty.
  EXPECT_EQ(output.value("count", 0u), expected.size());
}

}  // namespace
