// End to end, as a user runs a folder report: a report template kept in the demo Inbox, qvclient
// on the demo profile selecting the Inbox and choosing the report from "Folder Reports", and the
// viewer showing it with the Inbox's rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <mapi/mapi.h>
#include <mapi/mapi_holders.h>

#include "extension/catalogue/folder_reports.h"
#include "extension/shell/extension_state.h"
#include "mapi/linked_mapi_functions.h"
#include "mapi/object_helpers.h"
#include "temp_home.h"

namespace {

std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  pclose(pipe);
  return output;
}

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// Puts the template report into the demo Inbox as the folder report `name`; the subjects of the
// Inbox's messages.
std::vector<std::string> KeepReportInDemoInbox(const std::string& name,
                                               const std::string& reportPath) {
  SetMapiFunctions(LinkedMapiFunctions());
  EXPECT_EQ(MAPIInitialize(nullptr), S_OK);
  MapiPtr<IMAPISession> session;
  EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_NEW_SESSION | MAPI_NO_MAIL,
                        session.put()),
            S_OK);
  MapiPtr<IMsgStore> store;
  MapiPtr<IMAPIFolder> inbox;
  std::vector<std::string> subjects;
  if (session &&
      SUCCEEDED(OpenStoreByName(session.get(), "Personal Folders", TRUE, store, inbox)) &&
      SUCCEEDED(OpenSubfolderByName(store.get(), inbox, "Inbox"))) {
    ExtensionState().templateMessageClass = "IPM.QUORVEL.REPORT.TEMPLATE";
    EXPECT_EQ(
        CreateReportMessage(inbox.get(), name.c_str(), reportPath.c_str(), "The Inbox", nullptr),
        S_OK);
    MapiPtr<IMAPITable> contents;
    EXPECT_EQ(inbox->GetContentsTable(0, contents.put()), S_OK);
    SizedSPropTagArray(1, columns) = {1, {PR_SUBJECT_A}};
    LPSRowSet rows = nullptr;
    if (contents &&
        SUCCEEDED(HrQueryAllRows(contents.get(), reinterpret_cast<LPSPropTagArray>(&columns),
                                 nullptr, nullptr, 0, &rows))) {
      for (ULONG i = 0; i < rows->cRows; ++i) {
        const SPropValue& subject = rows->aRow[i].lpProps[0];
        subjects.push_back(subject.ulPropTag == PR_SUBJECT_A ? subject.Value.lpszA : "");
      }
      FreeProws(rows);
    }
  } else {
    ADD_FAILURE() << "the demo profile has no Inbox";
  }
  inbox.reset();
  store.reset();
  if (session) session->Logoff(0, 0, 0);
  session.reset();
  MAPIUninitialize();
  return subjects;
}

TEST(FolderReportScenario, TheViewerShowsTheInboxReportChosenFromTheSubmenu) {
  qv::testing::TempDir dir;
  const std::string build = qv::testing::BuildDir().string();
  std::vector<std::string> subjects =
      KeepReportInDemoInbox("Inbox by sender", build + "/bin/Template.rpt");
  ASSERT_FALSE(subjects.empty());

  const std::string script = dir.file("script");
  std::ofstream(script) << "select \"Personal Folders@Inbox\"\n"
                           "menu File \"Folder Reports\" \"Inbox by sender\"\n"
                           "wait-window QVV32MainFrame \" - \"\n";
  const std::string transcript = dir.file("transcript");
  const std::string out = dir.file("shown");
  // The viewer stays a while after its report, so that the client sees its window.
  std::string output = RunCommand("env -u QV_REGISTRY QV_UI_TRANSCRIPT=" + transcript +
                                  " QV_VIEWER_OUTPUT_DIR=" + out + " QV_PROGRAM_EXIT=idle=3000 " +
                                  build + "/bin/qvclient run " + script + " 2>&1");
  std::smatch window;
  EXPECT_TRUE(std::regex_search(
      output, window,
      std::regex(
          "^selected folder Personal Folders@Inbox\n"
          "menu File > Folder Reports > Inbox by sender: command 1004 carried out\n"
          "window QVV32MainFrame \"Quorvel Reports Viewer for Exchange - [^\"]+\\.rpt\"\n$")))
      << output;

  // The viewer's own account of what it showed: the Inbox's rows, written where it was told.
  std::smatch shown;
  bool found = false;
  for (const std::string& line : Lines(transcript)) {
    if (std::regex_search(line, shown,
                          std::regex("^viewer event=shown report=\"([^\"]+)\" output=\"([^\"]+)\" "
                                     "rows=([0-9]+)$"))) {
      found = true;
      // The report the extension wrote for the viewer was deleted when the client unloaded it.
      EXPECT_FALSE(std::filesystem::exists(shown[1].str())) << line;
      EXPECT_EQ(std::stoul(shown[3]), subjects.size()) << line;
      std::ifstream file(shown[2].str());
      std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      for (const std::string& subject : subjects)
        EXPECT_NE(text.find(subject), std::string::npos) << subject;
      EXPECT_EQ(std::filesystem::path(shown[2].str()).parent_path(), std::filesystem::path(out));
    }
  }
  EXPECT_TRUE(found) << "no viewer line in the transcript";
}

}  // namespace
