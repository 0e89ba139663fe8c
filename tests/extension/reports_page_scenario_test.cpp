// The Reports page in the client's property sheets, as a user opens them with qvclient on the
// demo profile: a folder's sheet lists that folder's reports and a store's sheet those of the
// store's top folder, whatever was selected before; a message's sheet and the options sheet have
// no such page.
#include <gtest/gtest.h>
#include <mapi/mapi.h>
#include <mapi/mapi_holders.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "extension/catalogue/folder_reports.h"
#include "extension/shell/extension_state.h"
#include "mapi/linked_mapi_functions.h"
#include "mapi/object_helpers.h"
#include "temp_home.h"

namespace {

using Strings = std::vector<std::string>;

std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// Keeps a report named `inboxReport` in the demo Inbox and one named `topReport` in the top
// folder of its store.
void KeepReports(const char* inboxReport, const char* topReport, const std::string& reportPath) {
  SetMapiFunctions(LinkedMapiFunctions());
  ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
  MapiPtr<IMAPISession> session;
  ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_NEW_SESSION | MAPI_NO_MAIL,
                        session.put()),
            S_OK);
  MapiPtr<IMsgStore> store;
  MapiPtr<IMAPIFolder> top;
  MapiPtr<IMAPIFolder> inbox;
  ExtensionState().templateMessageClass = "IPM.QUORVEL.REPORT.TEMPLATE";
  EXPECT_EQ(OpenStoreByName(session.get(), "Personal Folders", TRUE, store, top), S_OK);
  EXPECT_EQ(OpenStoreByName(session.get(), "Personal Folders", TRUE, store, inbox), S_OK);
  if (inbox && SUCCEEDED(OpenSubfolderByName(store.get(), inbox, "Inbox"))) {
    EXPECT_EQ(CreateReportMessage(inbox.get(), inboxReport, reportPath.c_str(), nullptr, nullptr),
              S_OK);
  }
  if (top) {
    EXPECT_EQ(CreateReportMessage(top.get(), topReport, reportPath.c_str(), nullptr, nullptr),
              S_OK);
  }
  inbox.reset();
  top.reset();
  store.reset();
  session->Logoff(0, 0, 0);
  session.reset();
  MAPIUninitialize();
}

Strings ListAdditions(const std::string& path) {
  Strings lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    if (line.find(" id=1001 add=") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

TEST(ReportsPageScenario, EachSheetListsItsOwnFolderAndOnlyFoldersAndStoresHaveThePage) {
  qv::testing::TempDir dir;
  const std::string build = qv::testing::BuildDir().string();
  ASSERT_NO_FATAL_FAILURE(
      KeepReports("Inbox report", "Top report", build + "/share/qv/templates/Template.rpt"));

  // The store is selected before the folder's sheet opens, and a folder before the store's.
  const std::string script = dir.file("client.script");
  std::ofstream(script) << "select \"Personal Folders\"\n"
                           "properties folder \"Personal Folders@Inbox\"\n"
                           "select \"Personal Folders@Inbox\"\n"
                           "properties store \"Personal Folders@Inbox\"\n"
                           "properties message \"Personal Folders@Inbox\"\n"
                           "properties options\n";
  const std::string answers = dir.file("answers.script");
  std::ofstream(answers) << "dialog text=PROPSHEET answer=ok repeat\n";
  const std::string transcript = dir.file("transcript");
  const std::string output =
      RunCommand("env -u QV_REGISTRY QV_UI_SCRIPT=" + answers + " QV_UI_TRANSCRIPT=" + transcript +
                 " " + build + "/bin/qvclient run " + script + " 2>&1");
  EXPECT_EQ(output,
            "selected store Personal Folders\n"
            "properties folder: OK\n"
            "selected folder Personal Folders@Inbox\n"
            "properties store: OK\n"
            "properties message: no page\n"
            "properties options: no page\n");
  EXPECT_EQ(ListAdditions(transcript),
            (Strings{"control dialog=\"Properties\" id=1001 add=\"Inbox report\" at=0",
                     "control dialog=\"Properties\" id=1001 add=\"Top report\" at=0"}));
}

}  // namespace
