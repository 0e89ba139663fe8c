// The embedded default as a user meets it on a fresh checkout: qvclient without a registry of the
// user's own reads the build's, loads the extension and shows its menus, buttons and help over the
// demo profile.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "temp_home.h"

namespace {

// Runs a command line through the shell and gathers what it writes to standard output. A pipe that
// cannot be opened gives an empty string, which then fails the caller's comparison. The exit
// status from pclose is dropped, so a test that needs it has the shell print it.
std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  // fread returns a count and adds no terminating null, so the count goes to append; zero means
  // the command has closed its output.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// A file that cannot be opened gives an empty list, so a transcript that was not written shows up
// as missing lines in the caller's checks.
std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

TEST(QvclientDefault, LoadsTheBuiltExtensionOnTheDemoProfile) {
  qv::testing::TempDir dir;
  const std::string build = qv::testing::BuildDir().string();
  const std::string script = dir.file("script");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
  // script before qvclient reads it.
  std::ofstream(script) << "select \"Personal Folders@Inbox\"\n"
                           "status Tools \"Quorvel Reports Viewer\"\n"
                           "tooltip 5\n"
                           "status File \"Define Reports...\"\n"
                           "help File \"Define Reports...\"\n";
  const std::string transcript = dir.file("transcript");
  // The test's own QV_HOME is fresh: no profile (the demo one is made) and no registry.
  std::string output = RunCommand("env -u QV_REGISTRY QV_UI_TRANSCRIPT=" + transcript + " " +
                                  build + "/bin/qvclient run " + script + " 2>&1");
  // Standard error is merged into the output above and the whole text is compared, so a stray
  // diagnostic fails the test as surely as a missing line.
  EXPECT_EQ(output,
            "selected folder Personal Folders@Inbox\n"
            "status Tools > Quorvel Reports Viewer: \"Open the attached report in the selected "
            "message with Quorvel Reports Viewer\"\n"
            "tooltip 5: \"Quorvel Report Viewer\"\n"
            "status File > Define Reports...: \"Define reports for the selected folder\"\n"
            "help File > Define Reports...: command 1003 helped by an extension\n");
  const std::string help = build + "/lib/QVEXT.HLP";
  // The client's own images and buttons, then the extension's two images after them and its
  // buttons showing them (the folder tree's lines, id 40, left out).
  std::vector<std::string> lines = Lines(transcript);
  // The blank after 40 belongs to the prefix: without it the lines of an id such as 400 would be
  // dropped too.
  std::erase_if(lines, [](const std::string& line) {
    return line.rfind("control dialog=\"Viewer\" id=40 ", 0) == 0;
  });
  // The client's three images take places 0 to 2, so the extension's land at 3 and 4, and its
  // buttons 1000 and 1001 must name those places rather than 0 and 1. The order of the lines
  // counts as well.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "control dialog=\"Viewer\" id=1 images=3 at=0",
                       "control dialog=\"Viewer\" id=1 button=79 image=0",
                       "control dialog=\"Viewer\" id=1 button=80 image=1",
                       "control dialog=\"Viewer\" id=1 button=0 image=0",
                       "control dialog=\"Viewer\" id=1 button=134 image=2",
                       "control dialog=\"Viewer\" id=1 images=1 at=3",
                       "control dialog=\"Viewer\" id=1 images=1 at=4",
                       "control dialog=\"Viewer\" id=1 button=1000 image=3",
                       "control dialog=\"Viewer\" id=1 button=1001 image=4",
                       "help file=\"" + help + "\" command=CONTEXT data=4096",
                       "helptopic file=\"" + help + "\" context=4096 title=\"Define Reports\""}));
}

TEST(QvclientDefault, TheDemoInboxHasNoFolderReports) {
  qv::testing::TempDir dir;
  const std::string script = dir.file("script");
  std::ofstream(script) << "select \"Personal Folders@Inbox\"\n"
                           "status File \"Folder Reports\" None\n"
                           "menu File \"Folder Reports\" None\n";
  std::string output = RunCommand("env -u QV_REGISTRY " + qv::testing::BuildDir().string() +
                                  "/bin/qvclient run " + script + " 2>&1; echo exit $?");
  EXPECT_EQ(output,
            "selected folder Personal Folders@Inbox\n"
            "status File > Folder Reports > None: none\n"
            "qvclient: line 3: \"File > Folder Reports > None\" is greyed\n"
            "exit 1\n");
}

TEST(QvclientDefault, TheDesignerAndViewerCommandsFollowTheSelection) {
  qv::testing::TempDir dir;
  const std::string script = dir.file("script");
  // With a folder selected the designer starts empty; a message without a report gets the
  // viewer's message.
  std::ofstream(script) << "select \"Personal Folders@Inbox\"\n"
                           "menu Tools \"Quorvel Reports Designer\"\n"
                           "wait-window QVW::MDI_DEFAULT\n"
                           "select-message \"Personal Folders@Inbox\" 0\n"
                           "menu Tools \"Quorvel Reports Viewer\"\n";
  const std::string transcript = dir.file("transcript");
  // Standard error is discarded here rather than merged, so nothing written there can enter the
  // exact comparison.
  std::string output = RunCommand(
      "env -u QV_REGISTRY QV_PROGRAM_EXIT=idle=2000 QV_UI_TRANSCRIPT=" + transcript + " " +
      qv::testing::BuildDir().string() + "/bin/qvclient run " + script + " 2>/dev/null");
  EXPECT_EQ(output,
            "selected folder Personal Folders@Inbox\n"
            "menu Tools > Quorvel Reports Designer: command 1000 carried out\n"
            "window QVW::MDI_DEFAULT \"Quorvel Reports Designer for Exchange\"\n"
            "selected message 0 of Personal Folders@Inbox\n"
            "menu Tools > Quorvel Reports Viewer: command 1001 carried out\n");
  // The loop alone would pass with no message box at all; the count requires exactly one.
  int boxes = 0;
  for (const std::string& line : Lines(transcript)) {
    if (line.rfind("messagebox ", 0) != 0) continue;
    ++boxes;
    EXPECT_NE(line.find("text=\"Cannot find attached report file in the selected message.\""),
              std::string::npos)
        << line;
  }
  EXPECT_EQ(boxes, 1);
}

}  // namespace
