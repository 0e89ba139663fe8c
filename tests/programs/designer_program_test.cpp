// QVW32.EXE from end to end, as the extension starts and feeds it: a real process over the store
// of tests/report/fixtures/mail.json (profile "Reports", "Mailbox@Inbox"), reports made by
// qvreport new, edited by the designer's script and read back by qvreport run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "peer_process.h"
#include "program_process.h"
#include "report_cli_harness.h"
#include "temp_home.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kDesignerClass[] = "QVW::MDI_DEFAULT";
// The whole title while no report is open. With one open, " - " and the file name follow it, so
// this text still finds the window as a substring.
constexpr char kDesignerTitle[] = "Quorvel Reports Designer for Exchange";

// Reads in binary mode so that comparing two results compares the files byte for byte. A file that
// cannot be opened gives an empty string, not a failure.
std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class DesignerProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadFixture("mail.json", TestHome() / "mail.store"));
    reports_ = dir_.path() / "My Reports";
    fs::create_directories(reports_);
    transcript_ = dir_.file("transcript");
    script_ = dir_.file("edits.script");
  }

  // Makes a report with the single field From, the starting point of the edits in the scripts. The
  // check is an EXPECT because a fatal ASSERT needs a function that returns void, so the path
  // comes back even when qvreport failed.
  std::string MakeReport(const std::string& name) {
    const std::string path = (reports_ / name).string();
    ProgramRun made = RunProgram("qvreport", {"new", "--profile", "Reports", "--table",
                                              "Mailbox@Inbox", "--fields", "From", "-o", path});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return path;
  }

  // The stream is a temporary, closed at the end of the statement, so the whole script is written
  // out before a designer is started on it.
  void WriteScript(const std::string& text) { std::ofstream(script_) << text; }

  // The script is set once for the process and applied to each report it opens, which is how one
  // script edits two reports in the first test.
  std::vector<std::string> Settings(const std::string& exitRule) {
    return {"QV_DESIGNER_SCRIPT=" + script_, "QV_PROGRAM_EXIT=" + exitRule,
            "QV_UI_TRANSCRIPT=" + transcript_};
  }

  ProgramRun Csv(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = arguments;
    all.insert(all.end(), {"--format", "csv"});
    ProgramRun run = RunProgram("qvreport", all);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run;
  }

  TempDir dir_;
  fs::path reports_;
  std::string transcript_, script_;
};

TEST_F(DesignerProgramTest, EditsFromTheScriptAreSavedAndQvreportRunsThem) {
  const std::string first = MakeReport("Inbox by sender.rpt");
  const std::string second = MakeReport("Second.rpt");
  // The report starts with From. Adding Subject and Size gives From, Subject, Size; removing From
  // and adding it again puts it last, so the query below has to name Subject,Size,From in that
  // order.
  WriteScript(
      "# what a person would do in the designer\n"
      "title Mail by sender\n"
      "field Subject\n"
      "field Size\n"
      "remove From\n"
      "field From\n"
      "group From\n"
      "sort Size desc\n"
      "formula {Inbox.Size} > 100 and not ({Inbox.Subject} startswith \"Re\")\n"
      "total Size\n"
      "save\n");
  // The first report comes as the argument and the second by message, which makes the two of
  // reports=2. The script has no close, so the end of the process is left to the exit rule.
  ProgramProcess designer("QVW32.EXE", {first}, Settings("reports=2,idle=30000"));
  ASSERT_TRUE(designer.started());
  HWND window =
      FindProgramWindow(kDesignerClass, "Quorvel Reports Designer for Exchange - Inbox by sender");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(WindowTitle(window), "Quorvel Reports Designer for Exchange - Inbox by sender.rpt");
  EXPECT_EQ(SendOpenFile(window, second), TRUE);
  EXPECT_EQ(designer.Wait(30000), 0u);

  const ProgramRun expected =
      Csv({"query", "--profile", "Reports", "--table", "Mailbox@Inbox", "--fields",
           "Subject,Size,From", "--group", "From", "--sort", "Size:desc", "--sum", "Size",
           "--where", "{Inbox.Size} > 100 and not ({Inbox.Subject} startswith \"Re\")"});
  for (const std::string& report : {first, second}) {
    SCOPED_TRACE(report);
    EXPECT_EQ(Csv({"run", report}).out, expected.out);
    ProgramRun shown = RunProgram("qvreport", {"show", report});
    EXPECT_NE(shown.out.find("Mail by sender"), std::string::npos) << shown.out;
  }
  // The full list is compared, so any order but open, saved, open, saved fails, and so does an
  // extra line.
  EXPECT_EQ(TranscriptLines(transcript_, "designer"),
            (std::vector<std::string>{"designer event=open report=\"" + first + "\"",
                                      "designer event=saved report=\"" + first + "\"",
                                      "designer event=open report=\"" + second + "\"",
                                      "designer event=saved report=\"" + second + "\""}));
  EXPECT_TRUE(TranscriptLines(transcript_, "messagebox").empty());
  for (const auto& entry : fs::directory_iterator(reports_))
    EXPECT_EQ(entry.path().extension(), ".rpt") << "a save leaves no file beside the report";
}

TEST_F(DesignerProgramTest, AFailingLineStopsTheScriptBeforeItsSaveAndSaysWhere) {
  const std::string report = MakeReport("Inbox.rpt");
  const std::string before = FileText(report);
  WriteScript("title Changed\nformula {Inbox.Size} >\nsave\nclose\n");
  ProgramProcess designer("QVW32.EXE", {report}, Settings("reports=1,idle=30000"));
  EXPECT_EQ(designer.Wait(30000), 0u) << "the script stops, the report counts as handled";
  EXPECT_EQ(FileText(report), before) << "nothing is saved after a line that failed";
  const auto boxes = TranscriptLines(transcript_, "messagebox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("caption=\"Quorvel Reports Designer for Exchange\""), std::string::npos)
      << boxes[0];
  // The formula {Inbox.Size} > is 14 characters long: 12 up to the closing brace, a blank and the
  // operator. Position 15, counted from 1, is the place just after its end, and 14 blanks put the
  // mark under it. The transcript writes the quotes and line breaks of a message as escapes, hence
  // the doubled backslashes.
  EXPECT_NE(boxes[0].find("Line 2 of the edit script \\\"" + script_ +
                          "\\\": the formula has an "
                          "error at position 15"),
            std::string::npos)
      << boxes[0];
  EXPECT_NE(boxes[0].find("{Inbox.Size} >\\n              ^"), std::string::npos) << boxes[0];
  EXPECT_EQ(TranscriptLines(transcript_, "designer").size(), 1u) << "opened, never saved";
}

TEST_F(DesignerProgramTest, ASaveThatCannotBeWrittenLeavesTheReportWholeAndSaysSo) {
  const std::string report = MakeReport("Inbox.rpt");
  const std::string before = FileText(report);
  WriteScript("title Changed\nsave\nclose\n");
  // The fault is added for the designer alone. The qvreport run that made the report above did not
  // have it, so the bytes in before are those of a report written normally.
  std::vector<std::string> settings = Settings("reports=1,idle=30000");
  // Every write of the layer's files fails, as on a full disk.
  settings.push_back("QV_FILE_FAULTS=WriteFile:1:39:from");
  ProgramProcess designer("QVW32.EXE", {report}, settings);
  EXPECT_EQ(designer.Wait(30000), 0u);
  EXPECT_EQ(FileText(report), before);
  const auto boxes = TranscriptLines(transcript_, "messagebox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("cannot be saved; the file is as it was"), std::string::npos) << boxes[0];
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(reports_))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Inbox.rpt"}) << "no temporary file is left";
}

TEST_F(DesignerProgramTest, ScriptCloseEndsTheDesigner) {
  const std::string report = MakeReport("Inbox.rpt");
  WriteScript("title Closed\nsave\nclose\ntitle Never\nsave\n");
  // With the rule never, the end is left to the script's close. The lines after it must not run,
  // or the title would become Never.
  ProgramProcess designer("QVW32.EXE", {report}, Settings("never"));
  EXPECT_EQ(designer.Wait(30000), 0u);
  ProgramRun shown = RunProgram("qvreport", {"show", report});
  EXPECT_NE(shown.out.find("Closed"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("Never"), std::string::npos) << shown.out;
}

TEST_F(DesignerProgramTest, AMissingReportOrABadBlockGivesNoCrashAndTheDesignerServesOn) {
  const std::string report = MakeReport("Inbox.rpt");
  WriteScript("title Served\nsave\n");
  const std::string missing = (reports_ / "gone away.rpt").string();
  ProgramProcess designer("QVW32.EXE", {missing}, Settings("reports=2,idle=30000"));
  HWND window = FindProgramWindow(kDesignerClass, kDesignerTitle);
  ASSERT_NE(window, nullptr);
  // The window can be found before the message is written, so the transcript is polled instead of
  // being read once.
  ASSERT_TRUE(Eventually([&] { return !TranscriptLines(transcript_, "messagebox").empty(); }));
  const auto boxes = TranscriptLines(transcript_, "messagebox");
  EXPECT_NE(boxes[0].find("Cannot open the report file \\\"" + missing + "\\\""), std::string::npos)
      << boxes[0];
  EXPECT_NE(boxes[0].find("(there is no such file)"), std::string::npos) << boxes[0];
  EXPECT_EQ(WindowTitle(window), kDesignerTitle);
  EXPECT_FALSE(fs::exists(missing)) << "a report that is not there is not made";

  // This block has the kind and the length that SendOpenFile uses, but begins with two x bytes in
  // place of 0x06 0x01, so the right length alone must not get it accepted.
  EXPECT_EQ(SendCopyData(window, 2, std::string(262, 'x')), FALSE);
  EXPECT_EQ(SendOpenFile(window, report), TRUE);
  EXPECT_EQ(designer.Wait(30000), 0u);
  EXPECT_NE(RunProgram("qvreport", {"show", report}).out.find("Served"), std::string::npos);
  const auto refused = TranscriptLines(transcript_, "openfile");
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_NE(refused[0].find("refused=\"the block does not start with 262\""), std::string::npos)
      << refused[0];
}

}  // namespace
}  // namespace qv::testing
