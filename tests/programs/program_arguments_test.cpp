// What both programs take from their starter: the single argument and the longest path the
// open-file message carries.  One table over the designer and the viewer.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "peer_process.h"
#include "program_process.h"
#include "report_cli_harness.h"
#include "temp_home.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// The tests loop over rows of this type, so a row carries what differs between the programs and
// the checks stay the same for both.
struct Program {
  const char* executable;
  const char* className;
  const char* title;
  const char* openedLine;  // the transcript kind that tells a report was taken up
};

const std::vector<Program> kPrograms = {
    {"QVV32.EXE", "QVV32MainFrame", "Quorvel Reports Viewer for Exchange", "viewer"},
    {"QVW32.EXE", "QVW::MDI_DEFAULT", "Quorvel Reports Designer for Exchange", "designer"},
};

class ProgramArgumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadFixture("mail.json", TestHome() / "mail.store"));
    transcript_ = dir_.file("transcript");
  }
  std::vector<std::string> Settings(const std::string& exitRule) {
    return {"QV_PROGRAM_EXIT=" + exitRule, "QV_UI_TRANSCRIPT=" + transcript_,
            "QV_VIEWER_OUTPUT_DIR=" + dir_.file("shown")};
  }
  TempDir dir_;
  std::string transcript_;
};

TEST_F(ProgramArgumentsTest, APathInPiecesIsRefusedWithAMessageNotGuessed) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.executable);
    // Both programs write to the same transcript path, so the lines of the one before must go
    // first; the checks on the first line and on the number of lines need a fresh file. Removing a
    // file that is not there is no error.
    fs::remove(transcript_);
    // ProgramProcess puts quotes round each argument, so the program receives two, as it would
    // from the unquoted path My Reports.rpt.
    ProgramProcess program(p.executable, {dir_.file("My"), "Reports.rpt"}, Settings("never"));
    HWND window = FindProgramWindow(p.className, p.title);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Eventually([&] { return !TranscriptLines(transcript_, "messagebox").empty(); }));
    const auto boxes = TranscriptLines(transcript_, "messagebox");
    EXPECT_NE(boxes[0].find("caption=\"" + std::string(p.title) + "\""), std::string::npos);
    EXPECT_NE(boxes[0].find("takes one report file as its argument, not 2; a path with blanks "
                            "must be quoted"),
              std::string::npos)
        << boxes[0];
    EXPECT_EQ(WindowTitle(window), p.title);
    EXPECT_TRUE(TranscriptLines(transcript_, p.openedLine).empty());
    // The exit rule is never, so the test closes the window itself. The message is only posted,
    // and the Wait after it sees the process end.
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.Wait(30000), 0u);
  }
}

TEST_F(ProgramArgumentsTest, AReportPathOf259BytesFitsTheOpenFileMessage) {
  // A directory name that brings the whole path to 259 bytes.
  const std::string tail = "/x.rpt";
  // The added 1 is the slash before the new directory. If the temporary directory takes 20 bytes,
  // base is 21, the tail takes 6 and 232 letters fill the name: 20 + 1 + 232 + 6 = 259.
  const size_t base = dir_.path().string().size() + 1;
  // With a longer temporary directory the unsigned subtraction below would wrap round to a huge
  // length. The strict comparison also leaves at least one letter for the name.
  ASSERT_LT(base + tail.size(), 259u);
  const fs::path directory = dir_.path() / std::string(259 - base - tail.size(), 'd');
  fs::create_directories(directory);
  const std::string report = directory.string() + tail;
  ASSERT_EQ(report.size(), 259u);
  ProgramRun made = RunProgram("qvreport", {"new", "--profile", "Reports", "--table",
                                            "Mailbox@Inbox", "--fields", "From", "-o", report});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.executable);
    fs::remove(transcript_);
    // Started without an argument, the program can learn of the report only from the message, and
    // 259 bytes is the longest path SendOpenFile sends.
    ProgramProcess program(p.executable, {}, Settings("reports=1,idle=30000"));
    HWND window = FindProgramWindow(p.className, p.title);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SendOpenFile(window, report), TRUE);
    EXPECT_EQ(program.Wait(30000), 0u);
    const auto opened = TranscriptLines(transcript_, p.openedLine);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("report=\"" + report + "\""), std::string::npos) << opened[0];
    EXPECT_TRUE(TranscriptLines(transcript_, "messagebox").empty());
  }
}

}  // namespace
}  // namespace qv::testing
