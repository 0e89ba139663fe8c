// qvclient run: the client headless from a script, with the recording extension loaded through
// the registry; what the script did and every call the extension received.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/client_script.h"
#include "mapi/qv_admin.h"
#include "temp_home.h"

namespace qv::mailclient {
namespace {

// Runs the built qvclient as a separate process on a small script and compares its output, and the
// calls its extension logged, with exact expected text. SetUp creates the demo profile and a
// registry file; Run writes the script, starts the client in the test's directory and returns its
// exit code and output. The client's environment names the registry, the interface transcript and
// the call log, all in that directory, so a test reads the logs after Run has returned. Calls
// gives the extension's log in order, without the identifiers that differ between runs. The last
// test calls SplitScriptLine directly, with no process.
class ClientScriptRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running. The profile name has to match the
    // one Run passes with --profile.
    ASSERT_EQ(QvCreateDemoProfile("Script"), S_OK);
    // One library is registered twice, with ordinals 1 and 2. In the log the first appears as the
    // A objects, which stay installed, and the second as the R objects, which answer Install with
    // S_FALSE and are freed at once.
    std::ofstream(dir_.file("registry.reg"), std::ios::binary)
        << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Exchange\\Client\\"
           "Extensions]\r\n\"Recorder\"=\"4.0;QVRECEXT.DLL;1\"\r\n"
           "\"Refuser\"=\"4.0;QVRECEXT.DLL;2\"\r\n";
  }

  // Runs the script; the exit code, and standard output and error in *out.
  int Run(const std::string& script, std::string* out) {
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before the client starts. Opening it truncates, so a later Run in the same test
    // replaces the script.
    std::ofstream(dir_.file("script.txt"), std::ios::binary) << script;
    // In the directory, where the client's help file (a relative name) is found.
    std::string command =
        "cd " + dir_.file("") + " && QV_REGISTRY=" + dir_.file("registry.reg") +
        " QV_UI_TRANSCRIPT=" + dir_.file("ui.log") + " QV_RECORDING_LOG=" + dir_.file("calls.log") +
        " " + std::filesystem::absolute(qv::testing::BuildDir() / "bin" / "qvclient").string() +
        " run --profile Script " + dir_.file("script.txt") + " >" + dir_.file("out.txt") + " 2>&1";
    // The assignments in the command hold for the client only, but the client also inherits this
    // process's environment; that is how the view editor test hands it QV_UI_SCRIPT. Standard
    // error joins standard output in one file, so error lines can be compared together with the
    // results before them.
    int status = std::system(command.c_str());
    std::ifstream file(dir_.file("out.txt"));
    std::ostringstream text;
    text << file.rdbuf();
    *out = text.str();
    // std::system returns a wait status, not the exit code, so the code has to be unpacked. An
    // abnormal end gives -1, which no test here accepts.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The extension's log with entry identifiers (which name files of this run) left out.
  std::vector<std::string> Calls() {
    std::vector<std::string> lines;
    std::ifstream file(dir_.file("calls.log"));
    for (std::string line; std::getline(file, line);) {
      // The pattern takes the space before id= with it, so no double space is left behind. Lines
      // without an identifier pass through unchanged.
      lines.push_back(std::regex_replace(line, std::regex(" id=[0-9A-F]+"), ""));
    }
    return lines;
  }

  // Each test gets its own fixture object and so its own directory; several Runs within one test
  // share it.
  testing::TempDir dir_;
};

TEST_F(ClientScriptRun, SelectionCommandsSheetsAndViewsReachTheExtension) {
  std::string out;
  ASSERT_EQ(Run("# a store, a folder, a message; commands; sheets; a view\n"
                "select \"Personal Folders\"\n"
                "select \"Personal Folders@Inbox\"\n"
                "select-message \"Personal Folders@Inbox\" 0\n"
                "menu Tools \"Recorded Command\"\n"
                "menu Tools Options...\n"
                "button 4\n"
                "button 1\n"
                "\n"
                "properties folder \"Personal Folders@Inbox\"\n"
                "properties message \"Personal Folders@Inbox\"\n"
                "view \"Personal Folders@Sent Items\" column=PR_SUBJECT_A:40c:Subject sort=0:desc\n"
                "flush\n",
                &out),
            0)
      << out;
  // The comment line and the empty line of the script print nothing. The menu item and button 4
  // lead to the same command, 1000, the base given to InstallCommands.
  EXPECT_EQ(out,
            "selected store Personal Folders\n"
            "selected folder Personal Folders@Inbox\n"
            "selected message 0 of Personal Folders@Inbox\n"
            "menu Tools > Recorded Command: command 1000 carried out\n"
            "menu Tools > Options...: command 135 carried out\n"  // the client's options sheet
            "button 4: command 1000 carried out\n"
            "button 1: command 80 carried out\n"  // the selected message's sheet
            "properties folder: not shown\n"      // the recorder's page has no template
            "properties message: no page\n"
            "view of Personal Folders@Sent Items set\n"
            "views flushed\n");
  // A1 lasts for the whole session and A2 for the viewer, while each sheet gets an object of its
  // own, A3 to A6, freed when the sheet is done. A menu choice calls InitMenu before DoCommand; a
  // button calls DoCommand alone. S_FALSE from DoCommand leaves the command to the client, which
  // then opens its own sheet. Pages are asked for and freed only where GetMaxPageCount gave more
  // than 0, here just for the folder sheet, A5.
  const std::vector<std::string> expected = {
      "attach",
      "A1 Install context=1 flags=0 version=000D0FA1 S_OK",
      "R1 Install context=1 flags=0 version=000D0FA1 S_FALSE",
      "R1 freed",
      "A2 Install context=2 flags=0 version=000D0FA1 S_OK",
      "R2 Install context=2 flags=0 version=000D0FA1 S_FALSE",
      "R2 freed",
      "A2 InstallCommands base=1000 toolbars=1 [1 next 4] tools at 2 button 4",
      "A2 OnSelectionChange count=1",
      "A2 OnObjectChange type=1 class= flags=0",
      "A2 OnSelectionChange count=1",
      "A2 OnObjectChange type=3 class= flags=0",
      "A2 OnSelectionChange count=1",
      "A2 OnObjectChange type=5 class=IPM.Note flags=1",
      "A2 InitMenu",
      "A2 DoCommand 1000 S_OK",
      "A2 InitMenu",
      "A2 DoCommand 135 S_FALSE",
      "A3 Install context=12 flags=1 version=000D0FA1 S_OK",  // no extension took Options
      "R3 Install context=12 flags=1 version=000D0FA1 S_FALSE",
      "R3 freed",
      "A3 GetMaxPageCount 4 -> 0",
      "A3 freed",
      "A2 DoCommand 1000 S_OK",
      "A2 DoCommand 80 S_FALSE",
      "A4 Install context=12 flags=1 version=000D0FA1 S_OK",  // nor Properties
      "R4 Install context=12 flags=1 version=000D0FA1 S_FALSE",
      "R4 freed",
      "A4 GetMaxPageCount 1 -> 0",
      "A4 freed",
      "A5 Install context=12 flags=1 version=000D0FA1 S_OK",
      "R5 Install context=12 flags=1 version=000D0FA1 S_FALSE",
      "R5 freed",
      "A5 GetMaxPageCount 2 -> 1",
      "A5 GetPages 2 object=yes pages=1",
      "A5 FreePages 2 1",
      "A5 freed",
      "A6 Install context=12 flags=1 version=000D0FA1 S_OK",
      "R6 Install context=12 flags=1 version=000D0FA1 S_FALSE",
      "R6 freed",
      "A6 GetMaxPageCount 1 -> 0",
      "A6 freed",
      "A2 freed",
      "A1 freed",
      "detach",
  };
  // The whole log is compared, so an extra, missing or reordered call fails the test, as does an
  // object freed in the wrong order at the end.
  EXPECT_EQ(Calls(), expected);
}

TEST_F(ClientScriptRun, StatusTextsTooltipsAndHelpComeFromTheExtensionOrTheClient) {
  // The client looks for its help file by relative name, and Run starts it in this directory. The
  // topic number is the command identifier of Options..., 135.
  std::ofstream(dir_.file("QVCLIENT.HLP")) << "@topic 135 Options\nThe client's options.\n";
  std::string out;
  ASSERT_EQ(Run("status Tools \"Recorded Command\"\n"
                "status Tools Options...\n"
                "tooltip 4\n"
                "tooltip 0\n"
                "help Tools \"Recorded Command\"\n"
                "help Tools Options...\n",
                &out),
            0)
      << out;
  // The extension is asked first in each case. For Options... and for button 0 it declines and the
  // client has no text of its own, which prints as none.
  EXPECT_EQ(out,
            "status Tools > Recorded Command: \"Records a command\"\n"
            "status Tools > Options...: none\n"
            "tooltip 4: \"Recorded\"\n"
            "tooltip 0: none\n"
            "help Tools > Recorded Command: command 1000 helped by an extension\n"
            "help Tools > Options...: command 135 client help\n");
  std::vector<std::string> calls = Calls();
  // Only the calls between the viewer's InstallCommands and the release of A2 matter here; the
  // session's start and end are checked in full by the test above.
  auto first = std::find(calls.begin(), calls.end(),
                         "A2 InstallCommands base=1000 toolbars=1 [1 next 4] tools at 2 button 4");
  auto last = std::find(first, calls.end(), "A2 freed");
  // If the InstallCommands line is missing, first is the end and so is last. Stopping here keeps
  // first + 1 below from stepping past the end.
  ASSERT_NE(last, calls.end());
  // The menu is initialised before each lookup of a menu item, but not before a tooltip, since a
  // button belongs to no menu.
  const std::vector<std::string> expected = {
      "A2 InitMenu",
      "A2 QueryHelpText 1000 1 S_OK",  // status of the extension's item
      "A2 InitMenu",
      "A2 QueryHelpText 135 1 S_FALSE",  // and of the client's
      "A2 QueryHelpText 1000 2 S_OK",    // tooltip of the extension's button
      "A2 QueryHelpText 79 2 S_FALSE",   // and of the client's Open
      "A2 InitMenu",
      "A2 Help 1000 S_OK",
      "A2 InitMenu",
      "A2 Help 135 S_FALSE",
  };
  EXPECT_EQ(std::vector<std::string>(first + 1, last), expected);
  // The client's help file opened once, for its own command.
  std::ifstream transcript(dir_.file("ui.log"));
  std::vector<std::string> help;
  for (std::string line; std::getline(transcript, line);) {
    // The prefix matches both the help line and the helptopic line that follows it.
    if (line.rfind("help", 0) == 0) help.push_back(line);
  }
  const std::string file = "\"QVCLIENT.HLP\"";
  // The title comes from the @topic line written above. The extension's own command leaves no line
  // here, because the extension answered its Help with S_OK.
  EXPECT_EQ(help, (std::vector<std::string>{
                      "help file=" + file + " command=CONTEXT data=135",
                      "helptopic file=" + file + " context=135 title=\"Options\""}));
}

// The viewer's folder tree holds every store and folder; showing a folder lists its messages in
// the folder's view (the filter applied, grouped, then sorted), a heading click turns the sort
// round, and a selected message row reaches the extension as the selection.
TEST_F(ClientScriptRun, TheViewerListsTheShownFolderInItsViewAndSortsOnAHeadingClick) {
  std::string out;
  // The filter is one quoted script word, so its inner quotes are escaped once for the script and
  // again for C++. sort=1 counts columns from 0 and means From; group=desc groups by the first
  // column, Subject, in descending order.
  ASSERT_EQ(
      Run("tree\n"
          "view \"Personal Folders@Archive@2019\" column=PR_SUBJECT_A:30c:Subject "
          "column=PR_SENDER_NAME_A:12c:From column=PR_MESSAGE_DELIVERY_TIME:100:Received sort=1 "
          "group=desc \"filter={\\\"or\\\":[{\\\"content\\\":{\\\"tag\\\":\\\"PR_SUBJECT_A\\\","
          "\\\"value\\\":\\\"Weekly\\\"}},{\\\"content\\\":{\\\"tag\\\":\\\"PR_SUBJECT_A\\\","
          "\\\"value\\\":\\\"Budget\\\"}}]}\"\n"
          "show \"Personal Folders@Archive@2019\"\n"
          "list\n"
          "heading From\n"
          "select-row 2\n"
          "select-row 0\n"
          "list\n"
          "show \"Personal Folders@Drafts\"\n"
          "heading Subject\n"
          "list\n"
          "flush\n",
          &out),
      0)
      << out;
  // The 12 nodes are the store and its 11 folders. The 8 rows are 5 messages and 3 group headings,
  // since headings count as rows. A width with c is in characters of 7 units, so 30c gives 210 and
  // 12c gives 84, while a plain 100 stays 100. The view already sorts by From ascending, so the
  // click on From turns it to descending within each group; the groups keep their order. The star
  // marks the selected row.
  EXPECT_EQ(out,
            "tree: 12 nodes\n"
            "  Personal Folders\n"
            "    Inbox\n"
            "      Projects\n"
            "        Alpha\n"
            "        Beta\n"
            "      Newsletters\n"
            "    Sent Items\n"
            "    Deleted Items\n"
            "    Drafts\n"
            "    Archive\n"
            "      2019\n"
            "      2020\n"
            "view of Personal Folders@Archive@2019 set\n"
            "showing Personal Folders@Archive@2019: 8 rows\n"
            "list of Personal Folders@Archive@2019: Subject (210) | From (84) | Received (100)\n"
            "  == Subject: Weekly report\n"
            "  Weekly report | Bob Stone | 2023-01-16 11:25\n"
            "  Weekly report | Cara Nguyen | 2019-12-19 20:38\n"
            "  == Subject: RE: Weekly report\n"
            "  RE: Weekly report | Hiro Tanaka | 2019-12-09 17:05\n"
            "  == Subject: Budget review\n"
            "  Budget review | Elena Rossi | 2023-02-22 19:20\n"
            "  Budget review | Priya Raman | 2019-01-23 04:55\n"
            "heading From: sorted\n"
            "selected row 2 (a message)\n"
            "selected row 0 (a heading)\n"
            "list of Personal Folders@Archive@2019: Subject (210) | From (84) | Received (100)\n"
            "* == Subject: Weekly report\n"
            "  Weekly report | Cara Nguyen | 2019-12-19 20:38\n"  // From descending now
            "  Weekly report | Bob Stone | 2023-01-16 11:25\n"
            "  == Subject: RE: Weekly report\n"
            "  RE: Weekly report | Hiro Tanaka | 2019-12-09 17:05\n"
            "  == Subject: Budget review\n"
            "  Budget review | Priya Raman | 2019-01-23 04:55\n"
            "  Budget review | Elena Rossi | 2023-02-22 19:20\n"
            "showing Personal Folders@Drafts: 8 rows\n"
            "heading Subject: sorted\n"  // the default view, now by Subject
            "list of Personal Folders@Drafts: From (168) | Subject (280) | Received (126)\n"
            "  Pat Quinn | FW: Quarterly forecast | \n"
            "  Pat Quinn | Office move | \n"
            "  Pat Quinn | RE: Design review notes | \n"
            "  Pat Quinn | RE: Travel plans for the conference | \n"
            "  Pat Quinn | Security training | \n"
            "  Pat Quinn | Server maintenance window | \n"
            "  Pat Quinn | Travel plans for the conference | \n"
            "  Pat Quinn | Weekly report | \n"
            "views flushed\n");
  // Showing a folder selects it; a message row selects the message, a heading row nothing.
  std::vector<std::string> calls = Calls();
  auto first = std::find(calls.begin(), calls.end(),
                         "A2 InstallCommands base=1000 toolbars=1 [1 next 4] tools at 2 button 4");
  auto last = std::find(first, calls.end(), "A2 freed");
  ASSERT_NE(last, calls.end());
  // The three pairs come from showing the first folder, selecting row 2 and showing Drafts.
  // Selecting heading row 0, sorting and listing add no calls.
  EXPECT_EQ(std::vector<std::string>(first + 1, last),
            (std::vector<std::string>{
                "A2 OnSelectionChange count=1",
                "A2 OnObjectChange type=3 class= flags=0",
                "A2 OnSelectionChange count=1",
                "A2 OnObjectChange type=5 class=IPM.Note flags=1",
                "A2 OnSelectionChange count=1",
                "A2 OnObjectChange type=3 class= flags=0",
            }));
}

// File > Properties opens the sheet of what is selected: nothing before a selection, then the
// folder's sheet (kind 2), then the message's (kind 1).
TEST_F(ClientScriptRun, PropertiesOpensTheSheetOfTheSelection) {
  std::string out;
  // Drafts has no grouping in its default view, so its row 0 is a message and not a heading.
  ASSERT_EQ(Run("menu File Properties\n"
                "show \"Personal Folders@Drafts\"\n"
                "menu File Properties\n"
                "select-row 0\n"
                "menu File Properties\n",
                &out),
            0)
      << out;
  EXPECT_EQ(out,
            "menu File > Properties: command 80 not carried out\n"
            "showing Personal Folders@Drafts: 8 rows\n"
            "menu File > Properties: command 80 carried out\n"
            "selected row 0 (a message)\n"
            "menu File > Properties: command 80 carried out\n");
  std::vector<std::string> asked;
  for (const std::string& call : Calls()) {
    // Install and release lines are dropped, since the questions about pages are enough to tell
    // which sheet was opened.
    if (call.find("GetMaxPageCount") != std::string::npos ||
        call.find("GetPages") != std::string::npos) {
      asked.push_back(call);
    }
  }
  // The first sheet object is A3, the next number after the viewer's A2, so the command given
  // before there was a selection created none. The message sheet gets 0 from GetMaxPageCount, so
  // GetPages is not called for it.
  EXPECT_EQ(asked, (std::vector<std::string>{"A3 GetMaxPageCount 2 -> 1",
                                             "A3 GetPages 2 object=yes pages=1",
                                             "A4 GetMaxPageCount 1 -> 0"}));
}

// View > Columns opens the view editor over the shown folder's view: a filter that is not valid
// JSON is told in the dialog, which stays open; OK with valid parts makes the folder's view, and
// Cancel (View > Filter) leaves it as it is.
TEST_F(ClientScriptRun, TheViewEditorChangesTheShownFoldersView) {
  // The file answers two dialogs in order. In the first, 406 is the filter, 405 the grouping, 404
  // the sort and 401 the columns; the bad filter comes first, so the second ok shows that the
  // dialog stayed open. The second dialog empties the filter and cancels.
  const std::string answers = dir_.file("answers.script");
  std::ofstream(answers)
      << "dialog caption=\"View\" answer=\"type 406 \\\"{bad\\\"; ok; type 405 \\\"asc\\\"; "
         "type 404 \\\"1:desc\\\"; type 401 \\\"PR_SENDER_NAME_A:10c:From\\r\\n"
         "PR_SUBJECT_A:30c:Subject\\\"; type 406 \\\"{\\\\\\\"content\\\\\\\":{\\\\\\\"tag\\\\\\\":"
         "\\\\\\\"PR_SUBJECT_A\\\\\\\",\\\\\\\"value\\\\\\\":\\\\\\\"Weekly\\\\\\\"}}\\\"; ok\"\n"
         "dialog caption=\"View\" answer=\"type 406 \\\"\\\"; cancel\"\n";
  ::setenv("QV_UI_SCRIPT", answers.c_str(), 1);
  std::string out;
  // The code is kept and asserted only after unsetenv, because a failed ASSERT returns at once and
  // would leave QV_UI_SCRIPT set for later tests.
  const int code =
      Run("show \"Personal Folders@Archive@2019\"\n"
          "menu View Columns...\n"
          "list\n"
          "menu View Filter...\n"
          "list\n",
          &out);
  ::unsetenv("QV_UI_SCRIPT");
  ASSERT_EQ(code, 0) << out;
  // The 20 rows shrink to the three messages whose subject contains Weekly, each under its own
  // From heading. From is now the first column, so it is the one grouped by, and 10c gives it a
  // width of 70.
  const std::string edited =
      "list of Personal Folders@Archive@2019: From (70) | Subject (210)\n"
      "  == From: Bob Stone\n"
      "  Bob Stone | Weekly report\n"
      "  == From: Cara Nguyen\n"
      "  Cara Nguyen | Weekly report\n"
      "  == From: Hiro Tanaka\n"
      "  Hiro Tanaka | RE: Weekly report\n";
  // The same list is expected twice: the emptied filter of the cancelled dialog must not reach the
  // view.
  EXPECT_EQ(out,
            "showing Personal Folders@Archive@2019: 20 rows\n"
            "menu View > Columns...: command 110 carried out\n" +
                edited + "menu View > Filter...: command 112 carried out\n" + edited);
  // The dialog showed the default view, then told the bad filter; the second showed the edited
  // view's filter again.
  std::ifstream transcript(dir_.file("ui.log"));
  std::vector<std::string> fields;
  for (std::string line; std::getline(transcript, line);) {
    if (line.rfind("control dialog=\"View\" ", 0) != 0) continue;
    // Each match is cut from its id= onwards, so what stands before it in the transcript line does
    // not matter. Fields keep the order in which the dialogs logged them.
    for (const char* id : {"id=401 text=", "id=406 text=", "id=407 text="}) {
      if (line.find(id) != std::string::npos) fields.push_back(line.substr(line.find(id)));
    }
  }
  // The checks below index up to fields[2], so a shorter list has to stop the test here.
  ASSERT_GE(fields.size(), 3u);
  // The default columns are shown by numeric property tag, not by name. These are raw strings: the
  // backslashes are characters of the transcript, which writes line breaks and quotes escaped.
  EXPECT_EQ(fields[0], R"(id=401 text="0x0C1A001E:24c:From\r\n0x0037001E:40c:Subject\r\n)"
                       R"(0x0E060040:18c:Received\r\n")");
  EXPECT_EQ(fields[1], R"(id=406 text="{bad")");
  // Only the start is compared, which leaves the rest of the parser's message free to differ.
  EXPECT_EQ(fields[2].rfind(R"(id=407 text="filter: not valid JSON)", 0), 0u) << fields[2];
  EXPECT_NE(
      std::find(fields.begin(), fields.end(),
                R"(id=406 text="{\"content\":{\"tag\":\"PR_SUBJECT_A\",\"value\":\"Weekly\"}}")"),
      fields.end());
}

TEST_F(ClientScriptRun, AFailingLineStopsTheScriptWithItsNumber) {
  struct Case {
    const char* script;
    const char* message;
  };
  // Lines are counted from 1, and output from lines before the failing one is kept. Rows are
  // counted from 0, so with 8 rows the last valid one is 7 and select-row 8 is the first to fail.
  // The code 8004010F is MAPI_E_NOT_FOUND.
  const Case cases[] = {
      {"select \"Personal Folders@Inbox\"\nfrobnicate\nflush\n",
       "selected folder Personal Folders@Inbox\n"  // then nothing after the failing line
       "qvclient: line 2: unknown command \"frobnicate\"\n"},
      {"menu Tools \"No Such Item\"\n",
       "qvclient: line 1: no item \"No Such Item\" in menu \"Tools\"\n"},
      {"menu Nowhere Open\n", "qvclient: line 1: no menu \"Nowhere\"\n"},
      {"button 7\n", "qvclient: line 1: no toolbar button 7\n"},
      {"button 2\n", "qvclient: line 1: toolbar button 2 is a separator\n"},
      {"tooltip 2\n", "qvclient: line 1: toolbar button 2 is a separator\n"},
      {"tooltip x\n", "qvclient: line 1: tooltip INDEX\n"},
      {"status Tools\n", "qvclient: line 1: status POPUP ITEM\n"},
      {"help Tools \"No Such Item\"\n",
       "qvclient: line 1: no item \"No Such Item\" in menu \"Tools\"\n"},
      {"select \"Personal Folders@Nowhere\"\n",
       "qvclient: line 1: cannot open \"Personal Folders@Nowhere\" (8004010F)\n"},
      {"select-message \"Personal Folders@Drafts\" 99\n",
       "qvclient: line 1: \"Personal Folders@Drafts\" has 8 messages\n"},
      {"select \"Personal Folders\n", "qvclient: line 1: a quote is not closed\n"},
      {"view \"Personal Folders@Inbox\" column=PR_NO_SUCH\n",
       "qvclient: line 1: column \"PR_NO_SUCH\": unknown property tag \"PR_NO_SUCH\"\n"},
      {"show \"Personal Folders@Nowhere\"\n",
       "qvclient: line 1: no folder \"Personal Folders@Nowhere\" in the tree\n"},
      {"list\n", "qvclient: line 1: no folder is shown\n"},
      {"show \"Personal Folders@Drafts\"\nheading Size\n",
       "showing Personal Folders@Drafts: 8 rows\nqvclient: line 2: no column \"Size\"\n"},
      {"show \"Personal Folders@Drafts\"\nselect-row 8\n",
       "showing Personal Folders@Drafts: 8 rows\nqvclient: line 2: the list has 8 rows\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    // EXPECT lets the remaining cases run after a failure, and the script is printed to tell which
    // one it was.
    EXPECT_EQ(Run(c.script, &out), 1) << c.script;
    EXPECT_EQ(out, c.message) << c.script;
  }
}

TEST(SplitScriptLine, WordsQuotesAndEscapes) {
  std::vector<std::string> words;
  // Spaces and tabs separate words, and the trailing carriage return is dropped. A quoted part
  // joins the text it touches, so a"b c"d becomes the single word ab cd. Inside quotes a backslash
  // keeps the next quote or backslash as a character.
  ASSERT_TRUE(
      SplitScriptLine("  menu\tTools  \"Recorded Command\" a\"b c\"d \"q\\\"\\\\\"\r", &words));
  EXPECT_EQ(words,
            (std::vector<std::string>{"menu", "Tools", "Recorded Command", "ab cd", "q\"\\"}));
  // The vector still holds the five words from above, so finding it empty shows that the call
  // clears earlier content.
  ASSERT_TRUE(SplitScriptLine("", &words));
  EXPECT_TRUE(words.empty());
  // A quote still open at the end of the line is a failure, which the script runner reports as a
  // quote that is not closed.
  EXPECT_FALSE(SplitScriptLine("select \"open", &words));
}

}  // namespace
}  // namespace qv::mailclient
