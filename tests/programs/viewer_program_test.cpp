// QVV32.EXE from end to end, as the extension starts and feeds it: a real process over the store
// of tests/report/fixtures/mail.json (profile "Reports", "Mailbox@Inbox" with ten messages),
// reports made by qvreport new, the results compared with qvreport run's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "peer_process.h"
#include "program_process.h"
#include "report_cli_harness.h"
#include "temp_home.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// FindProgramWindow compares the class exactly but takes the title by part, so a search for
// kViewerTitle also finds a viewer that already names a report; tests that need the bare title
// check WindowTitle as well.
constexpr char kViewerClass[] = "QVV32MainFrame";
constexpr char kViewerTitle[] = "Quorvel Reports Viewer for Exchange";

// Reads in binary so that results compare byte for byte. A file that cannot be opened gives an
// empty string and no failure of its own, so a missing result shows up only in the caller's
// comparison.
std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A report's text with its run date ("2026-12-18 21:06 +01:00") as DATE, since two runs may fall
// in different minutes.
std::string WithoutRunDate(const std::string& text) {
  static const std::regex date(R"(\d{4}-\d\d-\d\d \d\d:\d\d [+-]\d\d:\d\d)");
  return std::regex_replace(text, date, "DATE");
}

// A result file of the viewer, its run date as DATE.
std::string ResultText(const fs::path& path) { return WithoutRunDate(FileText(path)); }

// Each test gets its own folder and transcript, but the store lies in TestHome(), which the tests
// share. SetUp loads it anew each time, because one test deletes it.
class ViewerProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadFixture("mail.json", TestHome() / "mail.store"));
    // Both folder names hold a blank, so a report path that lost its quotes on the command line
    // would fall apart into two words.
    reports_ = dir_.path() / "My Reports";
    output_ = dir_.path() / "Viewer Output";
    // Only the reports folder is made here. The test of malformed messages takes the absence of
    // output_ as its sign that nothing was written, so creating it here would break that check.
    fs::create_directories(reports_);
    transcript_ = dir_.file("transcript");
  }

  // Makes a report of the Inbox with `new`; `where` and the field list shape it.
  std::string MakeReport(const std::string& name, const std::string& fields,
                         const std::string& where = "") {
    const std::string path = (reports_ / name).string();
    std::vector<std::string> arguments = {
        "new", "--profile", "Reports", "--table", "Mailbox@Inbox", "--fields", fields, "-o", path};
    // An empty `where` leaves the option out altogether instead of passing an empty condition.
    if (!where.empty()) arguments.insert(arguments.end(), {"--where", where});
    ProgramRun made = RunProgram("qvreport", arguments);
    // EXPECT, not ASSERT: gtest's fatal assertions return without a value and so do not compile in
    // a function that returns a string. The caller gets the path even when making the report
    // failed.
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return path;
  }

  std::string RunByQvreport(const std::string& report, const std::string& format) {
    ProgramRun run = RunProgram("qvreport", {"run", report, "--format", format});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return WithoutRunDate(run.out);
  }

  // In `exitRule`, "reports=N" ends the viewer after N reports and "idle=N" after a time without
  // work, whichever comes first; "never" leaves the ending to the window's close.
  std::vector<std::string> Settings(const std::string& exitRule, const std::string& format) {
    return {"QV_VIEWER_OUTPUT_DIR=" + output_.string(), "QV_VIEWER_FORMAT=" + format,
            "QV_PROGRAM_EXIT=" + exitRule, "QV_UI_TRANSCRIPT=" + transcript_};
  }

  TempDir dir_;
  fs::path reports_, output_;
  std::string transcript_;
};

TEST_F(ViewerProgramTest, ShowsItsArgumentThenAReportHandedToItsWindow) {
  const std::string first = MakeReport("Inbox mail.rpt", "From,Subject");
  const std::string second =
      MakeReport("Unread.rpt", "Subject,Received", "{Inbox.Subject} startswith \"Re\"");
  // The report on the command line counts as the first of the two, so the viewer is still up to
  // receive the second by message.
  ProgramProcess viewer("QVV32.EXE", {first}, Settings("reports=2,idle=30000", "csv"));
  ASSERT_TRUE(viewer.started());

  // The search text stops before ".rpt" to exercise the match by part; the next check asks for the
  // whole title.
  HWND window = FindProgramWindow(kViewerClass, "Quorvel Reports Viewer for Exchange - Inbox mail");
  ASSERT_NE(window, nullptr) << "the window names the report it shows";
  EXPECT_EQ(WindowTitle(window), "Quorvel Reports Viewer for Exchange - Inbox mail.rpt");
  EXPECT_TRUE(IsWindowVisible(window));
  // FindWindowA compares the whole title, and must come to the same window as the search by part.
  EXPECT_EQ(FindWindowA(kViewerClass, "Quorvel Reports Viewer for Exchange - Inbox mail.rpt"),
            window);
  // Read without waiting: this relies on the viewer writing the result before it puts the report's
  // name in the title.
  const std::string firstOutput = ResultText(output_ / "Inbox mail.csv");
  EXPECT_EQ(firstOutput, RunByQvreport(first, "csv"));
  // Guards against two results that agree only because both are empty or lack the messages.
  EXPECT_NE(firstOutput.find("Quarterly report"), std::string::npos);

  EXPECT_EQ(SendOpenFile(window, second), TRUE);
  EXPECT_EQ(viewer.Wait(30000), 0u) << "the second report ends the viewer";
  EXPECT_EQ(ResultText(output_ / "Unread.csv"), RunByQvreport(second, "csv"));
  const auto shown = TranscriptLines(transcript_, "viewer");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_NE(shown[0].find("report=\"" + first + "\""), std::string::npos) << shown[0];
  EXPECT_NE(shown[1].find("output=\"" + (output_ / "Unread.csv").string() + "\""),
            std::string::npos)
      << shown[1];
  EXPECT_TRUE(TranscriptLines(transcript_, "messagebox").empty());
}

TEST_F(ViewerProgramTest, WithoutAnArgumentTheTitleIsTheFixedTextAndEachFormIsWritten) {
  const std::string report = MakeReport("Inbox.rpt", "From,Subject");
  for (const char* format : {"text", "json", "html", "pdf"}) {
    SCOPED_TRACE(format);
    // The format reaches the viewer through its environment, so each one needs a new process. The
    // Wait below sees this one ended before the next round looks for a window of the same class
    // and title.
    ProgramProcess viewer("QVV32.EXE", {}, Settings("reports=1,idle=30000", format));
    HWND window = FindProgramWindow(kViewerClass, kViewerTitle);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(WindowTitle(window), kViewerTitle);
    EXPECT_EQ(SendOpenFile(window, report), TRUE);
    EXPECT_EQ(viewer.Wait(30000), 0u);
    // Only "text" has an extension unlike its name: "text" gives Inbox.txt, "json" gives
    // Inbox.json.
    const std::string extension = std::string(format) == "text" ? "txt" : format;
    const std::string written = ResultText(output_ / ("Inbox." + extension));
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test; the rest of the PDF is not compared.
    if (std::string(format) == "pdf")
      EXPECT_EQ(written.rfind("%PDF-", 0), 0u) << "a PDF says so in its first bytes";
    else
      EXPECT_EQ(written, RunByQvreport(report, format));
  }
}

TEST_F(ViewerProgramTest, MalformedOpenFileMessagesAreRefusedAndTheViewerGoesOn) {
  const std::string report = MakeReport("Inbox.rpt", "Subject");
  ProgramProcess viewer("QVV32.EXE", {}, Settings("reports=1,idle=30000", "csv"));
  HWND window = FindProgramWindow(kViewerClass, kViewerTitle);
  ASSERT_NE(window, nullptr);
  // The block is a two-byte size, low byte first, then 260 bytes of path: 0x06 0x01 reads as
  // 0x0106, which is 262, the size of the whole block. The path must stay under 260 bytes so that
  // a NUL is left after it and the replacement does not lengthen the block.
  std::string good(262, '\0');
  good[0] = 0x06;
  good[1] = 0x01;
  good.replace(2, report.size(), report);
  struct Case {
    const char* name;
    ULONG_PTR kind;
    std::string data;
  };
  // Each case spoils the good block in one point. The wrong size word, 0x0105, says 261 while 262
  // bytes are sent; the short block has it the other way round, saying 262 with 261 sent.
  const std::vector<Case> cases = {
      {"another kind", 1, good},
      {"a byte short", 2, good.substr(0, 261)},
      {"a wrong size word", 2, std::string("\x05\x01", 2) + good.substr(2)},
      {"no NUL in the path field", 2, good.substr(0, 2) + std::string(260, 'x')},
      {"an empty path", 2, good.substr(0, 2) + std::string(260, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SendCopyData(window, c.kind, c.data), FALSE);
  }
  // With "reports=1" a refused message counted as a report would already have ended the viewer.
  EXPECT_EQ(viewer.Wait(200), STILL_ACTIVE) << "refused messages are not reports handled";
  EXPECT_EQ(TranscriptLines(transcript_, "openfile").size(), cases.size());
  EXPECT_FALSE(fs::exists(output_));
  EXPECT_EQ(SendOpenFile(window, report), TRUE);
  EXPECT_EQ(viewer.Wait(30000), 0u);
  EXPECT_EQ(ResultText(output_ / "Inbox.csv"), RunByQvreport(report, "csv"));
}

TEST_F(ViewerProgramTest, AReportThatCannotBeReadGivesAMessageAndTheViewerServesOn) {
  const std::string garbage = (reports_ / "notes.rpt").string();
  std::ofstream(garbage) << "not a report at all\n";
  struct Case {
    std::string path;
    std::string text;
  };
  const std::vector<Case> cases = {
      {(reports_ / "missing.rpt").string(), "(there is no such file)"},
      {reports_.string(), "(it is a directory)"},
      {garbage, "not a report file"},
  };
  const std::string report = MakeReport("Inbox.rpt", "Subject");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The rounds share one transcript path. A message box line left from the round before would
    // satisfy the wait below at once and spoil the count; in the first round there may be nothing
    // to remove, which is no error.
    fs::remove(transcript_);
    // The unreadable report counts as the first of the two, so the single good one sent later ends
    // the viewer.
    ProgramProcess viewer("QVV32.EXE", {c.path}, Settings("reports=2,idle=30000", "csv"));
    HWND window = FindProgramWindow(kViewerClass, kViewerTitle);
    ASSERT_NE(window, nullptr);
    // The title searched for is there before any report is shown, so finding the window does not
    // mean that the argument has been dealt with; the transcript is polled until the message
    // appears.
    ASSERT_TRUE(Eventually([&] { return !TranscriptLines(transcript_, "messagebox").empty(); }));
    const auto boxes = TranscriptLines(transcript_, "messagebox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("caption=\"Quorvel Reports Viewer for Exchange\""), std::string::npos)
        << boxes[0];
    EXPECT_NE(boxes[0].find("icon=EXCLAMATION"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find(c.text), std::string::npos) << boxes[0];
    EXPECT_EQ(WindowTitle(window), kViewerTitle) << "a failed report leaves the title as it was";
    EXPECT_EQ(SendOpenFile(window, report), TRUE);
    EXPECT_EQ(viewer.Wait(30000), 0u);
    EXPECT_EQ(ResultText(output_ / "Inbox.csv"), RunByQvreport(report, "csv"));
  }
}

TEST_F(ViewerProgramTest, ARunThatFailsGivesTheEnginesMessageAndKeepsTheOlderResult) {
  const std::string report = MakeReport("Inbox.rpt", "Subject");
  fs::create_directories(output_);
  std::ofstream(output_ / "Inbox.csv") << "the older result\n";
  // The report's table is gone from the profile's store.
  fs::remove(TestHome() / "mail.store");
  // No window is looked for, since the failed run is itself the one report the rule waits for and
  // the viewer may be gone at once.
  ProgramProcess viewer("QVV32.EXE", {report}, Settings("reports=1,idle=30000", "csv"));
  EXPECT_EQ(viewer.Wait(30000), 0u);
  const auto boxes = TranscriptLines(transcript_, "messagebox");
  ASSERT_EQ(boxes.size(), 1u);
  // The transcript puts a backslash before quotes inside a value, hence the escaped backslash and
  // quote around the path.
  EXPECT_NE(boxes[0].find("text=\"The report \\\"" + report + "\\\" failed: "), std::string::npos)
      << boxes[0];
  EXPECT_EQ(FileText(output_ / "Inbox.csv"), "the older result\n");
  EXPECT_TRUE(TranscriptLines(transcript_, "viewer").empty());
}

TEST_F(ViewerProgramTest, IdleTheViewerEndsByItselfAndClosingEndsIt) {
  {
    // The inner block closes this viewer before the next starts, so the later window search cannot
    // find the wrong one.
    ProgramProcess viewer("QVV32.EXE", {}, Settings("idle=100", "csv"));
    ASSERT_TRUE(viewer.started());
    EXPECT_EQ(viewer.Wait(30000), 0u);
  }
  ProgramProcess viewer("QVV32.EXE", {}, Settings("never", "csv"));
  HWND window = FindProgramWindow(kViewerClass, kViewerTitle);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(viewer.Wait(300), STILL_ACTIVE);
  // Posted, not sent: the call returns at once and the viewer closes from its own message loop, so
  // the exit code is what shows the result.
  PostMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(viewer.Wait(30000), 0u);
}

// While the report window is up (the script keeps it open), a report handed to the viewer is
// shown in that window in place of the first, not in a second one; the lifetime rule then ends
// the viewer, window and all, long before the script's wait is over.
TEST_F(ViewerProgramTest, AReportHandedToTheViewerWhileItsWindowIsUpTakesThatWindow) {
  const std::string first = MakeReport("Inbox.rpt", "From,Subject");
  const std::string second = MakeReport("Subjects.rpt", "Subject");
  const std::string script = dir_.file("answers.script");
  // The script's wait and the idle time are both 60000, well beyond the 20000 allowed for the
  // viewer to end, so an end in time can come only from the count of reports.
  std::ofstream(script) << "dialog text=QVV_REPORT answer=\"wait 60000\"\n";
  std::vector<std::string> settings = Settings("reports=2,idle=60000", "csv");
  settings.push_back("QV_UI_SCRIPT=" + script);
  ProgramProcess viewer("QVV32.EXE", {first}, settings);
  ASSERT_TRUE(viewer.started());
  HWND window = FindProgramWindow(kViewerClass, "Quorvel Reports Viewer for Exchange - Inbox.rpt");
  ASSERT_NE(window, nullptr);
  // "#32770" is the system's window class for dialogs. Waiting for it here makes sure that the
  // second report arrives while the first one's window is open.
  ASSERT_NE(FindProgramWindow("#32770", kViewerTitle), nullptr) << "the report window is up";
  EXPECT_EQ(SendOpenFile(window, second), TRUE);
  ASSERT_EQ(viewer.Wait(20000), 0u) << "the second report ends the viewer\n"
                                    << FileText(transcript_);
  EXPECT_EQ(TranscriptLines(transcript_, "viewer").size(), 2u);
  const auto dialogs = TranscriptLines(transcript_, "dialog");
  // Counts only the lines that open the report dialog, as the transcript may hold other dialog
  // events for the same window.
  const auto opened = std::count_if(dialogs.begin(), dialogs.end(), [](const std::string& line) {
    return line.find("template=\"QVV_REPORT\" event=open") != std::string::npos;
  });
  EXPECT_EQ(opened, 1) << "one window for both reports";
  EXPECT_EQ(ResultText(output_ / "Subjects.csv"), RunByQvreport(second, "csv"));
  EXPECT_TRUE(TranscriptLines(transcript_, "messagebox").empty());
}

}  // namespace
}  // namespace qv::testing
