#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "commdlg.h"
#include "qv/ui_script.h"
#include "temp_home.h"

namespace {

class OpenFileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("QV_UI_SCRIPT");
    qv::ui::SetTerminalUse(qv::ui::TerminalUse::kNever);
    qv::ui::ClearAnswers();
    qv::ui::ClearTranscript();
    std::ofstream(dir_.file("weekly.RPT")) << "report";
    ofn_.lStructSize = sizeof(OPENFILENAMEA);
    ofn_.lpstrFilter = "QVW Files(*.RPT)\0*.RPT\0";
    ofn_.nFilterIndex = 1;
    ofn_.lpstrFile = file_;
    ofn_.nMaxFile = sizeof file_;
    ofn_.lpstrFileTitle = title_;
    ofn_.nMaxFileTitle = sizeof title_;
    ofn_.lpstrTitle = "Select a Report File";
    ofn_.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    ofn_.lpstrDefExt = "RPT";
  }
  // Writes a QV_UI_SCRIPT with these lines and uses it.
  void ScriptFile(const std::string& lines) {
    script_ = dir_.file("answers.script");
    std::ofstream(script_) << lines;
    ::setenv("QV_UI_SCRIPT", script_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("QV_UI_SCRIPT"); }

  qv::testing::TempDir dir_;
  std::string script_;
  char file_[260] = "";
  char title_[260] = "";
  OPENFILENAMEA ofn_{};
};

// The first rule whose path the flags accept answers: a missing file is passed over, a name
// without an extension gets the default one.
TEST_F(OpenFileDialogTest, AnswersWithAScriptedPath) {
  const std::string folder = dir_.path().string();
  ScriptFile("open caption=\"Select a Report File\" answer=\"" + folder + "/missing.RPT\"\n" +
             "open caption=\"Select a Report File\" answer=\"" + folder + "/weekly\"\n");
  ASSERT_TRUE(GetOpenFileNameA(&ofn_));
  const std::string chosen = folder + "/weekly.RPT";
  EXPECT_EQ(std::string(file_), chosen);
  EXPECT_STREQ(title_, "weekly.RPT");
  EXPECT_EQ(ofn_.nFileOffset, folder.size() + 1);
  EXPECT_EQ(ofn_.nFileExtension, chosen.size() - 3);
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(
      qv::ui::Transcript(),
      (std::vector<std::string>{
          R"x(open caption="Select a Report File" filter=["QVW Files(*.RPT)","*.RPT"] answer=")x" +
          chosen + R"x(" by=script)x"}));
}

TEST_F(OpenFileDialogTest, CancelsAndRefuses) {
  // No rule: cancelled.
  EXPECT_FALSE(GetOpenFileNameA(&ofn_));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  // A rule that cancels.
  ScriptFile("open answer=cancel\nopen answer=\"" + dir_.file("weekly.RPT") + "\"\n");
  EXPECT_FALSE(GetOpenFileNameA(&ofn_));
  // A buffer too small for the path: the size needed in its first two bytes.
  char small[8];
  ofn_.lpstrFile = small;
  ofn_.nMaxFile = sizeof small;
  EXPECT_FALSE(GetOpenFileNameA(&ofn_));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  WORD needed = 0;
  std::memcpy(&needed, small, sizeof needed);
  EXPECT_EQ(needed, dir_.file("weekly.RPT").size() + 1);
  // A structure of another size.
  ofn_.lStructSize = 76;
  EXPECT_FALSE(GetOpenFileNameA(&ofn_));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
  const auto lines = qv::ui::Transcript();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(
      lines[0],
      R"x(open caption="Select a Report File" filter=["QVW Files(*.RPT)","*.RPT"] answer=cancel by=default)x");
  EXPECT_EQ(
      lines[1],
      R"x(open caption="Select a Report File" filter=["QVW Files(*.RPT)","*.RPT"] answer=cancel by=script)x");
}

// The Save As dialog answers its own "save" rules, never the Open dialog's, and takes a path
// that does not exist yet; its default title is "Save As".
TEST_F(OpenFileDialogTest, SaveAsAnswersItsOwnRules) {
  const std::string folder = dir_.path().string();
  ScriptFile("open answer=\"" + folder + "/weekly.RPT\"\n" + "save answer=\"" + folder +
             "/new report\"\n");
  ofn_.lpstrTitle = nullptr;
  ofn_.Flags = OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;
  ASSERT_TRUE(GetSaveFileNameA(&ofn_));
  EXPECT_EQ(std::string(file_), folder + "/new report.RPT");
  EXPECT_STREQ(title_, "new report.RPT");
  EXPECT_EQ(qv::ui::Transcript(),
            (std::vector<std::string>{
                R"x(save caption="Save As" filter=["QVW Files(*.RPT)","*.RPT"] answer=")x" +
                folder + R"x(/new report.RPT" by=script)x"}));
  // The open rule is still there for the Open dialog; no save rule is left.
  EXPECT_FALSE(GetSaveFileNameA(&ofn_));
  ofn_.Flags = OFN_FILEMUSTEXIST;
  ASSERT_TRUE(GetOpenFileNameA(&ofn_));
  EXPECT_EQ(std::string(file_), folder + "/weekly.RPT");
}

}  // namespace
