/*
 * Drives the Define Reports dialog against a fake catalogue and checks what its controls show and
 * which calls it makes. The fake calls answer from a test's `FakeCatalogue`, reached through the
 * global `fake`, and log the actions asked of them in `asked`. The fixture opens the dialog
 * modelessly over two folders, clicks and selects as a user would, then compares the one-line
 * `Look` of the controls with the expected text. Modal runs are scripted beforehand through
 * `DefineReportsWith`. The last two tests use the extension's own calls in place of the fakes.
 */
#include "extension/catalogue/reports_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "extension/catalogue/folder_reports.h"
#include "extension/catalogue/personal_reports.h"
#include "extension/catalogue/report_actions.h"
#include "extension/catalogue/report_dialog_fixture.h"
#include "extension/catalogue/report_properties_dialog.h"
#include "extension/shell/report_submenus.h"

namespace {

using report_dialogs_testing::ReportDialogFixture;
using Strings = std::vector<std::string>;

// An empty title or comments stands for one the report does not have: the fake description call
// then leaves the optional unset.
struct Report {
  std::string name;
  std::string title;
  std::string comments;
};

// The reports of the test's folders, and what the dialog asked of them.  Folders are the real
// folders of the fixture's store, named in `asked` by their display names.
struct FakeCatalogue {
  // A folder mapped to an empty vector lists successfully with no names, while a folder without an
  // entry fails to list. Using `[]` on an absent folder would add an entry and so make it list.
  std::map<LPMAPIFOLDER, std::vector<Report>> reports;  // folders that list
  std::set<std::string> undescribed;                    // names whose message does not open
  // Independent of `personal`: `S_OK` with a null `personal` is a store that has no personal
  // reports folder, while a failing result is a session without a default store.
  HRESULT personalResult = S_OK;
  LPMAPIFOLDER personal = nullptr;
  std::string newName;       // the name New makes; empty: New is cancelled
  std::string modifiedName;  // the name Modify gives; empty: Modify is cancelled
  bool deleteConfirmed = true;
  // Entries are added before the fake decides on its answer, so cancelled and refused actions are
  // recorded too.
  Strings asked;
  int refills = 0;
};

// The fake calls are plain function pointers and cannot capture anything, so they find the current
// test's catalogue here. `SetUp` sets it and `TearDown` clears it.
FakeCatalogue* fake = nullptr;

std::string NameOf(LPMAPIFOLDER folder) {
  return folder ? report_dialogs_testing::DisplayName(folder) : "none";
}

// A free function because the fake Modify call, which has no fixture to ask, also counts the
// entries of the dialog window it is given.
LRESULT ListCount(HWND window) {
  return SendDlgItemMessageA(window, kReportListId, LB_GETCOUNT, 0, 0);
}

// The lambdas fill the struct by position, so their order must follow its members. New and Modify
// have the same signature, and swapping them would still compile. The dialog state keeps a
// reference to this object, so it has to outlive the states built on it.
const ReportsDialogCalls kFakeCalls = {
    [](LPMAPISESSION, MapiPtr<IMAPIFolder>& folder) {
      // The holder releases what it is given. Without this extra reference that release would use
      // up one belonging to the fixture's `personal`, and the reference counts compared in the
      // modal test would not match.
      if (fake->personal) fake->personal->AddRef();
      folder.reset(fake->personal);
      return fake->personalResult;
    },
    [](LPMAPIFOLDER folder, std::vector<std::string>& names) -> HRESULT {
      auto found = fake->reports.find(folder);
      if (found == fake->reports.end()) return MAPI_E_NO_ACCESS;
      // Names are handed over in stored order. The sorted order the tests expect is therefore the
      // dialog's doing.
      for (const Report& report : found->second) names.push_back(report.name);
      return S_OK;
    },
    [](LPMAPIFOLDER folder, const char* name, std::optional<std::string>& title,
       std::optional<std::string>& comments) -> HRESULT {
      if (fake->undescribed.count(name)) return MAPI_E_NOT_FOUND;
      for (const Report& report : fake->reports[folder]) {
        if (report.name != name) continue;
        if (!report.title.empty()) title = report.title;
        if (!report.comments.empty()) comments = report.comments;
        return S_OK;
      }
      return MAPI_E_NOT_FOUND;
    },
    [](HWND, LPMAPISESSION, LPMAPIFOLDER data, LPMAPIFOLDER target, std::string& name) {
      fake->asked.push_back("new data=" + NameOf(data) + " target=" + NameOf(target));
      if (fake->newName.empty()) return false;
      name = fake->newName;
      // Stored in the target folder so that the dialog can read the description of its new entry
      // afterwards, which gives "New title" and no comments.
      fake->reports[target].push_back({name, "New title", ""});
      return true;
    },
    [](HWND window, LPMAPISESSION, LPMAPIFOLDER data, LPMAPIFOLDER folder, std::string& name) {
      // `window` is the dialog itself, so `listed` records how many entries its list holds while
      // Modify is running.
      fake->asked.push_back("modify " + name + " data=" + NameOf(data) + " folder=" +
                            NameOf(folder) + " listed=" + std::to_string(ListCount(window)));
      if (fake->modifiedName.empty()) return false;
      for (Report& report : fake->reports[folder]) {
        if (report.name == name) report.name = fake->modifiedName;
      }
      // Set after the loop, which still has to find the report by its old name. Only the name
      // changes, so the title and comments stay with the renamed report.
      name = fake->modifiedName;
      return true;
    },
    [](HWND, LPMAPIFOLDER folder, const char* name) {
      fake->asked.push_back("delete " + std::string(name) + " folder=" + NameOf(folder));
      if (!fake->deleteConfirmed) return false;
      auto& list = fake->reports[folder];
      list.erase(
          std::remove_if(list.begin(), list.end(), [&](const Report& r) { return r.name == name; }),
          list.end());
      return true;
    },
    [](HWND, LPMAPISESSION, LPMAPIFOLDER data, LPMAPIFOLDER folder, const char* name) {
      fake->asked.push_back("view " + std::string(name) + " data=" + NameOf(data) +
                            " folder=" + NameOf(folder));
      return true;
    },
    [] { ++fake->refills; },
};

// The Define Reports dialog over the fixture's "Inbox" (the data folder) and "Personal" (the
// personal reports folder), with the fake catalogue.  Most tests drive the dialog modelessly
// and read its controls; the modal runs go through DefineReportsWith.
class ReportsDialogTest : public ReportDialogFixture {
 protected:
  // The base `SetUp` comes first because the folders are made under its `root`.
  void SetUp() override {
    ReportDialogFixture::SetUp();
    inbox = MakeFolder(root.get(), "Inbox");
    personal = MakeFolder(root.get(), "Personal");
    fake = &catalogue;
  }
  void TearDown() override {
    // The window goes before the state it works on. `fake` must still be set at this point,
    // because destroying the dialog calls `refillSubmenus`, which counts in the catalogue.
    if (window) DestroyWindow(window);
    state.reset();
    fake = nullptr;
    // Left to the destructor, these references would last until after the base `TearDown` has run.
    inbox.reset();
    personal.reset();
    ReportDialogFixture::TearDown();
  }

  // Replaces `state`, so a dialog opened earlier must be destroyed before this is called again;
  // its window would otherwise be left with a deleted state.
  HWND Open(bool withPersonal = true) {
    MapiPtr<IMAPIFolder> personalFolder;
    if (withPersonal) personalFolder = personal.Share();
    // The state has to exist first: `CreateDialogParamA` sends WM_INITDIALOG, with the state as
    // its parameter, before it returns.
    state = std::make_unique<ReportsDialogState>(kFakeCalls, false, session.get(), inbox.get(),
                                                 std::move(personalFolder));
    window = CreateDialogParamA(instance_, kDefineReportsTemplate, nullptr, ReportsDialogProc,
                                reinterpret_cast<LPARAM>(state.get()));
    EXPECT_NE(window, nullptr);
    return window;
  }

  // The message is sent, not posted, so the dialog has finished handling the click when this
  // returns and its controls can be read at once.
  void Click(int id) { SendDlgItemMessageA(window, id, BM_CLICK, 0, 0); }

  // Selects entry `index` as the user does.
  void Pick(int index) {
    // LB_SETCURSEL does not notify the parent, so the LBN_SELCHANGE that a user's click would
    // cause is sent by hand. Without it the title and comments would stay those of the previous
    // entry. The index counts in the sorted list: with `kInboxReports`, 2 is "weekly".
    SendDlgItemMessageA(window, kReportListId, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageA(window, WM_COMMAND,
                 report_dialogs_testing::CommandParam(kReportListId, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, kReportListId)));
  }

  // Reads at most 255 characters; longer text is cut.
  std::string Text(int id) const {
    char buffer[256] = {};
    GetDlgItemTextA(window, id, buffer, sizeof buffer);
    return buffer;
  }

  // Enabled and checked are reported separately, giving for example "on,checked" for the source in
  // use and "off" for one that could not be listed.
  std::string Source(int id) const {
    std::string text = IsWindowEnabled(GetDlgItem(window, id)) ? "on" : "off";
    if (IsDlgButtonChecked(window, id) == BST_CHECKED) text += ",checked";
    return text;
  }

  // The dialog as the user sees it, in one line.
  std::string Look() const {
    std::string look = "folder=" + Source(kFolderReportsId) +
                       " personal=" + Source(kPersonalReportsId) + " list=[";
    const LRESULT count = ListCount(window);
    // LB_GETTEXT is told no buffer size, so the report names used in these tests must fit in 255
    // characters and a terminator.
    char entry[256];
    for (LRESULT i = 0; i < count; ++i) {
      SendDlgItemMessageA(window, kReportListId, LB_GETTEXT, static_cast<WPARAM>(i),
                          reinterpret_cast<LPARAM>(entry));
      look += (i ? "," : "") + std::string(entry);
    }
    const LRESULT selected = SendDlgItemMessageA(window, kReportListId, LB_GETCURSEL, 0, 0);
    // LB_GETCURSEL returns LB_ERR, which is -1, when nothing is selected, and that reads as
    // "none".
    look += "] selected=" + (selected < 0 ? std::string("none") : std::to_string(selected)) +
            " actions=";
    const std::pair<int, const char*> actions[] = {
        {kNewButtonId, "N"}, {kModifyButtonId, "M"}, {kDeleteButtonId, "D"}, {kViewButtonId, "V"}};
    // Disabled buttons are left out: "NMDV" means all four can be used, "N" that just New can.
    for (const auto& [id, letter] : actions) {
      if (IsWindowEnabled(GetDlgItem(window, id))) look += letter;
    }
    return look + " title=\"" + Text(kTitleTextId) + "\" comments=\"" + Text(kCommentsTextId) +
           "\"";
  }

  // Google Test builds a new fixture object for each test, so a catalogue starts out empty with
  // its default answers.
  FakeCatalogue catalogue;
  MapiPtr<IMAPIFolder> inbox;
  MapiPtr<IMAPIFolder> personal;
  std::unique_ptr<ReportsDialogState> state;
  HWND window = nullptr;
};

// Deliberately out of order: the dialog shows Alpha, By sender, weekly as entries 0, 1 and 2.
// Between them the reports have both texts, neither, and a title alone.
const std::vector<Report> kInboxReports = {
    {"weekly", "Weekly summary", "Every Monday"}, {"Alpha", "", ""}, {"By sender", "Senders", ""}};
const std::vector<Report> kPersonalReports = {{"Mine", "My title", "My comments"}};

// Which sources list, and what the dialog opens with.
TEST_F(ReportsDialogTest, OpensOnTheSourceThatListsWithTheActionsItAllows) {
  struct Case {
    const char* what;
    // False leaves the folder out of the catalogue so that listing fails; true with no reports
    // makes it list as empty. The expected looks differ: "off" for the first, "on,checked" for the
    // second.
    bool inboxLists;
    std::vector<Report> inboxReports;
    bool withPersonal;
    bool personalLists;
    const char* look;
  };
  // The second and third rows differ in the personal folder alone: with an empty list, New is
  // expected to be enabled when there is a personal folder and disabled when there is none.
  const Case cases[] = {
      {"data folder unreadable, no personal folder",
       false,
       {},
       false,
       false,
       "folder=off personal=off list=[] selected=none actions= title=\"\" comments=\"\""},
      {"data folder empty, no personal folder",
       true,
       {},
       false,
       false,
       "folder=on,checked personal=off list=[] selected=none actions= title=\"\" comments=\"\""},
      {"data folder empty, personal folder",
       true,
       {},
       true,
       true,
       "folder=on,checked personal=on list=[] selected=none actions=N title=\"\" comments=\"\""},
      {"data folder with reports, sorted, first described", true, kInboxReports, true, true,
       "folder=on,checked personal=on list=[Alpha,By sender,weekly] selected=0 actions=NMDV "
       "title=\"\" comments=\"\""},
      {"data folder unreadable, personal reports listed",
       false,
       {},
       true,
       true,
       "folder=off personal=on,checked list=[Mine] selected=0 actions=NMDV title=\"My title\" "
       "comments=\"My comments\""},
      {"neither folder lists",
       false,
       {},
       true,
       false,
       "folder=off personal=off list=[] selected=none actions= title=\"\" comments=\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one catalogue, so entries left from the previous row would make a folder list
    // that should not.
    catalogue.reports.clear();
    if (c.inboxLists) catalogue.reports[inbox.get()] = c.inboxReports;
    if (c.personalLists) catalogue.reports[personal.get()] = kPersonalReports;
    Open(c.withPersonal);
    EXPECT_EQ(Look(), c.look);
    DestroyWindow(window);
    // Keeps `TearDown` from destroying the last row's window a second time.
    window = nullptr;
  }
}

TEST_F(ReportsDialogTest, SelectingShowsTheDescriptionAndAnUnopenedMessageShowsNone) {
  // The personal folder has no entry and would fail to list, yet the look below expects its button
  // to be on: while the data folder lists, the other source is not tried at opening.
  catalogue.reports[inbox.get()] = kInboxReports;
  catalogue.undescribed = {"By sender"};
  Open();
  Pick(2);
  EXPECT_EQ(Look(),
            "folder=on,checked personal=on list=[Alpha,By sender,weekly] selected=2 "
            "actions=NMDV title=\"Weekly summary\" comments=\"Every Monday\"");
  // Entry 1 has the title "Senders" in the catalogue, but its message does not open. Coming from
  // "weekly", the empty texts also show that the previous description was cleared.
  Pick(1);
  EXPECT_EQ(Text(kTitleTextId), "");
  EXPECT_EQ(Text(kCommentsTextId), "");
}

TEST_F(ReportsDialogTest, DeletingTheLastEntrySelectsTheNewLastAndTheOnlyOneLeavesNothing) {
  catalogue.reports[inbox.get()] = kInboxReports;
  Open();
  Pick(2);
  // Three entries become two, so index 2 no longer exists and the selection moves to 1, "By
  // sender".
  Click(kDeleteButtonId);
  EXPECT_EQ(Look(),
            "folder=on,checked personal=on list=[Alpha,By sender] selected=1 actions=NMDV "
            "title=\"Senders\" comments=\"\"");

  // Refused at the question: nothing changes.
  catalogue.deleteConfirmed = false;
  Click(kDeleteButtonId);
  EXPECT_EQ(ListCount(window), 2);
  catalogue.deleteConfirmed = true;

  // Removing "By sender" at index 1 leaves "Alpha" at 0, which the second click then deletes. With
  // the refused attempt, that makes four requests in `asked` for three deletions.
  Click(kDeleteButtonId);
  Click(kDeleteButtonId);
  EXPECT_EQ(Look(),
            "folder=on,checked personal=on list=[] selected=none actions=N title=\"\" "
            "comments=\"\"");
  EXPECT_EQ(catalogue.asked,
            (Strings{"delete weekly folder=Inbox", "delete By sender folder=Inbox",
                     "delete By sender folder=Inbox", "delete Alpha folder=Inbox"}));
}

TEST_F(ReportsDialogTest, ModifyTakesTheEntryOutWhileItsDialogIsOpenAndPutsItBack) {
  catalogue.reports[inbox.get()] = kInboxReports;
  Open();
  Pick(2);
  Click(kModifyButtonId);  // cancelled
  EXPECT_EQ(Look(),
            "folder=on,checked personal=on list=[Alpha,By sender,weekly] selected=2 "
            "actions=NMDV title=\"Weekly summary\" comments=\"Every Monday\"");

  // "Monday" sorts after "By sender", so the renamed entry is at index 2 again. Both requests
  // record `listed=2`, one fewer than the three reports, because the entry is out of the list
  // while Modify runs.
  catalogue.modifiedName = "Monday";
  Click(kModifyButtonId);
  EXPECT_EQ(Look(),
            "folder=on,checked personal=on list=[Alpha,By sender,Monday] selected=2 "
            "actions=NMDV title=\"Weekly summary\" comments=\"Every Monday\"");
  EXPECT_EQ(catalogue.asked, (Strings{"modify weekly data=Inbox folder=Inbox listed=2",
                                      "modify weekly data=Inbox folder=Inbox listed=2"}));
}

TEST_F(ReportsDialogTest, NewAddsTheReportToTheCheckedSourceAndSelectsIt) {
  catalogue.reports[inbox.get()] = kInboxReports;
  catalogue.reports[personal.get()] = kPersonalReports;
  Open();
  Click(kNewButtonId);  // cancelled
  EXPECT_EQ(ListCount(window), 3);

  // Switches the source, so the next New targets the personal folder. "Budget" sorts ahead of
  // "Mine", and the expected selection 0 shows that the new report is selected by its place in the
  // sorted list and not as the last one added.
  Click(kPersonalReportsId);
  catalogue.newName = "Budget";
  Click(kNewButtonId);
  EXPECT_EQ(Look(),
            "folder=on personal=on,checked list=[Budget,Mine] selected=0 actions=NMDV "
            "title=\"New title\" comments=\"\"");
  // The report reads the data folder whichever folder keeps it.
  EXPECT_EQ(catalogue.asked,
            (Strings{"new data=Inbox target=Inbox", "new data=Inbox target=Personal"}));
}

TEST_F(ReportsDialogTest, ViewUsesTheCheckedSourceAndASourceThatStopsListingIsTurnedOff) {
  catalogue.reports[inbox.get()] = kInboxReports;
  catalogue.reports[personal.get()] = kPersonalReports;
  Open();
  Click(kViewButtonId);
  Click(kPersonalReportsId);
  Click(kViewButtonId);
  EXPECT_EQ(catalogue.asked, (Strings{"view Alpha data=Inbox folder=Inbox",
                                      "view Mine data=Inbox folder=Personal"}));

  // Makes the data folder fail when its button is clicked again. Unlike at opening, the dialog
  // does not fall back to the personal reports: that source stays on but unchecked, with an empty
  // list and no actions.
  catalogue.reports.erase(inbox.get());
  Click(kFolderReportsId);
  EXPECT_EQ(Look(),
            "folder=off personal=on list=[] selected=none actions= title=\"\" comments=\"\"");
}

TEST_F(ReportsDialogTest, HelpOpensTheDialogsContext) {
  Open();
  // Help is not among the calls the dialog is handed, so the request is looked up in the recorded
  // output and not in `asked`.
  Click(kHelpButtonId);
  EXPECT_EQ(Lines("help"), (Strings{"help file=\"/opt/qv/QVEXT.HLP\" command=CONTEXT data=4096"}));
}

// Closing refills the viewer's submenus once, by the viewer's own selection, and lets go of
// every reference the dialog took.
TEST_F(ReportsDialogTest, ModalRunEndsByCloseOrCancelRefillsAndReleasesItsReferences) {
  catalogue.reports[inbox.get()] = kInboxReports;
  // Without a personal folder the run would show a message, and the final check for no messages
  // would fail.
  catalogue.personal = personal.get();
  // Counted before the first run; both runs must come back to these numbers, which shows that the
  // state's references went with it.
  const ULONG sessionRefs = References(session.get());
  const ULONG inboxRefs = References(inbox.get());
  const ULONG personalRefs = References(personal.get());
  struct Case {
    const char* actions;
    bool closed;
  };
  for (const Case& c : {Case{"click \"Close\"", true}, Case{"cancel", false}}) {
    SCOPED_TRACE(c.actions);
    catalogue.refills = 0;
    // Set up before the run, since `DefineReportsWith` does not return until the dialog has ended.
    Script(kDefineReportsTemplate, c.actions);
    EXPECT_EQ(DefineReportsWith(kFakeCalls, nullptr, session.get(), inbox.get()), c.closed);
    EXPECT_EQ(catalogue.refills, 1);
    EXPECT_EQ(References(session.get()), sessionRefs);
    EXPECT_EQ(References(inbox.get()), inboxRefs);
    EXPECT_EQ(References(personal.get()), personalRefs);
  }
  EXPECT_TRUE(MessageTexts().empty());
}

// A session without a default store and a default store without a personal reports folder are
// told apart; the dialog opens either way, with the personal source off.
TEST_F(ReportsDialogTest, MissingStoreAndMissingPersonalFolderHaveTextsOfTheirOwn) {
  catalogue.reports[inbox.get()] = kInboxReports;
  struct Case {
    HRESULT result;
    Strings texts;
  };
  // `catalogue.personal` stays null in both rows, so the result code alone decides which text
  // appears.
  const Case cases[] = {
      {MAPI_E_NOT_FOUND, {"Cannot find the default message store !"}},
      {S_OK, {kNoPersonalFolderText}},
  };
  for (const Case& c : cases) {
    // Removes the previous row's output; its message box would otherwise be counted in the check
    // for exactly one.
    qv::ui::ClearTranscript();
    catalogue.personalResult = c.result;
    Script(kDefineReportsTemplate, "click \"Close\"");
    EXPECT_TRUE(DefineReportsWith(kFakeCalls, nullptr, session.get(), inbox.get()));
    EXPECT_EQ(MessageTexts(), c.texts);
    const Strings boxes = Lines("messagebox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("caption=\"Quorvel Reports Client Extension\""), std::string::npos);
    EXPECT_NE(boxes[0].find("icon=EXCLAMATION"), std::string::npos);
    const Strings controls = Lines("control");
    EXPECT_NE(std::find(controls.begin(), controls.end(),
                        "control dialog=\"Define Reports\" id=1018 check=1"),
              controls.end());
  }
}

// Two dialogs open at once (one over another folder) each keep their own folders.
TEST_F(ReportsDialogTest, EachOpenDialogHasItsOwnState) {
  MapiPtr<IMAPIFolder> sent = MakeFolder(root.get(), "Sent");
  catalogue.reports[inbox.get()] = kInboxReports;
  catalogue.reports[sent.get()] = {{"Outgoing", "", ""}};
  Open();
  // Lives on the stack, so its window has to be destroyed before the test returns. `TearDown`
  // knows just the fixture's own window.
  ReportsDialogState other(kFakeCalls, false, session.get(), sent.get(), {});
  HWND second = CreateDialogParamA(instance_, kDefineReportsTemplate, nullptr, ReportsDialogProc,
                                   reinterpret_cast<LPARAM>(&other));
  ASSERT_NE(second, nullptr);
  // The dialog opened last is clicked first. With shared state, both clicks would report the same
  // folder.
  SendDlgItemMessageA(second, kViewButtonId, BM_CLICK, 0, 0);
  Click(kViewButtonId);
  DestroyWindow(second);
  EXPECT_EQ(catalogue.asked,
            (Strings{"view Outgoing data=Sent folder=Sent", "view Alpha data=Inbox folder=Inbox"}));
  // One refill for the one dialog destroyed so far; the first is still open until `TearDown`.
  EXPECT_EQ(catalogue.refills, 1);
}

// The dialog with the extension's own calls, over template messages the catalogue made.
TEST_F(ReportsDialogTest, TheCataloguesReportsAreListedDescribedAndDeleted) {
  // The text behind the message for the failed delete at the end of this test.
  static const QvStringResource kStrings[] = {
      {8, "Unable to delete folder report. Error %08X returned."}};
  static const QvResourceTable kStringTable = {kStrings, 1, nullptr, 0, nullptr, 0, nullptr, 0};
  ASSERT_TRUE(QvRegisterResources(instance_, &kStringTable));
  const std::string file = home_.file("report.rpt");
  std::ofstream(file) << "report";
  ASSERT_EQ(
      CreateReportMessage(inbox.get(), "Weekly", file.c_str(), "Weekly title", "Every Monday"),
      S_OK);
  ASSERT_EQ(CreateReportMessage(inbox.get(), "alpha", file.c_str(), nullptr, nullptr), S_OK);
  // `Open` uses the fake calls, so the dialog is built here instead, in the same members, and the
  // fixture's helpers and `TearDown` work on it as usual.
  state = std::make_unique<ReportsDialogState>(ExtensionReportsCalls(), false, session.get(),
                                               inbox.get(), MapiPtr<IMAPIFolder>{});
  window = CreateDialogParamA(instance_, kDefineReportsTemplate, nullptr, ReportsDialogProc,
                              reinterpret_cast<LPARAM>(state.get()));
  ASSERT_NE(window, nullptr);
  // The list sorts without regard to case: "alpha" is 0 and "Weekly" is 1, although in byte order
  // 'W' (87) comes before 'a' (97).
  Pick(1);
  EXPECT_EQ(Look(),
            "folder=on,checked personal=off list=[alpha,Weekly] selected=1 actions=NMDV "
            "title=\"Weekly title\" comments=\"Every Monday\"");

  const qv::ui::Match question{qv::ui::MatchField::kText, qv::ui::MatchKind::kSubstring,
                               "Are you sure you want to delete"};
  // The answer must be in place before the click, because the question is asked and answered while
  // the click is being handled.
  qv::ui::AnswerMessageBox(question, IDNO);
  Click(kDeleteButtonId);
  qv::ui::AnswerMessageBox(question, IDYES);
  Click(kDeleteButtonId);
  EXPECT_EQ(Look(),
            "folder=on,checked personal=off list=[alpha] selected=0 actions=NMDV title=\"\" "
            "comments=\"\"");
  std::vector<std::string> names;
  // Asks the folder itself, since the list box alone would not prove that the message was deleted.
  ASSERT_EQ(ListReportNames(inbox.get(), names), S_OK);
  EXPECT_EQ(names, Strings{"alpha"});

  // Gone from the folder behind the dialog's back: the list keeps it and says why.
  ASSERT_EQ(DeleteReportMessage(inbox.get(), "alpha"), S_OK);
  qv::ui::AnswerMessageBox(question, IDYES);
  Click(kDeleteButtonId);
  EXPECT_EQ(ListCount(window), 1);
  // Newlines and quotes appear escaped in the recorded text, hence the doubled backslashes.
  // "Weekly" is asked about twice, for the refusal and the deletion. 8004010F is MAPI_E_NOT_FOUND.
  EXPECT_EQ(MessageTexts(), (Strings{"Are you sure you want to delete:\\n\\\"Weekly\\\" ?",
                                     "Are you sure you want to delete:\\n\\\"Weekly\\\" ?",
                                     "Are you sure you want to delete:\\n\\\"alpha\\\" ?",
                                     "Unable to delete folder report. Error 8004010F returned."}));
}

// Compares the function pointers themselves, which also catches New and Modify being exchanged,
// something their identical types would let through. `readDescription` is not compared here; the
// test above exercises it through the titles and comments it shows.
TEST(ReportsDialogCalls, TheExtensionsCallsAreTheCataloguesOperations) {
  const ReportsDialogCalls& calls = ExtensionReportsCalls();
  EXPECT_EQ(calls.openPersonalFolder, &OpenPersonalReportsFolder);
  EXPECT_EQ(calls.listReportNames, &ListReportNames);
  EXPECT_EQ(calls.newReport, &NewReport);
  EXPECT_EQ(calls.modifyReport, &ModifyReport);
  EXPECT_EQ(calls.deleteReport, &DeleteReport);
  EXPECT_EQ(calls.viewReport, &ViewReport);
  EXPECT_EQ(calls.refillSubmenus, &RefillReportSubmenus);
}

}  // namespace
