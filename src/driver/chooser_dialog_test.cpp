/*
 * Drives ChooseTable through scripted dialog sessions and checks the answer, the path and the
 * transcript of what the dialog did. The fixture loads a described profile, logs on to it and
 * registers the driver's strings, then tears this down in reverse dependency order. A test queues
 * its actions before the modal call, which returns only when the script has ended the dialog or
 * the dialog could not be shown. Events reduces the transcript to comparable lines, and many tests
 * expect Opening followed by their own lines. Some tests first add folders, inject a fault or
 * withdraw the dialog template.
 */
#include "driver/chooser_dialog.h"

#include <gtest/gtest.h>
#include <mapi/qv_admin.h>
#include <mapi/qv_fault.h>

#include <string>
#include <vector>

#include "driver/chooser_node.h"
#include "driver/driver_strings.h"
#include "mapi/linked_mapi_functions.h"
#include "mapi/mapi_function_table.h"
#include "mapi/object_helpers.h"
#include "qv/ui_script.h"

namespace {

using Lines = std::vector<std::string>;

// Scripts are matched to the dialog by this exact caption, and Events strips it from the
// transcript lines.
constexpr char kCaption[] = "Select a folder/address book";

// A profile of four stores (one that sorts before "Address Book") with folders two levels deep
// in "Personal Folders", and an address book with a sub-container and a distribution list.
// The fixture owns the session, the address book and the top folder of "Personal Folders".
class ChooserTest : public ::testing::Test {
 protected:
  // The names test the sorting: "Accounts" comes before "Address Book", and the lower-case "zeta
  // mail" comes last. "Ann" is a user and must not show up in the tree; only the list "Team" and
  // the container "Sales" do.
  static constexpr const char* kDescription = R"({
      "version": 1,
      "stores": [
        {"name": "Personal Folders", "default": true,
         "folders": [{"name": "Inbox", "folders": [{"name": "Projects"}]}, {"name": "Drafts"}]},
        {"name": "Archive"},
        {"name": "Accounts"},
        {"name": "zeta mail"}],
      "addressBook": {"containers": [
        {"name": "Global Address List",
         "entries": [
           {"type": "user", "id": "ann", "properties": {"PR_DISPLAY_NAME_A": "Ann"}},
           {"type": "list", "properties": {"PR_DISPLAY_NAME_A": "Team"}, "members": ["ann"]}],
         "containers": [{"name": "Sales"}]}]}
    })";

  // The function table is bound first, since the chooser and the helpers need MAPI bound.
  // GoogleTest runs TearDown even after a failed assertion here, so each step must leave a state
  // that TearDown can handle.
  void SetUp() override {
    SetMapiFunctions(LinkedMapiFunctions());
    QvFaultReset();
    ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
    // Set right after the call has succeeded, so TearDown balances MAPIInitialize even when a
    // later step fails.
    initialized_ = true;
    LPSTR error = nullptr;
    const HRESULT hr = QvLoadDescription(kDescription, "Fixture", nullptr, &error);
    // Takes ownership of the error text before the assertion, so the text is freed even when the
    // assertion leaves SetUp.
    MapiBuffer<char, BoundMapiFree> errorText(error);
    ASSERT_EQ(hr, S_OK) << (error ? error : "");
    char profile[] = "Fixture";
    ASSERT_EQ(MAPILogonEx(0, profile, nullptr, MAPI_EXTENDED | MAPI_NEW_SESSION | MAPI_NO_MAIL,
                          session.put()),
              S_OK);
    ASSERT_EQ(session->OpenAddressBook(0, nullptr, AB_NO_DIALOG, addressBook.put()), S_OK);
    ASSERT_EQ(OpenStoreByName(session.get(), "Personal Folders", TRUE, store, root), S_OK);
    ::unsetenv("QV_UI_SCRIPT");
    ::unsetenv("QV_UI_TRANSCRIPT");
    qv::ui::SetTerminalUse(qv::ui::TerminalUse::kNever);
    // Answers and transcript live outside the fixture. Without clearing, a script left unused by
    // another test could answer this one's dialog, and old lines would turn up in Events.
    qv::ui::ClearAnswers();
    qv::ui::ClearTranscript();
    instance_ = GetModuleHandleA(nullptr);
    ASSERT_TRUE(RegisterDriverStrings(instance_));
  }
  void TearDown() override {
    QvUnregisterResources(instance_);
    // An injected fault may still be active, as with QV_FAULT_FROM, and is lifted before the MAPI
    // objects are released.
    QvFaultReset();
    // The folder goes before its store, both go before the session logs off, and the session is
    // released before MAPIUninitialize ends MAPI.
    root.reset();
    store.reset();
    addressBook.reset();
    if (session) session->Logoff(0, 0, 0);
    session.reset();
    if (initialized_) MAPIUninitialize();
  }

  // Runs the chooser with the scripted `actions`; keeps the chosen path in path_.
  int Choose(const std::string& actions, LPADRBOOK book) {
    // The script has to be queued first, because ChooseTable does not return while the dialog is
    // open.
    qv::ui::AnswerDialog({qv::ui::MatchField::kCaption, qv::ui::MatchKind::kExact, kCaption},
                         actions);
    // A marker text: after a cancel the tests expect it unchanged, which shows that ChooseTable
    // wrote nothing to the buffer.
    std::snprintf(path_, sizeof path_, "untouched");
    return ChooseTable(instance_, nullptr, session.get(), book, "Fixture", path_, sizeof path_);
  }
  // Uses the fixture's address book; a test passes nullptr to the other overload to act as a
  // session without one.
  int Choose(const std::string& actions) { return Choose(actions, addressBook.get()); }

  // The transcript's lines of the dialog, its tree and path display, message boxes and beeps,
  // without the dialog's title.
  static Lines Events() {
    Lines lines;
    for (std::string line : qv::ui::Transcript()) {
      // The title appears under two keys, as a window and as a dialog, so both forms are removed
      // wherever they stand in a line.
      for (const std::string& title : {" window=\"" + std::string(kCaption) + "\"",
                                       " dialog=\"" + std::string(kCaption) + "\""}) {
        if (const size_t at = line.find(title); at != std::string::npos)
          line.erase(at, title.size());
      }
      // rfind with position 0 matches only at the start of the line, so a folder's name containing
      // such a word does not drop the line.
      if (line.rfind("cursor ", 0) == 0 || line.rfind("focus ", 0) == 0 ||
          line.rfind("enable ", 0) == 0)
        continue;
      // With control 1008 left out, the expected control lines are those of the tree, 1000, and
      // the path display, 1001.
      if (line.rfind("control id=1008", 0) == 0) continue;
      lines.push_back(line);
    }
    return lines;
  }

  // The lines that open the dialog: the profile, selected and shown as the path, then its
  // children in sorted order, before the dialog is shown.
  static Lines Opening() {
    // The order mirrors OnInitDialog. The root is selected before it is expanded, so the path
    // display is set first, and the children are added while the expansion is being announced, so
    // their lines come before the expand line.
    return {
        "control id=1000 add=\"Fixture\"",
        "control id=1000 selection=\"Fixture\"",
        "control id=1001 text=\"Fixture\"",
        "control id=1000 add=\"Accounts\" under=\"Fixture\"",
        "control id=1000 add=\"Address Book\" under=\"Fixture\"",
        "control id=1000 add=\"Archive\" under=\"Fixture\"",
        "control id=1000 add=\"Personal Folders\" under=\"Fixture\"",
        "control id=1000 add=\"zeta mail\" under=\"Fixture\"",
        "control id=1000 expand=\"Fixture\"",
        "dialog template=\"101\" event=open",
    };
  }
  // `first` is taken by value, so the caller's list stays as it was.
  static Lines Join(Lines first, const Lines& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
  }

  // A new subfolder of `parent`.
  static MapiPtr<IMAPIFolder> MakeFolder(LPMAPIFOLDER parent, const std::string& name) {
    MapiPtr<IMAPIFolder> folder;
    // An EXPECT, because GoogleTest's ASSERT macros return without a value and cannot be used in a
    // function that returns one. On failure the test goes on with a null folder.
    EXPECT_EQ(parent->CreateFolder(FOLDER_GENERIC, const_cast<LPSTR>(name.c_str()), nullptr,
                                   nullptr, 0, folder.put()),
              S_OK)
        << name;
    return folder;
  }

  MapiPtr<IMAPISession> session;
  MapiPtr<IAddrBook> addressBook;
  MapiPtr<IMsgStore> store;
  MapiPtr<IMAPIFolder> root;
  HINSTANCE instance_ = nullptr;
  // Holds 254 characters and the final null, which is the longest table path the chooser accepts,
  // so no accepted path is cut here.
  char path_[255] = "";
  bool initialized_ = false;
};

TEST_F(ChooserTest, StoresAndTheAddressBookAreSortedSiblingsAndAStoreGivesItsName) {
  // The store is selected without being expanded, so its line under the profile is enough to
  // choose it. The result=1 that ends the transcript is kChooserConfirmed.
  ASSERT_EQ(Choose("select 1000 \"Personal Folders\"; ok"), kChooserConfirmed);
  EXPECT_STREQ(path_, "Personal Folders");
  EXPECT_EQ(Events(),
            Join(Opening(), {
                                "action do=select id=1000 text=\"Personal Folders\" by=script",
                                "control id=1000 selection=\"Personal Folders\"",
                                "control id=1001 text=\"Personal Folders\"",
                                "action do=ok by=script",
                                "dialog event=end result=1",
                            }));
}

TEST_F(ChooserTest, AFolderTwoLevelsDownGivesStoreFolderAndSubfolder) {
  // Each expansion adds one level only, so "Inbox" must be expanded before "Projects" exists as an
  // item to select. The path joins the names from the store down with "@" and leaves the profile
  // out.
  ASSERT_EQ(
      Choose(
          "expand 1000 \"Personal Folders\"; expand 1000 \"Inbox\"; select 1000 \"Projects\"; ok"),
      kChooserConfirmed);
  EXPECT_STREQ(path_, "Personal Folders@Inbox@Projects");
  EXPECT_EQ(Events(),
            Join(Opening(), {
                                "action do=expand id=1000 text=\"Personal Folders\" by=script",
                                "control id=1000 add=\"Drafts\" under=\"Personal Folders\"",
                                "control id=1000 add=\"Inbox\" under=\"Personal Folders\"",
                                "control id=1000 expand=\"Personal Folders\"",
                                "action do=expand id=1000 text=\"Inbox\" by=script",
                                "control id=1000 add=\"Projects\" under=\"Inbox\"",
                                "control id=1000 expand=\"Inbox\"",
                                "action do=select id=1000 text=\"Projects\" by=script",
                                "control id=1000 selection=\"Projects\"",
                                "control id=1001 text=\"Personal Folders@Inbox@Projects\"",
                                "action do=ok by=script",
                                "dialog event=end result=1",
                            }));
}

// Expanding a folder without subfolders finds none: its expand button goes.
TEST_F(ChooserTest, AFolderWithoutSubfoldersLosesItsExpandButton) {
  // The first expansion reads the store, finds no folders and sets children=0. The second leaves
  // nothing but its action line, so no item is added late and the button is not reset again.
  ASSERT_EQ(Choose("expand 1000 \"Archive\"; expand 1000 \"Archive\"; cancel"), kChooserCancelled);
  EXPECT_STREQ(path_, "untouched");
  EXPECT_EQ(Events(), Join(Opening(), {
                                          "action do=expand id=1000 text=\"Archive\" by=script",
                                          "control id=1000 item=\"Archive\" children=0",
                                          "action do=expand id=1000 text=\"Archive\" by=script",
                                          "action do=cancel by=script",
                                          "dialog event=end result=2",
                                      }));
}

TEST_F(ChooserTest, ADistributionListUnderAContainerGivesAPathEndingInItsName) {
  ASSERT_EQ(Choose("expand 1000 \"Address Book\"; expand 1000 \"Global Address List\"; select 1000 "
                   "\"Team\"; ok"),
            kChooserConfirmed);
  EXPECT_STREQ(path_, "Address Book@Global Address List@Team");
  const Lines events = Events();
  // Skips the ten opening lines, so the comparison covers only what the script caused. "Ann" is
  // missing from the added items because a user is not a choice, while "Sales" and "Team" are
  // sorted together although one is a container and the other a list.
  const Lines tail(events.begin() + static_cast<long>(Opening().size()), events.end());
  EXPECT_EQ(tail, (Lines{
                      "action do=expand id=1000 text=\"Address Book\" by=script",
                      "control id=1000 add=\"Global Address List\" under=\"Address Book\"",
                      "control id=1000 expand=\"Address Book\"",
                      "action do=expand id=1000 text=\"Global Address List\" by=script",
                      "control id=1000 add=\"Sales\" under=\"Global Address List\"",
                      "control id=1000 add=\"Team\" under=\"Global Address List\"",
                      "control id=1000 expand=\"Global Address List\"",
                      "action do=select id=1000 text=\"Team\" by=script",
                      "control id=1000 selection=\"Team\"",
                      "control id=1001 text=\"Address Book@Global Address List@Team\"",
                      "action do=ok by=script",
                      "dialog event=end result=1",
                  }));
}

TEST_F(ChooserTest, WithoutAnAddressBookTheAddressBookNodeHasNoExpandButton) {
  // The node is listed even without an address book and can be chosen by its own name. Unlike
  // "Archive" above, it gets no children=0 line when expanded, because it had no button to lose.
  ASSERT_EQ(Choose("expand 1000 \"Address Book\"; select 1000 \"Address Book\"; ok", nullptr),
            kChooserConfirmed);
  EXPECT_STREQ(path_, "Address Book");
  EXPECT_EQ(Events(),
            Join(Opening(), {
                                "action do=expand id=1000 text=\"Address Book\" by=script",
                                "action do=select id=1000 text=\"Address Book\" by=script",
                                "control id=1000 selection=\"Address Book\"",
                                "control id=1001 text=\"Address Book\"",
                                "action do=ok by=script",
                                "dialog event=end result=1",
                            }));
}

TEST_F(ChooserTest, OkOnTheProfileBeepsWarnsAndStaysOpen) {
  // The script selects nothing, so OK acts on the root that OnInitDialog selected. The message box
  // has no scripted answer and closes with its default button, and the cancel that follows shows
  // that the dialog was still open.
  ASSERT_EQ(Choose("ok; cancel"), kChooserCancelled);
  EXPECT_STREQ(path_, "untouched");
  EXPECT_EQ(
      Events(),
      Join(Opening(), {
                          "action do=ok by=script",
                          "beep type=SIMPLE",
                          "messagebox caption=\"Warning\" text=\"Profile \\\"Fixture\\\" cannot be "
                          "reported !\" buttons=OK icon=INFORMATION default=IDOK answer=IDOK "
                          "by=default",
                          "action do=cancel by=script",
                          "dialog event=end result=2",
                      }));
}

// A store that does not open is still listed and can be chosen, but shows no children: there is
// no store to read them from.
TEST_F(ChooserTest, AStoreThatDoesNotOpenHasNoChildren) {
  // With QV_FAULT_FROM the fault covers the first call counted and those after it, so no store
  // opens for the chooser. It is set here, after SetUp has opened the fixture's own store.
  ASSERT_EQ(QvFaultFailCall("IMAPISession::OpenMsgStore", 1, MAPI_E_FAILONEPROVIDER, QV_FAULT_FROM),
            S_OK);
  ASSERT_EQ(Choose("expand 1000 \"Personal Folders\"; select 1000 \"Personal Folders\"; ok"),
            kChooserConfirmed);
  EXPECT_STREQ(path_, "Personal Folders");
  EXPECT_EQ(Events(),
            Join(Opening(), {
                                "action do=expand id=1000 text=\"Personal Folders\" by=script",
                                "action do=select id=1000 text=\"Personal Folders\" by=script",
                                "control id=1000 selection=\"Personal Folders\"",
                                "control id=1001 text=\"Personal Folders\"",
                                "action do=ok by=script",
                                "dialog event=end result=1",
                            }));
}

// Names that a table path cannot carry: OK is refused with the reason, and the dialog stays open.
TEST_F(ChooserTest, APathThatWouldNameAnotherTableIsRefused) {
  // One character over the limit of 79, the shortest name that is refused for its length.
  const std::string longName(kMaxComponentLength + 1, 'L');
  // With its digit each name has 71 characters, within the limit for one name. "Personal Folders@"
  // and three levels make 17 + 3 * 71 + 2 = 232 characters, which still fits in 254; the fourth
  // level brings the path to 304, so only the path's length is at fault.
  const std::string part(70, 'p');  // four levels of these pass the path's limit
  MakeFolder(root.get(), "Q1@Q2");
  MakeFolder(root.get(), longName);
  {
    MapiPtr<IMAPIFolder> level = MakeFolder(root.get(), part + "1");
    // The new folder is created from the old `level` before the assignment releases it, so each
    // parent lives just long enough to get its child.
    for (const char* suffix : {"2", "3", "4"}) level = MakeFolder(level.get(), part + suffix);
  }
  struct Case {
    std::string actions;  // after expanding the store
    std::string message;
  };
  // Quotes inside a message are written with a backslash in the transcript, so the expected texts
  // carry both characters.
  const Case kCases[] = {
      {"select 1000 \"Q1@Q2\"",
       "\\\"Q1@Q2\\\" cannot be reported: the name \\\"Q1@Q2\\\" holds \\\"@\\\", which separates "
       "the names of a "
       "table path."},
      {"select 1000 \"" + longName + "\"", "\\\"" + longName +
                                               "\\\" cannot be reported: the name \\\"" + longName +
                                               "\\\" is longer than 79 characters."},
      {"expand 1000 \"" + part + "1\"; expand 1000 \"" + part + "2\"; expand 1000 \"" + part +
           "3\"; select 1000 \"" + part + "4\"",
       "\\\"" + part + "4\\\" cannot be reported: its table path is longer than 254 characters."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.actions);
    // The cases share one fixture, so the lines of the case before are dropped first.
    qv::ui::ClearTranscript();
    ASSERT_EQ(Choose("expand 1000 \"Personal Folders\"; " + c.actions + "; ok; cancel"),
              kChooserCancelled);
    EXPECT_STREQ(path_, "untouched");
    const Lines events = Events();
    ASSERT_GE(events.size(), 5u);
    // The expansions before OK differ from case to case, so only the last five lines are compared:
    // the OK, the beep, the message, the cancel and the end.
    EXPECT_EQ(Lines(events.end() - 5, events.end()),
              (Lines{"action do=ok by=script", "beep type=SIMPLE",
                     "messagebox caption=\"Warning\" text=\"" + c.message +
                         "\" buttons=OK icon=INFORMATION default=IDOK answer=IDOK by=default",
                     "action do=cancel by=script", "dialog event=end result=2"}));
  }
}

// A node below a refused name is refused for that name too: its path would name something else.
TEST_F(ChooserTest, ARefusedNameRefusesEverythingBelowIt) {
  // Kept in a variable because "Below" is created inside it. The name "Below" is fine in itself,
  // and the message must name both the chosen node and the ancestor that causes the refusal.
  MapiPtr<IMAPIFolder> odd = MakeFolder(root.get(), "Q1@Q2");
  MakeFolder(odd.get(), "Below");
  ASSERT_EQ(Choose("expand 1000 \"Personal Folders\"; expand 1000 \"Q1@Q2\"; select 1000 "
                   "\"Below\"; ok; cancel"),
            kChooserCancelled);
  const Lines events = Events();
  ASSERT_GE(events.size(), 3u);
  // The message box is third from the end; the cancel action and the dialog's end follow it.
  EXPECT_EQ(events[events.size() - 3],
            "messagebox caption=\"Warning\" text=\"\\\"Below\\\" cannot be reported: the name "
            "\\\"Q1@Q2\\\" holds "
            "\\\"@\\\", which separates the names of a table path.\" buttons=OK icon=INFORMATION "
            "default=IDOK "
            "answer=IDOK by=default");
}

TEST_F(ChooserTest, WithoutItsTemplateTheChooserAnswersCancelled) {
  // Without template 101 DialogBoxParamA fails and returns something other than kChooserConfirmed.
  // No dialog opens, so the script is not used and the transcript stays empty.
  ASSERT_TRUE(QvWithdrawResource(nullptr, QV_RESOURCE_DIALOG, 101));
  EXPECT_EQ(Choose("select 1000 \"Personal Folders\"; ok"), kChooserCancelled);
  // Restored before the remaining checks, so later tests find the template again. The check above
  // is an EXPECT, so a failure there does not skip this line.
  QvRestoreResources();
  EXPECT_STREQ(path_, "untouched");
  EXPECT_EQ(Events(), Lines{});
}

TEST_F(ChooserTest, ThePathIsCutToTheCallersCapacity) {
  // Queues the script itself instead of calling Choose, which passes the fixture's full-size
  // buffer.
  qv::ui::AnswerDialog({qv::ui::MatchField::kCaption, qv::ui::MatchKind::kExact, kCaption},
                       "select 1000 \"Personal Folders\"; ok");
  // Six bytes hold five characters and the final null, so "Personal Folders" is cut to "Perso".
  // The cut does not change the answer, which is still kChooserConfirmed.
  char small[6] = "";
  ASSERT_EQ(ChooseTable(instance_, nullptr, session.get(), addressBook.get(), "Fixture", small,
                        sizeof small),
            kChooserConfirmed);
  EXPECT_STREQ(small, "Perso");
}

}  // namespace
