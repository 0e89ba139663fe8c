// Start-up and shut-down: the program directory from the report type's open command, the
// template directory (program directory first, then the Windows directory's "quorvel"), the help
// file from the registration, the three refusals with their messages, and the temporary files at
// unload.  The registry is a file of the test's own; message boxes are read from the transcript.
#include "extension/shell/start_up.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "extension/shell/extension_state.h"
#include "qv/ui_script.h"
#include "temp_home.h"

namespace {

// A message box line of the transcript, as far as these tests look at it.
std::string MessageBoxLine(const std::string& caption, const std::string& text,
                           const std::string& icon) {
  // The transcript keeps each box on one line, so a line break appears there as a backslash and
  // "n", and a quote gets a backslash before it. The expected text is written the same way.
  std::string escaped;
  for (char c : text)
    escaped += c == '\n' ? std::string("\\n") : c == '"' ? "\\\"" : std::string(1, c);
  return "messagebox caption=\"" + caption + "\" text=\"" + escaped + "\" buttons=OK icon=" + icon;
}

std::vector<std::string> MessageBoxes() {
  std::vector<std::string> boxes;
  for (const std::string& line : qv::ui::Transcript()) {
    // A result of 0 means the line starts with the word; other kinds of transcript lines are
    // passed over.
    if (line.rfind("messagebox ", 0) != 0) continue;
    // What follows " default=" is cut off, because MessageBoxLine does not build that part. A line
    // without it is kept whole.
    boxes.push_back(line.substr(0, line.find(" default=")));
  }
  return boxes;
}

// Rows with a null directory expect no result: either the first word has no separator or there is
// no word at all. The quoted rows have a blank inside the path, which would end the word if the
// quotes were ignored.
TEST(ProgramDirectoryOfCommand, TakesTheFirstWordQuotedOrNot) {
  struct Case {
    const char* command;
    const char* directory;  // null: none
  } cases[] = {
      {"/opt/qv/bin/QVW32.EXE %1", "/opt/qv/bin"},
      {"/opt/qv/bin/QVW32.EXE", "/opt/qv/bin"},
      {"  /opt/qv/bin/QVW32.EXE \"%1\"", "/opt/qv/bin"},
      {"\"/opt/my programs/QVW32.EXE\" \"%1\"", "/opt/my programs"},
      {"\"/opt/my programs/QVW32.EXE\"", "/opt/my programs"},
      {"C:\\Reports\\QVW32.EXE %1", "C:\\Reports"},
      // The separators of the arguments do not count.
      {"QVW32.EXE /p /opt/other/%1", nullptr},
      {"QVW32.EXE %1", nullptr},
      {"QVW32.EXE", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::string> directory = ProgramDirectoryOfCommand(c.command);
    if (c.directory) {
      EXPECT_EQ(directory, std::optional<std::string>(c.directory)) << c.command;
    } else {
      EXPECT_FALSE(directory) << c.command;
    }
  }
}

// A text without ";" is taken as the library path itself, as the last rows show. The Windows row
// keeps its backslash inside the directory and gets "/" only before the help file's name.
TEST(HelpFileOfRegistration, LiesBesideTheRegisteredLibrary) {
  struct Case {
    const char* registration;
    const char* help;
  } cases[] = {
      {"4.0;/opt/qv/lib/libqvext32.so;1", "/opt/qv/lib/QVEXT.HLP"},
      {"4.0;C:\\Reports\\QVEXT32.DLL;1", "C:\\Reports/QVEXT.HLP"},
      {"4.0;QVEXT32.DLL;1", "QVEXT.HLP"},
      {"QVEXT32.DLL", "QVEXT.HLP"},
      {"/opt/qv/lib/libqvext32.so", "/opt/qv/lib/QVEXT.HLP"},
      {"", "QVEXT.HLP"},
  };
  for (const Case& c : cases) EXPECT_EQ(HelpFileOfRegistration(c.registration), c.help);
}

// A registry, a program directory and a Windows directory of the test's own.
class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry and the Windows directory are pointed at paths inside the temporary directory,
    // so a test does not depend on what the machine holds.
    setenv("QV_REGISTRY", registry_.c_str(), 1);
    setenv("QV_WINDOWS_DIR", windows_.c_str(), 1);
    std::filesystem::create_directories(programs_);
    // The directory exists from the start but holds no template, so a search that only looked for
    // the directory would wrongly succeed.
    std::filesystem::create_directories(windows_ + "/quorvel");
    qv::ui::ClearTranscript();
  }
  void TearDown() override {
    unsetenv("QV_REGISTRY");
    unsetenv("QV_WINDOWS_DIR");
  }

  // The report type, its open command (a .reg value: "text" or hex(1):...) and the registration.
  void WriteRegistry(const std::string& command, const std::string& registration) {
    // Each call replaces the whole file, so a test can go through several registries without keys
    // left from the one before.
    std::ofstream file(registry_, std::ios::binary | std::ios::trunc);
    file << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.rpt]\n@=\"QuorvelReport\"\n\n";
    // An empty argument leaves out the key itself and not just its value; for the Extensions key
    // below this is the difference between a bare help file name and no result.
    if (!command.empty()) {
      file << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\QuorvelReport\\shell\\open\\command]\n@="
           << command << "\n\n";
    }
    if (!registration.empty()) {
      file << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Exchange\\Client\\Extensions]\n"
           << registration << "\n";
    }
  }
  // The open command as a .reg value: the designer's path quoted, as it holds a blank.
  std::string OpenCommand() const { return "\"\\\"" + programs_ + "/QVW32.EXE\\\" %1\""; }
  void WriteStandardRegistry() {
    WriteRegistry(OpenCommand(),
                  "\"Quorvel Reports Extensions\"=\"4.0;" + programs_ + "/libqvext32.so;1\"");
  }
  // The content does not matter to the search, which only opens the file for reading.
  static void Touch(const std::string& path) { std::ofstream(path) << "report"; }

  // Declared before the paths because their initializers call it; members are initialized in the
  // order of declaration.
  qv::testing::TempDir dir_;
  std::string registry_ = dir_.file("registry.reg");
  std::string programs_ = dir_.file("my programs");
  std::string windows_ = dir_.file("windows");
  char instanceTag_ = 0;
  // The address of a member serves as a handle that is not null and can be recognized again in the
  // state; nothing is read through it.
  HINSTANCE instance_ = reinterpret_cast<HINSTANCE>(&instanceTag_);
};

TEST_F(StartUp, AnOpenCommandStoredWithoutItsNulReadsWhole) {
  // "/opt/qv/QVW32.EXE" as REG_SZ bytes with no NUL at the end.
  std::string hex = "hex(1):";
  for (char c : std::string("/opt/qv/QVW32.EXE")) {
    // Room for two hexadecimal digits, the comma and the NUL.
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02x,", static_cast<unsigned char>(c));
    hex += byte;
  }
  // Drops the comma after the last byte; no 00 is added, which is the point of the test.
  hex.pop_back();
  // The empty registration leaves out the Extensions key, which FindProgramDirectory does not
  // read.
  WriteRegistry(hex, "");
  EXPECT_EQ(FindProgramDirectory(), std::optional<std::string>("/opt/qv"));
}

TEST_F(StartUp, TheProgramDirectoryWinsOverTheWindowsDirectory) {
  WriteStandardRegistry();
  Touch(windows_ + "/quorvel/Template.rpt");
  // Only the Windows directory holds a template so far, so the search has to fall through to it.
  EXPECT_EQ(FindTemplateDirectory(programs_), std::optional<std::string>(windows_ + "/quorvel"));
  Touch(programs_ + "/Template.rpt");
  // Both directories hold a template now, and the program directory is tried first.
  EXPECT_EQ(FindTemplateDirectory(programs_), std::optional<std::string>(programs_));
  // A Windows directory given with its trailing separator gives one separator before "quorvel".
  std::filesystem::remove(programs_ + "/Template.rpt");
  setenv("QV_WINDOWS_DIR", (windows_ + "/").c_str(), 1);
  EXPECT_EQ(FindTemplateDirectory(programs_), std::optional<std::string>(windows_ + "/quorvel"));
  // With both templates gone the search has nowhere left to look.
  std::filesystem::remove(windows_ + "/quorvel/Template.rpt");
  EXPECT_FALSE(FindTemplateDirectory(programs_));
}

TEST_F(StartUp, TheHelpFileNeedsTheRegistrationValueOnlyWhenItsKeyExists) {
  // No Extensions key at all: the registration counts as empty and the help file is the bare name.
  WriteRegistry("", "");
  EXPECT_EQ(FindHelpFile(), std::optional<std::string>("QVEXT.HLP"));
  // The key exists but holds only another extension's value, which counts as an incomplete
  // registration and gives none.
  WriteRegistry("", "\"Another Extension\"=\"4.0;other.so;1\"");
  EXPECT_FALSE(FindHelpFile());
  WriteStandardRegistry();
  EXPECT_EQ(FindHelpFile(), std::optional<std::string>(programs_ + "/QVEXT.HLP"));
}

// The rows follow the order of the searches, each getting further than the one before, and the
// successful row comes last because the checks after the loop read the state it leaves. Every
// refusal has to give exactly one box.
TEST_F(StartUp, AttachFillsTheStateOrRefusesWithItsMessage) {
  const std::string caption = "Quorvel Reports Client Extension";
  const std::string noDesigner =
      "Cannot find Quorvel Reports Designer.  In order to gain the\nadvantages of Quorvel Report "
      "Extension DLL, Quorvel Reports\nDesigner and Quorvel Reports Viewer are needed";
  const std::string noTemplates =
      "Cannot find template reports.  Without template reports,\nusers will not be able to "
      "create any folder report.";
  const std::string noHelp =
      "Cannot find the help file for MS Exchange Extension for Quorvel Reports, QVEXT.HLP. Please "
      "ensure the help file is located at the same directory as QVEXT.DLL.";
  const std::string registration =
      "\"Quorvel Reports Extensions\"=\"4.0;" + programs_ + "/libqvext32.so;1\"";
  struct Case {
    const char* what;
    std::string command;       // the open command's .reg value; empty: no key
    std::string registration;  // the Extensions key's value line
    bool templates;            // Template.rpt in the program directory
    std::string message;       // empty: attach succeeds
  } cases[] = {
      {"no open command", "", registration, true, noDesigner},
      {"a bare program name", "\"QVW32.EXE %1\"", registration, true, noDesigner},
      {"no templates", OpenCommand(), registration, false, noTemplates},
      {"no registration value", OpenCommand(), "\"Another\"=\"4.0;x.so;1\"", true, noHelp},
      {"everything found", OpenCommand(), registration, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteRegistry(c.command, c.registration);
    if (c.templates) {
      Touch(programs_ + "/Template.rpt");
    } else {
      // An earlier row left the template in place, so the row without templates has to remove it.
      std::filesystem::remove(programs_ + "/Template.rpt");
    }
    qv::ui::ClearTranscript();
    bool attached = AttachExtension(instance_);
    // Runs after refused attaches too, as those return with the engine already open.
    DetachExtension();
    EXPECT_EQ(attached, c.message.empty());
    if (c.message.empty()) {
      EXPECT_TRUE(MessageBoxes().empty());
    } else {
      EXPECT_EQ(MessageBoxes(),
                std::vector<std::string>{MessageBoxLine(caption, c.message, "HAND")});
    }
  }
  // DetachExtension clears the selection texts and temporary files but none of these fields, so
  // they can still be read here. The caption differs from the fallback in AttachExtension, which
  // shows that the string resource was loaded.
  const ExtensionStateData& state = ExtensionState();
  EXPECT_EQ(state.moduleInstance, instance_);
  EXPECT_EQ(state.templateMessageClass, "IPM.QUORVEL.REPORT.TEMPLATE");
  EXPECT_EQ(state.objectsErrorText, "Unable to get Exchange Objects.");
  EXPECT_EQ(state.messageCaption, caption);
  EXPECT_EQ(state.programDirectory, programs_);
  EXPECT_EQ(state.templateDirectory, programs_);
  EXPECT_EQ(state.templateReportPath, programs_ + "/Template.rpt");
  EXPECT_EQ(state.helpFilePath, programs_ + "/QVEXT.HLP");
}

TEST_F(StartUp, DetachDeletesTheTemporaryFilesAndTellsOfOneInUse) {
  WriteStandardRegistry();
  Touch(programs_ + "/Template.rpt");
  ASSERT_TRUE(AttachExtension(instance_));
  ExtensionStateData& state = ExtensionState();
  // Set by hand so that the checks at the end can tell that the detach cleared them.
  state.profileName = "Test";
  state.currentFolderPath = "Personal Folders@Inbox";
  // The file in use stands between two others, so a deletion that stopped at the first failure
  // would leave the third one behind.
  std::vector<std::string> paths = {dir_.file("a.rpt"), dir_.file("in use.rpt"),
                                    dir_.file("c.rpt")};
  for (const std::string& path : paths) {
    Touch(path);
    state.temporaryFiles.Add(path);
  }
  // An open handle keeps others from deleting the file.
  OFSTRUCT info = {};
  HFILE held = OpenFile(paths[1].c_str(), &info, OF_READ);
  ASSERT_NE(held, HFILE_ERROR);
  // From here on the transcript holds only what the detach itself shows.
  qv::ui::ClearTranscript();
  DetachExtension();
  _lclose(held);

  EXPECT_FALSE(std::filesystem::exists(paths[0]));
  EXPECT_TRUE(std::filesystem::exists(paths[1]));
  EXPECT_FALSE(std::filesystem::exists(paths[2]));
  // One box names the file that stayed; the two deleted files are not mentioned.
  EXPECT_EQ(MessageBoxes(), std::vector<std::string>{MessageBoxLine(
                                "Quorvel Reports Client Extension",
                                "File \"" + paths[1] +
                                    "\" cannot be deleted.\nIt may be using by other applications",
                                "INFORMATION")});
  // The list is emptied completely, so the file that could not be deleted is forgotten as well and
  // a later detach does not try it again.
  EXPECT_TRUE(state.temporaryFiles.Paths().empty());
  EXPECT_FALSE(state.profileName);
  EXPECT_FALSE(state.currentFolderPath);
}

}  // namespace
