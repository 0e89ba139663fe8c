// The commands in a viewer's menus as the client installs them, their texts and help, and
// selection tracking over a real store: the greying of "Define Reports...", the submenus, the
// profile name and the table location of the selected folder or store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extension/catalogue/personal_reports.h"
#include "extension/shell/extension_objects.h"
#include "extension/shell/extension_resources.h"
#include "extension/shell/extension_state.h"
#include "extension/shell/report_commands.h"
#include "extension/shell/report_submenus.h"
#include "host/callback_faults.h"
#include "host/client_callback.h"
#include "mapi/testing/store_fixture.h"
#include "qv/ui_script.h"

namespace {

using qv::mailclient::ClientCallback;
using qv::mailclient::SelectionItem;

// One menu entry in a form that compares by value, so that a test can check a whole menu, order
// included, with a single EXPECT_EQ on vectors.
struct Item {
  std::string label;  // "-" for a separator, "> NAME" for a submenu
  UINT id;            // 0 for a separator or submenu
  bool greyed;
  bool operator==(const Item&) const = default;
};

// Reads the menu by position, because separators and submenus have no command id to look them up
// by. Submenus are not descended into; a test passes their own handle to see their entries.
std::vector<Item> Items(HMENU menu) {
  std::vector<Item> items;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    char label[256] = {};
    GetMenuStringA(menu, static_cast<UINT>(i), label, sizeof label, MF_BYPOSITION);
    if (state & MF_SEPARATOR) {
      items.push_back({"-", 0, false});
    } else if (state & MF_POPUP) {
      // GetMenuItemID gives -1 for an entry that opens a submenu, so 0 is stored instead to keep
      // the expected lists simple.
      items.push_back({std::string("> ") + label, 0, (state & MF_GRAYED) != 0});
    } else {
      items.push_back({label, GetMenuItemID(menu, i), (state & MF_GRAYED) != 0});
    }
  }
  return items;
}

// Cuts each message box line before its buttons, so that tests compare caption and text alone. A
// line without that field is kept whole, since find then gives npos.
std::vector<std::string> MessageBoxes() {
  std::vector<std::string> boxes;
  for (const std::string& line : qv::ui::Transcript()) {
    if (line.rfind("messagebox ", 0) == 0) boxes.push_back(line.substr(0, line.find(" buttons=")));
  }
  return boxes;
}

// A report template as the catalogue keeps one: a hidden message in the folder's associated
// contents, of the template class, named by its display name.
void MakeTemplate(LPMAPIFOLDER folder, const std::string& name,
                  const char* messageClass = "IPM.QUORVEL.REPORT.TEMPLATE") {
  MapiPtr<IMessage> message;
  // A failed ASSERT here leaves this helper but not the calling test, which goes on and fails
  // later at its menu checks.
  ASSERT_EQ(folder->CreateMessage(nullptr, MAPI_ASSOCIATED, message.put()), S_OK);
  SPropValue props[2] = {};
  props[0].ulPropTag = PR_MESSAGE_CLASS_A;
  props[0].Value.lpszA = const_cast<LPSTR>(messageClass);
  props[1].ulPropTag = PR_DISPLAY_NAME_A;
  props[1].Value.lpszA = const_cast<LPSTR>(name.c_str());
  ASSERT_EQ(message->SetProps(2, props, nullptr), S_OK);
  // The new message reaches the folder's table with this save; without it the submenus would have
  // nothing to list.
  ASSERT_EQ(message->SaveChanges(0), S_OK);
}

// Plays the client's part around one extension object: it owns a small menu bar and a callback,
// puts a store object and a selection into the callback, then raises the events by which the
// extension reads them. A test calls Install first when it needs the menu commands; SetUp stops
// short of that so that a test can prepare folders or pass toolbars of its own.
class ViewerCommands : public testing_store::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    ExtensionStateData& state = ExtensionState();
    // The address of a member serves as a module handle that is unique to the fixture. It has to
    // be in place before the resources are registered under it.
    state.moduleInstance = reinterpret_cast<HINSTANCE>(&instanceTag_);
    RegisterExtensionResources(state.moduleInstance);
    state.templateMessageClass = "IPM.QUORVEL.REPORT.TEMPLATE";
    state.objectsErrorText = "Unable to get Exchange Objects.";
    state.messageCaption = "Quorvel Reports Client Extension";
    state.helpFilePath = "/opt/qv/lib/QVEXT.HLP";
    // The extension state outlives a single test, so what an earlier test selected is cleared
    // here; otherwise a leftover profile name or path could satisfy a later check.
    state.profileName.reset();
    state.currentFolderPath.reset();
    state.selectionIsStore = false;
    qv::mailclient::ResetCallbackFaults();

    // The client's menu bar: File with its command 80, Tools with its command 135.
    file_ = CreatePopupMenu();
    // Open here and Address Book below stand ahead of the commands that the extension inserts
    // before, so a group put at the very start of a menu would be noticed.
    AppendMenuA(file_, MF_STRING, 79, "Open");
    AppendMenuA(file_, MF_STRING, 80, "Properties");
    tools_ = CreatePopupMenu();
    AppendMenuA(tools_, MF_STRING, 134, "Address Book...");
    AppendMenuA(tools_, MF_STRING, 135, "Options...");
    AppendMenuA(bar_, MF_POPUP, reinterpret_cast<UINT_PTR>(file_), "File");
    AppendMenuA(bar_, MF_POPUP, reinterpret_cast<UINT_PTR>(tools_), "Tools");
    callback_.SetWindow(nullptr, bar_);
    callback_.SetSession(session.get(), nullptr);

    extension_ = ReportExtension::Create();
    // The context given here decides whether the commands object does anything later: with the
    // viewer context it installs its commands, with 0 or the property sheets it declines.
    ASSERT_EQ(extension_->Install(&callback_, EECONTEXT_VIEWER, 0), S_OK);
    ASSERT_EQ(extension_->QueryInterface(IID_IExchExtCommands, commands_.put_as<void>()), S_OK);
    ASSERT_EQ(extension_->QueryInterface(IID_IExchExtUserEvents, events_.put_as<void>()), S_OK);
  }
  void TearDown() override {
    qv::mailclient::ResetCallbackFaults();
    // The interface pointers are let go before the extension's own reference, and the callback
    // drops the store and session before the base fixture closes them.
    commands_.reset();
    events_.reset();
    if (extension_) extension_->Release();
    callback_.SetObject(nullptr, nullptr);
    callback_.SetSession(nullptr, nullptr);
    // Destroying the bar destroys the File and Tools menus attached to it, so they need no call of
    // their own.
    DestroyMenu(bar_);
    StoreFixture::TearDown();
  }

  // Expects the ids from 1000 to be claimed in one run: 4 fixed commands (1000 to 1003), 20 for
  // folder reports (1004 to 1023) and 20 for personal reports (1024 to 1043), which leaves the
  // base at 1044. The toolbars are taken by value, so a caller cannot see changes made to its
  // entries.
  void Install(std::vector<TBENTRY> toolbars = {}) {
    UINT base = 1000;
    EXPECT_EQ(commands_->InstallCommands(&callback_, nullptr, bar_, &base, toolbars.data(),
                                         static_cast<UINT>(toolbars.size()), 0),
              S_FALSE);
    EXPECT_EQ(base, 1044u);
  }
  // Reaches past the interface to the concrete object for its submenu handles and id ranges. The
  // reference is good while commands_ holds the object.
  ReportCommands& Commands() { return *static_cast<ReportCommands*>(commands_.get()); }

  // Selects the folder (or with `asStore` its store) as the client does.
  void SelectFolder(LPMAPIFOLDER folder) {
    std::vector<BYTE> id;
    ASSERT_EQ(ReadEntryId(folder, id), S_OK);
    // Object and selection are set before the events are raised, since the handlers are given
    // nothing but the callback to read them from.
    callback_.SetObject(store.get(), folder);
    callback_.SetSelection({{id, MAPI_FOLDER, "", 0}});
    events_->OnSelectionChange(&callback_);
    events_->OnObjectChange(&callback_);
  }
  void SelectStore() {
    std::vector<BYTE> id;
    ASSERT_EQ(ReadEntryId(store.get(), id), S_OK);
    // The store is passed both as the store and as the selected object, which together with the
    // MAPI_STORE type marks a selected store.
    callback_.SetObject(store.get(), store.get());
    callback_.SetSelection({{id, MAPI_STORE, "", 0}});
    events_->OnObjectChange(&callback_);
  }
  void SelectMessage(LPMAPIFOLDER folder) {
    callback_.SetObject(store.get(), folder);
    // The entry id is two arbitrary bytes that were not read from a message, so this helper suits
    // checks that depend on the kind of selection and not on opening the message.
    callback_.SetSelection({{{0x01, 0x02}, MAPI_MESSAGE, "IPM.Note", 0}});
    events_->OnObjectChange(&callback_);
  }
  // Needs Install first: for an id that is not in the menu GetMenuState returns a value with all
  // bits set, which would read as greyed.
  bool DefineReportsGreyed() { return (GetMenuState(file_, 1003, MF_BYCOMMAND) & MF_GRAYED) != 0; }

  char instanceTag_ = 0;
  HMENU bar_ = CreateMenu();
  HMENU file_ = nullptr;
  HMENU tools_ = nullptr;
  ClientCallback callback_;
  ReportExtension* extension_ = nullptr;
  MapiPtr<IExchExtCommands> commands_;
  MapiPtr<IExchExtUserEvents> events_;
};

TEST_F(ViewerCommands, InstallPutsBothGroupsBeforeTheClientsCommands) {
  Install();
  EXPECT_EQ(Items(tools_), (std::vector<Item>{{"Address Book...", 134, false},
                                              {"-", 0, false},
                                              {"Quorvel Reports Designer", 1000, false},
                                              {"Quorvel Reports Viewer", 1001, false},
                                              {"Quorvel Reports Scheduler", 1002, false},
                                              {"-", 0, false},
                                              {"Options...", 135, false}}));
  EXPECT_EQ(Items(file_), (std::vector<Item>{{"Open", 79, false},
                                             {"-", 0, false},
                                             {"> Personal Reports", 0, false},
                                             {"> Folder Reports", 0, false},
                                             {"Define Reports...", 1003, false},
                                             {"Properties", 80, false}}));
  // The submenus are the commands object's own, kept by handle.
  EXPECT_EQ(GetSubMenu(file_, 2), Commands().personalSubmenu());
  EXPECT_EQ(GetSubMenu(file_, 3), Commands().folderSubmenu());
  // The two ranges must adjoin without overlapping, because an id alone tells whether a command
  // means a folder report or a personal one.
  EXPECT_EQ(Commands().folderIds().first, 1004u);
  EXPECT_EQ(Commands().folderIds().last, 1023u);
  EXPECT_EQ(Commands().personalIds().first, 1024u);
  EXPECT_EQ(Commands().personalIds().last, 1043u);
  EXPECT_EQ(ExtensionState().activeCommands, &Commands());
}

TEST_F(ViewerCommands, OutsideTheViewerNothingIsInstalledOrCarriedOut) {
  // Not installed (context 0), and installed in a property sheet.
  for (ULONG context : {ULONG{0}, ULONG{EECONTEXT_PROPERTYSHEETS}}) {
    SCOPED_TRACE(context);
    // A second extension object is used beside the fixture's. The fixture's own was installed for
    // the viewer, but its InstallCommands is not called in this test, so the menus and the active
    // commands show the doings of this one alone.
    ReportExtension* other = ReportExtension::Create();
    if (context != 0) {
      ASSERT_EQ(other->Install(&callback_, context, EE_MODAL), S_OK);
    }
    MapiPtr<IExchExtCommands> commands;
    ASSERT_EQ(other->QueryInterface(IID_IExchExtCommands, commands.put_as<void>()), S_OK);
    UINT base = 1000;
    EXPECT_EQ(commands->InstallCommands(&callback_, nullptr, bar_, &base, nullptr, 0, 0), S_FALSE);
    // An unmoved base means that no ids were claimed, so the next extension could be given 1000
    // again.
    EXPECT_EQ(base, 1000u);
    EXPECT_EQ(GetMenuItemCount(tools_), 2);
    EXPECT_EQ(GetMenuItemCount(file_), 2);
    // S_FALSE tells the client that the command is not this extension's and is left to others.
    EXPECT_EQ(commands->DoCommand(&callback_, 1000), S_FALSE);
    char text[64];
    EXPECT_EQ(commands->QueryHelpText(1000, EECQHT_STATUS, text, sizeof text), S_FALSE);
    EXPECT_EQ(commands->Help(&callback_, 1000), S_FALSE);
    EXPECT_EQ(ExtensionState().activeCommands, nullptr);
    commands.reset();
    other->Release();
  }
}

TEST_F(ViewerCommands, StatusTextsTooltipsAndHelpContexts) {
  Install();
  struct Case {
    UINT id;
    ULONG kind;
    const char* text;  // null: S_FALSE
  } cases[] = {
      {1000, EECQHT_STATUS, "Starts Quorvel Reports Designer"},
      {1001, EECQHT_STATUS,
       "Open the attached report in the selected message with Quorvel Reports Viewer"},
      {1002, EECQHT_STATUS, "Starts Quorvel Reports Scheduler"},
      {1003, EECQHT_STATUS, "Define reports for the selected folder"},
      {1000, EECQHT_TOOLTIP, "Quorvel Report Designer"},
      {1001, EECQHT_TOOLTIP, "Quorvel Report Viewer"},
      {1002, EECQHT_TOOLTIP, nullptr},
      {1003, EECQHT_TOOLTIP, nullptr},
      {1004, EECQHT_STATUS, nullptr},
      {1043, EECQHT_STATUS, nullptr},
      {1044, EECQHT_STATUS, nullptr},
      {135, EECQHT_STATUS, nullptr},
      {1000, 0, nullptr},
  };
  for (const Case& c : cases) {
    // The buffer starts with a known word, so that a query answered with S_FALSE can be shown to
    // leave it untouched.
    char text[256] = "unchanged";
    EXPECT_EQ(commands_->QueryHelpText(c.id, c.kind, text, sizeof text), c.text ? S_OK : S_FALSE)
        << c.id << " kind " << c.kind;
    EXPECT_STREQ(text, c.text ? c.text : "unchanged");
  }
  // Six bytes hold five characters and the terminating null, so the tooltip is cut to "Quorv" and
  // the call still succeeds.
  char cut[6];
  EXPECT_EQ(commands_->QueryHelpText(1001, EECQHT_TOOLTIP, cut, sizeof cut), S_OK);
  EXPECT_STREQ(cut, "Quorv");

  const struct {
    UINT id;
    int context;  // 0: not the extension's
  } help[] = {{1000, 4102}, {1001, 4103}, {1002, 4104}, {1003, 4096}, {1004, 4100},
              {1023, 4100}, {1024, 4100}, {1043, 4100}, {1044, 0},    {135, 0}};
  // The list takes both ends of each report range (1004 and 1023, 1024 and 1043) and 1044, the
  // first id past them.
  for (const auto& h : help) {
    qv::ui::ClearTranscript();
    EXPECT_EQ(commands_->Help(&callback_, h.id), h.context ? S_OK : S_FALSE) << h.id;
    std::vector<std::string> lines = qv::ui::Transcript();
    std::string expected =
        "help file=\"/opt/qv/lib/QVEXT.HLP\" command=CONTEXT data=" + std::to_string(h.context);
    // Compares two truths: the help line must be there for the extension's ids and must be absent
    // for the others. An empty transcript counts as absent, and the size test keeps lines[0] from
    // being read then.
    EXPECT_EQ(!lines.empty() && lines[0] == expected, h.context != 0) << h.id;
  }
}

TEST_F(ViewerCommands, TheButtonsGoToTheLastStandardToolbarOnly) {
  HWND toolbar = CreateWindowExA(0, TOOLBARCLASSNAMEA, "", WS_POPUP, 0, 0, 100, 30, nullptr,
                                 nullptr, nullptr, nullptr);
  ASSERT_NE(toolbar, nullptr);
  // Two standard toolbars are offered, with bases 2 and 4, and another kind between them. Buttons
  // at 4 and 5, but none at 2 and 3, show that the last standard one was chosen; index 6 is the
  // first one past the pair.
  Install({{nullptr, EETBID_STANDARD, 0, 2}, {nullptr, 7, 0, 9}, {toolbar, EETBID_STANDARD, 0, 4}});
  TBBUTTON button;
  char description[256];
  const struct {
    UINT index;
    int command;  // 0: not the extension's button
    const char* description;
  } cases[] = {{4, 1000, "Tools - Quorvel Report Designer"},
               {5, 1001, "Tools - Quorvel Report Viewer"},
               {2, 0, nullptr},
               {3, 0, nullptr},
               {6, 0, nullptr}};
  for (const auto& c : cases) {
    button = TBBUTTON{};
    EXPECT_EQ(commands_->QueryButtonInfo(EETBID_STANDARD, c.index, &button, description,
                                         sizeof description, 0),
              c.command ? S_OK : S_FALSE)
        << c.index;
    // After S_FALSE the button and description hold nothing to check.
    if (!c.command) continue;
    EXPECT_EQ(button.idCommand, c.command);
    EXPECT_EQ(button.iBitmap, c.command - 1000);  // the toolbar's first and second images
    EXPECT_EQ(button.fsState, TBSTATE_ENABLED);
    EXPECT_EQ(button.fsStyle, TBSTYLE_BUTTON);
    EXPECT_EQ(button.dwData, 0u);
    // An iString of -1 gives the button no text of its own.
    EXPECT_EQ(button.iString, -1);
    EXPECT_STREQ(description, c.description);
  }
  DestroyWindow(toolbar);
}

TEST_F(ViewerCommands, AToolbarListWithoutTheStandardToolbarAddsNoButton) {
  std::vector<TBENTRY> toolbars = {{nullptr, 7, 0, 4}, {nullptr, 8, 0, 1}};
  UINT base = 1000;
  // Called directly rather than through Install, which works on a copy: the bases checked next
  // must be those of the entries the extension was given.
  commands_->InstallCommands(&callback_, nullptr, bar_, &base, toolbars.data(), 2, 0);
  EXPECT_EQ(toolbars[0].itbbBase, 4u);
  EXPECT_EQ(toolbars[1].itbbBase, 1u);
  TBBUTTON button{};
  char description[64];
  // The indexes run past base 4 and the two places after it, where the buttons would have gone had
  // this toolbar been taken.
  for (UINT index = 0; index < 8; ++index) {
    EXPECT_EQ(commands_->QueryButtonInfo(7, index, &button, description, sizeof description, 0),
              S_FALSE);
  }
}

TEST_F(ViewerCommands, TracksTheSelectedFolderStoreAndMessage) {
  Install();
  MapiPtr<IMAPIFolder> sales = MakeFolder(root.get(), "Sales");
  MapiPtr<IMAPIFolder> q3 = MakeFolder(sales.get(), "Q3");
  const ExtensionStateData& state = ExtensionState();

  SelectFolder(q3.get());
  EXPECT_EQ(state.profileName, std::optional<std::string>("Test"));
  // The location joins the store's name and the folder names with "@". The folder that holds Sales
  // adds no part of its own, and the store by itself gives just "Personal Folders".
  EXPECT_EQ(state.currentFolderPath, std::optional<std::string>("Personal Folders@Sales@Q3"));
  EXPECT_FALSE(state.selectionIsStore);
  EXPECT_FALSE(DefineReportsGreyed());
  EXPECT_EQ(Items(Commands().folderSubmenu()), (std::vector<Item>{{"None", 1004, true}}));

  SelectStore();
  EXPECT_EQ(state.currentFolderPath, std::optional<std::string>("Personal Folders"));
  EXPECT_TRUE(state.selectionIsStore);

  // A message greys "Define Reports..." and empties both submenus; the folder stays current.
  SelectFolder(sales.get());
  SelectMessage(sales.get());
  EXPECT_TRUE(DefineReportsGreyed());
  EXPECT_EQ(Items(Commands().folderSubmenu()), (std::vector<Item>{{"None", 1004, true}}));
  EXPECT_EQ(Items(Commands().personalSubmenu()), (std::vector<Item>{{"None", 1024, true}}));
  // The greyed "None" uses up the first id of its range, so the next free ones are 1005 and 1025,
  // not 1004 and 1024.
  EXPECT_EQ(Commands().folderIds().next, 1005u);
  EXPECT_EQ(Commands().personalIds().next, 1025u);
  EXPECT_EQ(state.currentFolderPath, std::optional<std::string>("Personal Folders@Sales"));

  SelectFolder(q3.get());
  EXPECT_FALSE(DefineReportsGreyed());
}

TEST_F(ViewerCommands, AFolderWithoutALocationIsNotReportedOn) {
  Install();
  MapiPtr<IMAPIFolder> sales = MakeFolder(root.get(), "Sales");
  // A folder with a location is selected first, so that a path left over from it would be caught
  // when the next selection should clear it.
  SelectFolder(sales.get());
  MapiPtr<IMAPIFolder> storeRoot;
  ULONG type = 0;
  // An entry id of length zero opens the root folder of the store, which is not a folder with a
  // location in the "@" form.
  ASSERT_EQ(
      store->OpenEntry(0, nullptr, nullptr, MAPI_BEST_ACCESS, &type, storeRoot.put_as<IUnknown>()),
      S_OK);
  SelectFolder(storeRoot.get());
  const ExtensionStateData& state = ExtensionState();
  EXPECT_FALSE(state.currentFolderPath);
  EXPECT_FALSE(state.selectionIsStore);

  qv::ui::ClearTranscript();
  // Takes ids from both report ranges. Each is answered S_OK, since the command is the extension's
  // even when it ends in a refusal, and each gives one message box.
  for (UINT id : {1004u, 1023u, 1024u}) EXPECT_EQ(commands_->DoCommand(&callback_, id), S_OK);
  const std::string refusal =
      "messagebox caption=\"Quorvel Reports Client Extension\" text=\"Cannot find the location "
      "of the selected folder.\"";
  EXPECT_EQ(MessageBoxes(), (std::vector<std::string>{refusal, refusal, refusal}));
}

TEST_F(ViewerCommands, ASessionThatCannotBeHadIsToldAndTheProfileReadLater) {
  Install();
  MapiPtr<IMAPIFolder> sales = MakeFolder(root.get(), "Sales");
  qv::mailclient::FailCallbackMethod("GetSession", 0, MAPI_E_CALL_FAILED);
  qv::ui::ClearTranscript();
  SelectFolder(sales.get());
  // SelectFolder raises two events, yet the user is told once. The number shown is
  // MAPI_E_CALL_FAILED, which has the value 80004005 in hexadecimal.
  EXPECT_EQ(MessageBoxes(), (std::vector<std::string>{
                                "messagebox caption=\"Quorvel Reports Client Extension\" "
                                "text=\"Unable to get Exchange Objects.\\nError: 80004005\""}));
  // The name stays unset after the failure, and that leaves it to be read at the next selection,
  // as the end of the test checks.
  EXPECT_FALSE(ExtensionState().profileName);
  // "Define Reports..." needs the session too.
  qv::ui::ClearTranscript();
  EXPECT_EQ(commands_->DoCommand(&callback_, 1003), S_OK);
  EXPECT_EQ(MessageBoxes().size(), 1u);

  qv::mailclient::ResetCallbackFaults();
  SelectFolder(sales.get());
  EXPECT_EQ(ExtensionState().profileName, std::optional<std::string>("Test"));
}

TEST_F(ViewerCommands, TheSchedulerShowsItsDialog) {
  Install();
  qv::ui::ClearTranscript();
  // The answer is given beforehand because the dialog opens inside DoCommand, where the test has
  // no chance to act.
  qv::ui::AnswerDialog({}, "ok");
  EXPECT_EQ(commands_->DoCommand(&callback_, 1002), S_OK);
  bool opened = false;
  for (const std::string& line : qv::ui::Transcript())
    opened = opened ||
             line.find("template=\"IDD_SCHEDULER_COMMERICAL\" event=open") != std::string::npos;
  EXPECT_TRUE(opened);
}

TEST_F(ViewerCommands, TheFolderSubmenuListsTheSelectedFoldersTemplates) {
  Install();
  struct Case {
    int templates;
    size_t items;
    const char* last;  // the last item's label
    UINT lastId;
  } cases[] = {
      {0, 1, "None", 1004}, {19, 19, "Report 19", 1004}, {20, 20, "More Reports...", 1023}};
  // The range has 20 ids, so 19 reports fit as they are and take 1004 to 1022; with 20 reports the
  // last entry is "More Reports..." on 1023. Ids follow the order of reading and not of display:
  // "Report 19" is made first and gets 1004, although it is shown last.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templates);
    MapiPtr<IMAPIFolder> folder =
        MakeFolder(root.get(), ("Folder " + std::to_string(c.templates)).c_str());
    // Read in the table's order (that of creation): a descending series, so sorting shows.
    for (int i = c.templates; i >= 1; --i)
      MakeTemplate(folder.get(), (i < 10 ? "Report 0" : "Report ") + std::to_string(i));
    // Neither another class nor a view of the same name is listed.
    MakeTemplate(folder.get(), "Report 01", "IPM.Microsoft.FolderDesign.NamedView");
    SelectFolder(folder.get());
    std::vector<Item> items = Items(Commands().folderSubmenu());
    // The size also shows that the message of another class was left out, since with 19 templates
    // it would make 20 entries. It is asserted because back() needs a list that is not empty.
    ASSERT_EQ(items.size(), c.items);
    EXPECT_EQ(items.back().label, c.last);
    EXPECT_EQ(items.back().id, c.lastId);
  }
  // The template class is matched without regard to case, and names that differ only in case are
  // both listed, the later read first.
  MapiPtr<IMAPIFolder> cased = MakeFolder(root.get(), "Cased");
  MakeTemplate(cased.get(), "monthly", "ipm.quorvel.report.template");
  MakeTemplate(cased.get(), "Monthly");
  SelectFolder(cased.get());
  EXPECT_EQ(Items(Commands().folderSubmenu()),
            (std::vector<Item>{{"Monthly", 1005, false}, {"monthly", 1004, false}}));
}

TEST_F(ViewerCommands, PersonalReportsFromInstallOnAndBothSubmenusRefilledOnRequest) {
  MapiPtr<IMAPIFolder> personal;
  // The personal templates are made before Install, which fills the personal submenu at once
  // without waiting for a selection.
  ASSERT_EQ(OpenPersonalReportsFolder(session.get(), personal), S_OK);
  ASSERT_TRUE(personal);
  MakeTemplate(personal.get(), "weekly");
  MakeTemplate(personal.get(), "Daily");
  Install();
  const std::vector<Item> both = {{"Daily", 1025, false}, {"weekly", 1024, false}};
  EXPECT_EQ(Items(Commands().personalSubmenu()), both);
  // The folder submenu has no entry at all before the first selection, not even the greyed "None".
  EXPECT_EQ(GetMenuItemCount(Commands().folderSubmenu()), 0);

  MapiPtr<IMAPIFolder> sales = MakeFolder(root.get(), "Sales");
  SelectMessage(sales.get());
  EXPECT_EQ(Items(Commands().personalSubmenu()), (std::vector<Item>{{"None", 1024, true}}));
  SelectFolder(sales.get());
  EXPECT_EQ(Items(Commands().personalSubmenu()), both);
  EXPECT_EQ(Items(Commands().folderSubmenu()), (std::vector<Item>{{"None", 1004, true}}));

  // A report made after the selection shows once the submenus are refilled from it.
  MakeTemplate(sales.get(), "Pipeline");
  MakeTemplate(personal.get(), "Annual");
  // Reads both folders again with no selection event in between. Numbering starts afresh, so
  // Pipeline takes 1004, which "None" held, and Annual, made last, gets 1026 while its name puts
  // it first.
  RefillReportSubmenus();
  EXPECT_EQ(Items(Commands().folderSubmenu()), (std::vector<Item>{{"Pipeline", 1004, false}}));
  EXPECT_EQ(Items(Commands().personalSubmenu()),
            (std::vector<Item>{
                {"Annual", 1026, false}, {"Daily", 1025, false}, {"weekly", 1024, false}}));
}

}  // namespace
