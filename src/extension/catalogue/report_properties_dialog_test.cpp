/*
 * Plays scripts of typed text and clicks into the New Report and Modify Report dialogs, then
 * compares the operations they asked for, the messages they showed and the name they handed back.
 * The first fixture passes kFakeCalls, whose functions work on the FakeReports object that `fake`
 * points to; SetUp sets that pointer before a dialog runs and TearDown clears it. Most of these
 * functions add a line to `asked`, so comparing the whole list also checks the order of the steps.
 * The second fixture keeps that log but lets the extension's own operations work on a real report
 * file on disk.
 */
#include "extension/catalogue/report_properties_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "extension/catalogue/folder_reports.h"
#include "extension/catalogue/program_launch.h"
#include "extension/catalogue/report_dialog_fixture.h"
#include "extension/reportfiles/report_file.h"
#include "extension/shell/folder_location.h"
#include "extension/view/view_to_report.h"

namespace {

using report_dialogs_testing::DisplayName;
using report_dialogs_testing::ReportDialogFixture;
using Strings = std::vector<std::string>;

// An absent value means the report file has no such property, which is not the same as an empty
// text. The tests depend on this difference, as an emptied field has to remove the property.
struct Summary {
  std::optional<std::string> title;
  std::optional<std::string> comments;
};

// Report files as their summaries, the designer as something that retitles the file it is
// given, and the folder messages as the lines of `asked`.  Report paths in `asked` are "temp"
// for the file New made, else their file names.
struct FakeReports {
  // Keyed by the full path exactly as the dialog passes it. A path that was not put here makes
  // readSummary fail.
  std::map<std::string, Summary> files;
  std::string tempPath;       // the file New prepares, once made
  std::string extractedPath;  // what Modify extracts; empty: extraction fails
  int writeFailures = 0;      // summary writes that fail before they succeed; -1: all do
  bool viewFails = false;
  bool pointFails = false;
  bool copyFails = false;
  HRESULT messageResult = S_OK;  // of creating or replacing the message
  // In call order, failed calls included. The folderLocation and readSummary fakes add nothing, so
  // reads do not show up here.
  Strings asked;
};

// The fakes are plain function pointers, made from lambdas that cannot capture, so they reach the
// running test's data through this pointer. It is null outside a test of the fixture, and a fake
// called then would crash.
FakeReports* fake = nullptr;

// The comparison is by content, since tempPath is a std::string. A path ending in "/weekly.rpt"
// comes out as "weekly.rpt", while New's file, whose name the tests do not choose, comes out as
// "temp".
std::string PathName(const char* path) {
  return path == fake->tempPath ? "temp" : std::filesystem::path(path).filename().string();
}

// Keeps null and empty apart in the log: null gives none, an empty string gives a pair of quotes.
std::string Text(const char* text) { return text ? "\"" + std::string(text) + "\"" : "none"; }

// The entries are matched to the struct's members by position, so a member added to
// ReportPropertiesCalls needs its fake at the same place here. The int functions follow the
// header's rule of 1 for success.
const ReportPropertiesCalls kFakeCalls = {
    [](LPMAPISESSION, LPMAPIFOLDER folder, std::string& location) -> HRESULT {
      // Built from the folder's display name, so "Inbox" gives "Personal Folders@Inbox" and the
      // log shows which folder the location was asked for.
      location = "Personal Folders@" + DisplayName(folder);
      return S_OK;
    },
    [](const char* path, const char* templatePath, const char* profile, const char* location,
       LPMAPISESSION, LPMAPIFOLDER folder) {
      // Has to come before the log line, because PathName recognises the file by this value.
      fake->tempPath = path;
      fake->asked.push_back("from view " + PathName(path) + " template=" + templatePath +
                            " profile=" + profile + " location=" + location +
                            " folder=" + DisplayName(folder));
      // Gives the new file an empty summary, so that reading it succeeds and finds neither title
      // nor comments.
      fake->files[path] = {};
      return fake->viewFails ? 0 : 1;
    },
    [](LPMAPIFOLDER, const char* name, std::string& path) -> HRESULT {
      // Logged before the outcome is decided, so a failed extraction is still seen to have been
      // tried.
      fake->asked.push_back("extract " + std::string(name));
      if (fake->extractedPath.empty()) return MAPI_E_NOT_FOUND;
      path = fake->extractedPath;
      return S_OK;
    },
    [](const char* path, const char* profile, const char* location, LPMAPISESSION,
       LPMAPIFOLDER folder) {
      fake->asked.push_back("point " + PathName(path) + " profile=" + profile +
                            " location=" + location + " folder=" + DisplayName(folder));
      return fake->pointFails ? 0 : 1;
    },
    [](const char* path, const char* source, const char* profile, const char* location,
       LPMAPISESSION, LPMAPIFOLDER folder) {
      fake->asked.push_back("copy " + PathName(source) + " to " + PathName(path) + " profile=" +
                            profile + " location=" + location + " folder=" + DisplayName(folder));
      // A failed copy leaves the prepared file's summary as it was, which lets the dialog go on
      // with the report from the view.
      if (fake->copyFails) return 0;
      fake->files[path] = fake->files[source];
      return 1;
    },
    [](const char* path, std::optional<std::string>& title, std::optional<std::string>& comments) {
      auto found = fake->files.find(path);
      if (found == fake->files.end()) return 0;
      // An absent property leaves the caller's optional untouched instead of resetting it.
      if (found->second.title) title = found->second.title;
      if (found->second.comments) comments = found->second.comments;
      return 1;
    },
    [](const char* path, const char* title, const char* comments) {
      fake->asked.push_back("write " + PathName(path) + " title=" + Text(title) +
                            " comments=" + Text(comments));
      if (fake->writeFailures != 0) {
        // A positive count runs down to 0, so 1 means that one write fails and the next succeeds.
        // A negative count is left alone, so -1 fails for good. The summary stays unchanged on a
        // failed write.
        if (fake->writeFailures > 0) --fake->writeFailures;
        return 0;
      }
      Summary& summary = fake->files[path];
      // A write replaces both properties, and a null pointer removes the one stored before.
      summary.title = title ? std::optional<std::string>(title) : std::nullopt;
      summary.comments = comments ? std::optional<std::string>(comments) : std::nullopt;
      return 1;
    },
    [](const char* path) {
      fake->asked.push_back("designer " + PathName(path));
      // Changes the title and keeps the comments, so a test can tell the designer's text from what
      // was typed.
      fake->files[path].title = "Designer title";
      return true;
    },
    [](LPMAPIFOLDER folder, const char* name, const char* path, const char* title,
       const char* comments) {
      fake->asked.push_back("create " + std::string(name) + " in " + DisplayName(folder) +
                            " from " + PathName(path) + " title=" + Text(title) +
                            " comments=" + Text(comments));
      // Returned after the request was logged; a test that sets a failure here still sees what was
      // asked.
      return fake->messageResult;
    },
    [](LPMAPIFOLDER folder, const char* oldName, const char* newName, const char* path,
       const char* title, const char* comments) {
      fake->asked.push_back("replace " + std::string(oldName) + " by " + newName + " in " +
                            DisplayName(folder) + " from " + PathName(path) +
                            " title=" + Text(title) + " comments=" + Text(comments));
      return fake->messageResult;
    },
};

// The texts behind the two message failures. %08X takes the HRESULT, so MAPI_E_NO_ACCESS appears
// as 80070005.
const QvStringResource kStrings[] = {
    {6, "Unable to update folder report. Error %08X returned."},
    {7, "Unable to create folder report. Error %08X returned."},
};
const QvResourceTable kStringTable = {kStrings, 2, nullptr, 0, nullptr, 0, nullptr, 0};

// New and Modify over the fixture's "Inbox" (the data folder) and "Reports" (where the reports
// are kept), owned by a Define Reports dialog whose list holds "weekly".
class ReportPropertiesTest : public ReportDialogFixture {
 protected:
  // The base fixture is set up first, and the folders, the fake and the owner window are built on
  // top of it. TearDown lets the window and the folders go before the base fixture is torn down.
  void SetUp() override {
    ReportDialogFixture::SetUp();
    ASSERT_TRUE(QvRegisterResources(instance_, &kStringTable));
    ExtensionState().templateReportPath = "/opt/qv/templates/Template.rpt";
    inbox = MakeFolder(root.get(), "Inbox");
    reports = MakeFolder(root.get(), "Reports");
    // The fake lives inside the fixture object, which the test framework makes anew for each test,
    // so no log or summary carries over.
    fake = &files;
    files.extractedPath = home_.file("weekly.rpt");
    files.files[files.extractedPath] = {"Old title", "Old comments"};
    // A real dialog window made from the template, but with a procedure that handles nothing: it
    // serves just to hold the list in which New and Modify look for names already taken.
    owner = CreateDialogParamA(instance_, "IDD_DEFINE_REPORTS", nullptr, IgnoringProc, 0);
    ASSERT_NE(owner, nullptr);
    SendDlgItemMessageA(owner, kReportListId, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("weekly"));
  }
  void TearDown() override {
    DestroyWindow(owner);
    ::unsetenv("QV_UI_SCRIPT");
    fake = nullptr;
    inbox.reset();
    reports.reset();
    ReportDialogFixture::TearDown();
  }

  static INT_PTR CALLBACK IgnoringProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

  // Runs New with the script as its user. The name is cleared first, so a name found afterwards
  // was set by this call. Reports are made from "Inbox" and stored in "Reports", two different
  // folders, so that a mix-up shows in the log.
  bool New(const std::string& actions) {
    Script(kNewReportTemplate, actions);
    name.clear();
    return NewReportWith(kFakeCalls, owner, session.get(), inbox.get(), reports.get(), name);
  }

  // As the Define Reports dialog does, the report's own entry is out of the list meanwhile.
  bool Modify(const std::string& actions) {
    Script(kModifyReportTemplate, actions);
    name = "weekly";
    // Without this, keeping the name "weekly" would be refused as already taken.
    SendDlgItemMessageA(owner, kReportListId, LB_RESETCONTENT, 0, 0);
    const bool modified =
        ModifyReportWith(kFakeCalls, owner, session.get(), inbox.get(), reports.get(), name);
    // Puts back whatever name the call left: the new one after a rename, "weekly" after a failure
    // or Cancel. A later New or Modify in the same test then finds the list as the real dialog
    // would leave it.
    SendDlgItemMessageA(owner, kReportListId, LB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(name.c_str()));
    return modified;
  }

  FakeReports files;
  MapiPtr<IMAPIFolder> inbox;
  MapiPtr<IMAPIFolder> reports;
  HWND owner = nullptr;
  std::string name;
};

// The report is made for the data folder: its location is the folder's own, not the path the
// viewer selected last.
TEST_F(ReportPropertiesTest, NewMakesTheReportFromTheViewAndStoresItUnderTheTypedName) {
  // Control 1013 is the report's name, 1029 its title and 1030 its comments. The trailing spaces
  // typed here are missing from the expected lines below.
  ASSERT_TRUE(New("type 1013 \"Monthly\"; type 1029 \"Totals  \"; type 1030 \"Per month \"; ok"));
  EXPECT_EQ(name, "Monthly");
  EXPECT_EQ(
      files.asked,
      (Strings{"from view temp template=/opt/qv/templates/Template.rpt profile=Test "
               "location=Personal Folders@Inbox folder=Inbox",
               "write temp title=\"Totals\" comments=\"Per month\"",
               "create Monthly in Reports from temp title=\"Totals\" comments=\"Per month\""}));
  // The prepared file is handed to the extension's list of temporary files, not deleted when the
  // dialog closes.
  const auto& temporary = ExtensionState().temporaryFiles.Paths();
  ASSERT_EQ(temporary.size(), 1u);
  EXPECT_EQ(temporary[0], files.tempPath);
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(ReportPropertiesTest, ANameOfSpacesOrOneInTheListIsRefusedAndTrailingSpacesAreDropped) {
  struct Case {
    const char* first;  // typed first, refused
    const char* refusal;
  };
  // The last case differs from the listed "weekly" in case and in trailing spaces, and must still
  // count as the same name.
  const Case cases[] = {
      {"", "Report Name cannot be empty."},
      {"    ", "Report Name cannot be empty."},
      {"WEEKLY  ",
       "The entered report name has been used by an existing report.\\nPlease enter "
       "a new report name."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    // The transcript and the log are emptied for each case, so that the single message expected
    // below belongs to this case alone.
    qv::ui::ClearTranscript();
    files.asked.clear();
    // The first ok is refused and leaves the dialog open; the second stores "Sales", so New still
    // returns true.
    ASSERT_TRUE(New("type 1013 \"" + std::string(c.first) + "\"; ok; type 1013 \"Sales   \"; ok"));
    EXPECT_EQ(MessageTexts(), Strings{c.refusal});
    EXPECT_EQ(name, "Sales");
    ASSERT_FALSE(files.asked.empty());
    EXPECT_EQ(files.asked.back(), "create Sales in Reports from temp title=\"\" comments=\"\"");
    // The focus goes back to the name.
    const Strings focus = Lines("focus");
    EXPECT_NE(std::find(focus.begin(), focus.end(), "focus dialog=\"New Report\" id=1013"),
              focus.end());
  }
}

// An empty description is left out of the file and out of the message.
TEST_F(ReportPropertiesTest, AnEmptyDescriptionIsLeftOutOfTheFile) {
  files.files[files.extractedPath] = {"Old title", "Old comments"};
  ASSERT_TRUE(Modify("type 1029 \"   \"; type 1030 \"\"; ok"));
  // Entries 0 and 1 are the extraction and the pointing at the folder. The file's write gets null
  // for an empty field, while the message call gets an empty string, hence none here and quotes in
  // the next check.
  EXPECT_EQ(files.asked[2], "write weekly.rpt title=none comments=none");
  EXPECT_EQ(files.asked[3],
            "replace weekly by weekly in Reports from weekly.rpt title=\"\" comments=\"\"");
}

// After the designer, New takes a description typed later as the report's; Modify keeps the
// one the designer left in the file.
TEST_F(ReportPropertiesTest, DesignerThenATypedTitle) {
  // Opening the designer first writes "Before" into the file, so the designer works on the current
  // description. The title typed afterwards is written again by OK. The first expected line is
  // taken from the log itself, so this check covers the lines after it.
  ASSERT_TRUE(New("type 1013 \"R\"; type 1029 \"Before\"; click 1033; type 1029 \"Typed\"; ok"));
  EXPECT_EQ(files.asked, (Strings{files.asked[0], "write temp title=\"Before\" comments=none",
                                  "designer temp", "write temp title=\"Typed\" comments=none",
                                  "create R in Reports from temp title=\"Typed\" comments=\"\""}));

  files.asked.clear();
  // The same actions as for New, but no second write follows the designer. "Typed" is dropped, and
  // the message gets the title that the designer left in the file.
  ASSERT_TRUE(Modify("type 1029 \"Before\"; click 1033; type 1029 \"Typed\"; ok"));
  EXPECT_EQ(
      files.asked,
      (Strings{"extract weekly",
               "point weekly.rpt profile=Test location=Personal Folders@Inbox folder=Inbox",
               "write weekly.rpt title=\"Before\" comments=\"Old comments\"", "designer weekly.rpt",
               "replace weekly by weekly in Reports from weekly.rpt title=\"Designer "
               "title\" comments=\"Old comments\""}));
  // OK showed the file's own description.
  std::string lastTitle;
  // The transcript records a line for each text the control was given, in order, so the last match
  // is what it showed at the end.
  for (const std::string& line : Lines("control dialog=\"Modify Report\" id=1029")) {
    lastTitle = line;
  }
  EXPECT_EQ(lastTitle, "control dialog=\"Modify Report\" id=1029 text=\"Designer title\"");
}

TEST_F(ReportPropertiesTest, ModifyStartsFromTheStoredReportAndRenamesIt) {
  ASSERT_TRUE(Modify("type 1013 \"Monday  \"; ok"));
  EXPECT_EQ(name, "Monday");
  EXPECT_EQ(files.asked.back(),
            "replace weekly by Monday in Reports from weekly.rpt title=\"Old title\" "
            "comments=\"Old comments\"");
  // The texts the dialog opened with: the name from the caller, the title and comments from the
  // summary of the extracted file.
  const Strings controls = Lines("control");
  for (const char* shown : {"control dialog=\"Modify Report\" id=1013 text=\"weekly\"",
                            "control dialog=\"Modify Report\" id=1029 text=\"Old title\"",
                            "control dialog=\"Modify Report\" id=1030 text=\"Old comments\""}) {
    EXPECT_NE(std::find(controls.begin(), controls.end(), shown), controls.end()) << shown;
  }
}

// OK does not end on a description that did not reach the file.
TEST_F(ReportPropertiesTest, OkWithAFailedSummaryWriteShowsItAndStaysOpen) {
  // The first ok uses up the one failure and shows the message; the second writes the summary and
  // stores the report. A dialog closed by the first would have stored nothing.
  files.writeFailures = 1;
  ASSERT_TRUE(New("type 1013 \"R\"; type 1029 \"T\"; ok; ok"));
  EXPECT_EQ(MessageTexts(), Strings{"Cannot write report to disk."});
  EXPECT_EQ(files.asked.back(), "create R in Reports from temp title=\"T\" comments=\"\"");

  qv::ui::ClearTranscript();
  files.asked.clear();
  // With writes failing for good, Cancel is the way out. The last request is then the failed
  // write, which shows that the message was not replaced.
  files.writeFailures = -1;
  EXPECT_FALSE(Modify("type 1029 \"T\"; ok; cancel"));
  EXPECT_EQ(MessageTexts(), Strings{"Cannot write report to disk."});
  EXPECT_EQ(files.asked.back(), "write weekly.rpt title=\"T\" comments=\"Old comments\"");
  EXPECT_EQ(name, "weekly");
}

TEST_F(ReportPropertiesTest, CancelStoresNothingAndLeavesTheTemporaryFileUntilUnload) {
  EXPECT_FALSE(New("type 1013 \"R\"; cancel"));
  EXPECT_EQ(files.asked.size(), 1u);  // the report from the view only
  // The fake createFromView puts nothing on disk, so a file found here was created by New itself
  // before it asked for the conversion.
  EXPECT_TRUE(std::filesystem::exists(files.tempPath));
  EXPECT_EQ(ExtensionState().temporaryFiles.Paths(), Strings{files.tempPath});
  EXPECT_TRUE(name.empty());
}

TEST_F(ReportPropertiesTest, FailuresShowTheirMessagesAndStoreNothing) {
  struct Case {
    const char* what;
    bool isNew;
    void (*arrange)(FakeReports&);
    Strings texts;
    const char* name;  // the caller's name afterwards
  };
  // The caller has to go by the result and not by the name: when creating the message fails, New
  // returns false although the name is already "R". A failed Modify leaves the name it was given.
  const Case cases[] = {
      {"view conversion fails (it tells its own)",
       true,
       [](FakeReports& f) { f.viewFails = true; },
       {},
       ""},
      {"message cannot be made",
       true,
       [](FakeReports& f) { f.messageResult = MAPI_E_NO_ACCESS; },
       {"Unable to create folder report. Error 80070005 returned."},
       "R"},
      {"attachment cannot be extracted",
       false,
       [](FakeReports& f) { f.extractedPath.clear(); },
       {"Cannot write attached report to disk."},
       "weekly"},
      {"report cannot be pointed at the folder",
       false,
       [](FakeReports& f) { f.pointFails = true; },
       {"Cannot write report to disk."},
       "weekly"},
      {"message cannot be replaced",
       false,
       [](FakeReports& f) { f.messageResult = MAPI_E_NOT_FOUND; },
       {"Unable to update folder report. Error 8004010F returned."},
       "weekly"},
  };
  // Copying this back before each case restores the summaries, the log and the failure switches
  // together. The copy goes into the same object, so `fake` stays valid.
  const FakeReports start = files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    files = start;
    c.arrange(files);
    qv::ui::ClearTranscript();
    EXPECT_FALSE(c.isNew ? New("type 1013 \"R\"; ok") : Modify("type 1013 \"R\"; ok"));
    EXPECT_EQ(MessageTexts(), c.texts);
    EXPECT_EQ(name, c.name);
  }
}

// A chosen report file is copied over the prepared one, pointed at the data folder, and its own
// description becomes the dialog's.
TEST_F(ReportPropertiesTest, AChosenReportFileReplacesTheOneFromTheView) {
  const std::string chosen = home_.file("Chosen.RPT");
  std::ofstream(chosen) << "report";
  // A title without comments, to show that the missing comments stay missing in the prepared file.
  files.files[chosen] = {"Chosen title", std::nullopt};
  const std::string script = home_.file("open.script");
  // Answers the system's Open dialog, recognised by its caption. This one line serves both runs
  // below.
  std::ofstream(script) << "open caption=\"Select a Report File\" answer=\"" << chosen
                        << "\" repeat\n";
  ::setenv("QV_UI_SCRIPT", script.c_str(), 1);

  // Control 1028 opens the file choice. The chosen file is the source of the copy, and the writes
  // and the stored message still use the temporary file.
  ASSERT_TRUE(New("type 1013 \"R\"; click 1028; ok"));
  EXPECT_EQ(files.asked,
            (Strings{files.asked[0],
                     "copy Chosen.RPT to temp profile=Test location=Personal Folders@Inbox "
                     "folder=Inbox",
                     "write temp title=\"Chosen title\" comments=none",
                     "create R in Reports from temp title=\"Chosen title\" comments=\"\""}));
  const Strings opens = Lines("open");
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_NE(opens[0].find("filter=[\"QVW Files(*.RPT)\",\"*.RPT\"]"), std::string::npos);

  qv::ui::ClearTranscript();
  files.asked.clear();
  // A failed copy shows its message but does not close the dialog. OK then stores the report made
  // from the view, whose title and comments are empty.
  files.copyFails = true;
  ASSERT_TRUE(New("type 1013 \"R\"; click 1028; ok"));
  EXPECT_EQ(MessageTexts(), Strings{"Cannot write report to disk."});
  EXPECT_EQ(files.asked.back(), "create R in Reports from temp title=\"\" comments=\"\"");
}

TEST_F(ReportPropertiesTest, HelpOpensEachDialogsContext) {
  // Help leaves the dialog open, so the script still needs Cancel to end it, which makes both
  // calls return false.
  EXPECT_FALSE(New("click \"Help\"; cancel"));
  EXPECT_FALSE(Modify("click \"Help\"; cancel"));
  EXPECT_EQ(Lines("help"), (Strings{"help file=\"/opt/qv/QVEXT.HLP\" command=CONTEXT data=4098",
                                    "help file=\"/opt/qv/QVEXT.HLP\" command=CONTEXT data=4097"}));
}

// Compares function addresses, without running anything. The operations that point a report at a
// folder and read or write its summary are not compared here; the fixture further down runs them
// on a real file.
TEST(ReportPropertiesCalls, TheExtensionsCallsAreItsOwnOperations) {
  const ReportPropertiesCalls& calls = ExtensionPropertiesCalls();
  EXPECT_EQ(calls.folderLocation, &FolderTableLocation);
  EXPECT_EQ(calls.createFromView, &CreateReportFromView);
  EXPECT_EQ(calls.extractReportFile, &ExtractReportFile);
  EXPECT_EQ(calls.openInDesigner, &OpenInDesigner);
  EXPECT_EQ(calls.createMessage, &CreateReportMessage);
  EXPECT_EQ(calls.replaceMessage, &ReplaceReportMessage);
}

}  // namespace

namespace {

// Modify over a copy of the engine's template, with the extension's own report-file operations;
// only the folder location, the extraction, the designer and the message are stood in for.
class ReportPropertiesWithFilesTest : public ReportPropertiesTest {
 protected:
  void SetUp() override {
    ReportPropertiesTest::SetUp();
    // Names the build directory that holds the template. Setup stops here when it is not set.
    const char* build = std::getenv("QV_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    std::filesystem::copy_file(std::string(build) + "/share/qv/templates/Template.rpt",
                               files.extractedPath,
                               std::filesystem::copy_options::overwrite_existing);
    calls = ExtensionPropertiesCalls();
    calls.folderLocation = kFakeCalls.folderLocation;
    calls.extractReportFile = kFakeCalls.extractReportFile;
    calls.createMessage = kFakeCalls.createMessage;
    calls.replaceMessage = kFakeCalls.replaceMessage;
    // The designer saves a title of its own into the file.
    calls.openInDesigner = [](const char* path) {
      fake->asked.push_back("designer " + PathName(path));
      // Null comments are left out of the file, so this designer also removes comments that the
      // report had.
      return ReportFile(path).WriteSummary("Designer title", nullptr) == 1;
    };
  }

  // There is no owner window and so no list of taken names, which is why the name needs no
  // removing and putting back as in Modify.
  bool ModifyFile(const std::string& actions) {
    Script(kModifyReportTemplate, actions);
    name = "weekly";
    return ModifyReportWith(calls, nullptr, session.get(), inbox.get(), reports.get(), name);
  }

  // Opens the file anew, so the tests see what reached the disk and not what the dialog holds. A
  // failed read is reported, and the summary is still returned.
  Summary FileSummary() const {
    Summary summary;
    EXPECT_EQ(ReportFile(files.extractedPath.c_str()).ReadSummary(summary.title, summary.comments),
              1);
    return summary;
  }

  ReportPropertiesCalls calls{};
};

TEST_F(ReportPropertiesWithFilesTest,
       TheTypedDescriptionIsWrittenIntoTheReportAndAnEmptyOneRemoved) {
  ASSERT_TRUE(ModifyFile("type 1029 \"Quarterly  \"; type 1030 \"Per quarter\"; ok"));
  Summary summary = FileSummary();
  EXPECT_EQ(summary.title, "Quarterly");
  EXPECT_EQ(summary.comments, "Per quarter");

  // Works on the file as the first run left it, so there is a title and a comment to remove.
  ASSERT_TRUE(ModifyFile("type 1029 \"\"; type 1030 \"  \"; ok"));
  summary = FileSummary();
  EXPECT_EQ(summary.title, std::nullopt);
  EXPECT_EQ(summary.comments, std::nullopt);
  EXPECT_EQ(files.asked.back(),
            "replace weekly by weekly in Reports from weekly.rpt title=\"\" comments=\"\"");
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(ReportPropertiesWithFilesTest, AfterTheDesignerModifyKeepsTheTitleTheReportHas) {
  // The designer's title replaces the template's, and the text typed after it reaches neither the
  // file nor the message.
  ASSERT_TRUE(ModifyFile("click 1033; type 1029 \"Typed\"; ok"));
  EXPECT_EQ(FileSummary().title, "Designer title");
  EXPECT_EQ(files.asked.back(),
            "replace weekly by weekly in Reports from weekly.rpt title=\"Designer title\" "
            "comments=\"\"");
}

}  // namespace
