// libqvext32 loaded by the client from the registry, as a user's client loads it: its menus and
// buttons in a viewer, their texts, and the three refusals at load with their captions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <windows.h>

#include "host/extension_host.h"
#include "host/viewer.h"
#include "qv/ui_script.h"
#include "temp_home.h"
#include "views/current_views.h"

namespace {

using namespace qv::mailclient;

// Loads the report extension through a registry file written for each case, then checks what it
// adds to a viewer or says when it refuses. The fixture points the process at a temporary registry
// and Windows directory, Register writes the entries, and ExtensionHost loads what
// ReadExtensionRegistrations finds. Results are read from the viewer and from the transcript,
// which is cleared before the steps whose output is compared. MessageBoxes keeps the message box
// lines and cuts them before the buttons, which leaves caption and text.
std::vector<std::string> MessageBoxes() {
  std::vector<std::string> boxes;
  for (const std::string& line : qv::ui::Transcript()) {
    if (line.rfind("messagebox ", 0) == 0) boxes.push_back(line.substr(0, line.find(" buttons=")));
  }
  return boxes;
}

class LoadedExtension : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QV_REGISTRY", registry_.c_str(), 1);
    setenv("QV_WINDOWS_DIR", dir_.file("windows").c_str(), 1);
    // An ofstream creates no directories, so this has to come before the template is written.
    std::filesystem::create_directories(programs_);
    std::ofstream(programs_ + "/Template.rpt") << "template";
    qv::ui::ClearTranscript();
    QvRestoreResources();
  }
  void TearDown() override {
    QvRestoreResources();
    unsetenv("QV_REGISTRY");
    unsetenv("QV_WINDOWS_DIR");
  }

  // The report type with its open command, and the extension's registration by library name.
  void Register(bool withOpenCommand) {
    std::ofstream file(registry_, std::ios::binary | std::ios::trunc);
    file << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.rpt]\n@=\"QuorvelReport\"\n\n";
    // Without this block .rpt still names its class, but the class has no open command; the first
    // refusal case needs just that.
    if (withOpenCommand) {
      file << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\QuorvelReport\\shell\\open\\command]\n"
           << "@=\"" << programs_ << "/QVW32.EXE %1\"\n\n";
    }
    file << "[HKEY_LOCAL_MACHINE\\" << kExtensionsKey << "]\n"
         << "\"Quorvel Reports Extensions\"=\"4.0;QVEXT32.DLL;1;01000111111100\"\n";
  }

  // The two paths below are initialised from dir_, so it has to stay declared first.
  qv::testing::TempDir dir_;
  std::string registry_ = dir_.file("registry.reg");
  std::string programs_ = dir_.file("programs");
};

TEST_F(LoadedExtension, AddsItsMenusButtonsAndTextsToAViewer) {
  Register(true);
  ExtensionHost host;
  host.Load(ReadExtensionRegistrations().registrations);
  ASSERT_EQ(host.loaded(), 1u) << (host.problems().empty() ? "" : host.problems()[0]);
  CurrentViews views;
  std::unique_ptr<Viewer> viewer = Viewer::Open(host, nullptr, views, "Viewer");
  ASSERT_NE(viewer, nullptr);
  // The extension's commands start at 1000, so 1044 means it took 44 identifiers, 1000 to 1043.
  EXPECT_EQ(viewer->next_command(), 1044u);

  HMENU tools = GetSubMenu(viewer->menu(), 3);
  char label[256] = {};
  // The lookup is by command identifier, not position. The zeroed buffer makes a failed lookup
  // compare as an empty string.
  GetMenuStringA(tools, 1002, label, sizeof label, MF_BYCOMMAND);
  EXPECT_STREQ(label, "Quorvel Reports Scheduler");
  EXPECT_EQ(viewer->HelpText(1000, EECQHT_STATUS), "Starts Quorvel Reports Designer");
  EXPECT_EQ(viewer->HelpText(1003, EECQHT_STATUS), "Define reports for the selected folder");
  EXPECT_EQ(viewer->HelpText(1004, EECQHT_STATUS), "");
  // The client's four buttons, then the designer's and the viewer's.
  EXPECT_EQ(viewer->Tooltip(4), "Quorvel Report Designer");
  EXPECT_EQ(viewer->Tooltip(5), "Quorvel Report Viewer");
  EXPECT_EQ(viewer->Tooltip(6), "");
  // The help file lies beside the library the registration names; a bare name gives no
  // directory.
  qv::ui::ClearTranscript();
  EXPECT_TRUE(viewer->Help(1001));
  std::vector<std::string> lines = qv::ui::Transcript();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "help file=\"QVEXT.HLP\" command=CONTEXT data=4103");
  // The transcript was cleared just before Help, so this covers the help call and not the load.
  EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(LoadedExtension, RefusesToLoadWithItsMessageUnderTheFallbackCaptionWhenItsTextIsMissing) {
  struct Case {
    bool openCommand;
    bool templates;
    bool captionMissing;
    std::string box;
  } cases[] = {
      {false, true, false,
       "messagebox caption=\"Quorvel Reports Client Extension\" text=\"Cannot find Quorvel "
       "Reports Designer.  In order to gain the\\nadvantages of Quorvel Report Extension DLL, "
       "Quorvel Reports\\nDesigner and Quorvel Reports Viewer are needed\""},
      {true, false, false,
       "messagebox caption=\"Quorvel Reports Client Extension\" text=\"Cannot find template "
       "reports.  Without template reports,\\nusers will not be able to create any folder "
       "report.\""},
      {true, false, true,
       "messagebox caption=\"Report Client Extensions\" text=\"Cannot find template reports.  "
       "Without template reports,\\nusers will not be able to create any folder report.\""},
  };
  // The cases share one fixture and their order matters: the template removed in the second stays
  // away in the third, where remove finds nothing and returns false.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    Register(c.openCommand);
    if (!c.templates) std::filesystem::remove(programs_ + "/Template.rpt");
    // Nothing restores the caption until TearDown, so the case that withdraws it has to be last; a
    // later one would get the fallback caption too.
    if (c.captionMissing) QvWithdrawResource("QVEXT32.DLL", QV_RESOURCE_STRING, 3);
    qv::ui::ClearTranscript();
    ExtensionHost host;
    host.Load(ReadExtensionRegistrations().registrations);
    EXPECT_EQ(host.loaded(), 0u);
    // Comparing the whole list also fails on a second box.
    EXPECT_EQ(MessageBoxes(), std::vector<std::string>{c.box});
  }
}

}  // namespace
