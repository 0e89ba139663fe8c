/*
 * Exercises a real ProgramWindow on the test's own thread: create it, queue paths or send blocks,
 * then Run until a lifetime rule or Close ends it. A message sent to a window of the same thread
 * runs its procedure directly, so each block is answered before the loop starts, while opening
 * waits for Run. The handlers only append to opened_, and the UI transcript shows what
 * ReceiveOpenFile recorded.
 */
#include "program_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "open_file_block.h"
#include "qv/ui_script.h"

namespace qv::program {
namespace {

const ProgramIdentity kIdentity{"QvProgramWindowTest", "Program Window Test", "test"};

// The result is what the window procedure returned, TRUE or FALSE from ReceiveOpenFile. lpData is
// not const in COPYDATASTRUCT, hence the cast.
LRESULT SendBlock(HWND window, std::uintptr_t kind, const void* data, DWORD size) {
  COPYDATASTRUCT copy{kind, size, const_cast<void*>(data)};
  return SendMessageA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
}

std::vector<std::string> OpenFileLines() {
  std::vector<std::string> lines;
  // rfind from position 0 can match only at the start, and the blank after the word keeps out
  // events with a longer name.
  for (const std::string& line : qv::ui::Transcript())
    if (line.rfind("openfile ", 0) == 0) lines.push_back(line);
  return lines;
}

class ProgramWindowTest : public ::testing::Test {
 protected:
  // The transcript outlives a single test, so lines of an earlier one would otherwise be compared
  // too.
  void SetUp() override { qv::ui::ClearTranscript(); }
  std::vector<std::string> opened_;
};

TEST_F(ProgramWindowTest, ReportsFromTheCommandLineAndMessagesOpenInOrderThenTheRuleEndsIt) {
  ProgramWindow window(kIdentity, LifetimeRule{3u, std::nullopt},
                       [&](const std::string& path) { opened_.push_back(path); });
  ASSERT_TRUE(window.Create());
  EXPECT_TRUE(IsWindowVisible(window.handle()));
  // Counts towards the three reports of the rule but leaves no transcript line, as it does not
  // pass through ReceiveOpenFile.
  window.QueueOpen("/r/argument.rpt");
  for (const char* path : {"/r/first message.rpt", "/r/second.rpt"}) {
    OpenFileBlock block{};
    ASSERT_TRUE(EncodeOpenFileBlock(path, &block));
    EXPECT_EQ(SendBlock(window.handle(), kOpenFileKind, block.data(), block.size()), TRUE);
  }
  EXPECT_TRUE(opened_.empty()) << "a report opens from the loop, not inside the message";
  EXPECT_EQ(window.Run(), 0);
  EXPECT_EQ(opened_,
            (std::vector<std::string>{"/r/argument.rpt", "/r/first message.rpt", "/r/second.rpt"}));
  EXPECT_EQ(window.handle(), nullptr) << "the third report ends the program";
  EXPECT_EQ(OpenFileLines(),
            (std::vector<std::string>{
                "openfile window=\"Program Window Test\" path=\"/r/first message.rpt\"",
                "openfile window=\"Program Window Test\" path=\"/r/second.rpt\""}));
}

TEST_F(ProgramWindowTest, MalformedBlocksAreRefusedAndRecordedAndOpenNothing) {
  ProgramWindow window(kIdentity, LifetimeRule{std::nullopt, std::chrono::milliseconds(50)},
                       [&](const std::string& path) { opened_.push_back(path); });
  ASSERT_TRUE(window.Create());
  OpenFileBlock good{};
  ASSERT_TRUE(EncodeOpenFileBlock("/r/x.rpt", &good));
  OpenFileBlock unterminated = good;
  // The first two bytes stay as encoded and the rest become 'x', leaving no NUL after them.
  std::fill(unterminated.begin() + 2, unterminated.end(), 'x');
  // Each block breaks one condition: the kind, then the size, one byte short of 262, then the NUL.
  EXPECT_EQ(SendBlock(window.handle(), 1, good.data(), good.size()), FALSE);
  EXPECT_EQ(SendBlock(window.handle(), kOpenFileKind, good.data(), 261), FALSE);
  EXPECT_EQ(SendBlock(window.handle(), kOpenFileKind, unterminated.data(), unterminated.size()),
            FALSE);
  EXPECT_EQ(window.Run(), 0) << "idle, the program ends by itself";
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(OpenFileLines(),
            (std::vector<std::string>{
                "openfile window=\"Program Window Test\" refused=\"the data kind is not 2\"",
                "openfile window=\"Program Window Test\" refused=\"the data is not 262 bytes\"",
                "openfile window=\"Program Window Test\" refused=\"the path has no terminating "
                "NUL\""}));
}

TEST_F(ProgramWindowTest, TheTitleNamesTheOpenReportAndOthersFindTheWindowByIt) {
  EXPECT_EQ(ProgramWindow::TitleFor("Viewer", ""), "Viewer");
  EXPECT_EQ(ProgramWindow::TitleFor("Viewer", "Weekly.rpt"), "Viewer - Weekly.rpt");
  ProgramWindow window(kIdentity, LifetimeRule{1u, std::nullopt},
                       [&](const std::string& path) { opened_.push_back(path); });
  ASSERT_TRUE(window.Create());
  EXPECT_EQ(FindWindowA("QvProgramWindowTest", "Program Window Test"), window.handle());
  window.SetDocumentName("Weekly.rpt");
  EXPECT_EQ(FindWindowA("QvProgramWindowTest", "Program Window Test - Weekly.rpt"),
            window.handle());
  // No report was queued, so the limit of one is not reached; the posted WM_CLOSE waits until Run
  // picks it up.
  window.Close();
  EXPECT_EQ(window.Run(), 0);
  EXPECT_TRUE(opened_.empty());
}

}  // namespace
}  // namespace qv::program
