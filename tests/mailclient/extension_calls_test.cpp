// The calls a registered extension receives from the client: the recording extension is loaded
// through the registry (by ordinal and by name) and its log is compared with the expected calls
// for start-up, selection changes, a command, a property sheet and shut-down.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/callback_faults.h"
#include "host/client_callback.h"
#include "host/extension_host.h"
#include "host/viewer.h"
#include "mapi/qv_admin.h"
#include "qv/ui_script.h"
#include "temp_home.h"
#include "views/named_view_store.h"
#include "win/kernel.h"

namespace qv::mailclient {
namespace {

// Fixture that joins a test to the host through two files in a temporary directory: the test
// writes the registrations to one, the recording extension writes its calls to the other, and the
// environment names both. A test that compares the log must first let the host shut down, since
// the last lines are written then.
class ExtensionCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QV_REGISTRY", registry_.c_str(), 1);
    setenv("QV_RECORDING_LOG", log_.c_str(), 1);
    // A fault left over from another test would change the answers of the callback here, so the
    // faults are cleared on both sides of a test.
    ResetCallbackFaults();
  }
  void TearDown() override {
    ResetCallbackFaults();
    unsetenv("QV_REGISTRY");
    unsetenv("QV_RECORDING_LOG");
  }

  // Replaces the whole registry file, so one call has to carry all the values of a test. The text
  // goes in raw: callers supply the quotes and end each line with CR LF, which binary mode keeps
  // as written. The temporary stream closes at the end of the statement, so the file is complete
  // before the registrations are read.
  void Register(const std::string& values) {
    std::ofstream(registry_, std::ios::binary)
        << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\" << kExtensionsKey << "]\r\n"
        << values;
  }

  // Reads the log as it stands at the call. A log that was never written gives an empty list,
  // which then fails the comparison instead of stopping the test here.
  std::vector<std::string> Log() {
    std::vector<std::string> lines;
    std::ifstream file(log_);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  // The client's menu bar: File with its command 80, Tools with its command 135.
  static HMENU MakeMenuBar() {
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuA(file, MF_STRING, 79, "Open");
    AppendMenuA(file, MF_STRING, 80, "Properties");
    HMENU tools = CreatePopupMenu();
    AppendMenuA(tools, MF_STRING, 134, "Address Book...");
    AppendMenuA(tools, MF_STRING, 135, "Options...");
    // With MF_POPUP the id argument carries the submenu's handle. The bar owns both popups from
    // here on, so destroying the bar destroys them too. File is at position 0 and Tools at 1, the
    // position the log reports.
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "File");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(tools), "Tools");
    return bar;
  }

  // Must stay ahead of the two paths: members are initialised in the order of declaration, and
  // both paths are built from the directory.
  testing::TempDir dir_;
  std::string registry_ = dir_.file("registry.reg");
  std::string log_ = dir_.file("calls.log");
};

// Both registrations name the same library, one entry by ordinal and one by name, so the log holds
// a single attach and a single detach around the calls of two extensions.
TEST_F(ExtensionCalls, StartUpSelectionCommandSheetAndShutDownInOrder) {
  Register(
      "\"Recorder\"=\"4.0;QVRECEXT.DLL;1;01000111111100\"\r\n"
      "\"Refuser\"=\"4.0;QVRECEXT.DLL;RefusingEntryPoint\"\r\n");
  ExtensionRegistrations found = ReadExtensionRegistrations();
  ASSERT_EQ(found.registrations.size(), 2u);
  {
    // The inner scope ends the host's life before the log is compared; the lines for shut-down and
    // the detach come from leaving it.
    ExtensionHost host;
    host.Load(found.registrations);
    // The first problem is shown as the reason for a failure, but only if there is one, as
    // indexing an empty list is undefined.
    ASSERT_EQ(host.loaded(), 2u) << (host.problems().empty() ? "" : host.problems()[0]);

    // Start-up: the session context, then a viewer with its commands.
    ClientCallback session_callback;
    host.Open(EECONTEXT_SESSION, &session_callback, 0);
    HMENU bar = MakeMenuBar();
    ClientCallback viewer_callback;
    viewer_callback.SetWindow(nullptr, bar);
    ExtensionContext* viewer = host.Open(EECONTEXT_VIEWER, &viewer_callback, 0);
    // Two extensions are loaded but one is installed: the refuser answered S_FALSE to Install and
    // was released, so the recorder is at index 0.
    ASSERT_EQ(viewer->installed().size(), 1u);
    const InstalledExtension& recorder = viewer->installed()[0];
    ASSERT_NE(recorder.commands, nullptr);
    ASSERT_NE(recorder.user_events, nullptr);
    EXPECT_EQ(recorder.property_sheets, nullptr);
    // The first free command id, passed by address. The recorder takes one id and moves the base
    // on, from 1000 to 1001, so a later extension would start behind it.
    UINT base = 1000;
    // One toolbar whose last field is 7; the recorder logs the toolbar's id and this number as [1
    // next 7].
    TBENTRY toolbars[] = {{nullptr, EETBID_STANDARD, 0, 7}};
    // S_FALSE does not mean that nothing was installed: the base has moved and the menu has a new
    // item, as the next checks show.
    EXPECT_EQ(
        recorder.commands->InstallCommands(&viewer_callback, nullptr, bar, &base, toolbars, 1, 0),
        S_FALSE);
    EXPECT_EQ(base, 1001u);
    // The recorder puts its item in front of Options: the ids 134, 135 become 134, 1000, 135, so
    // 1000 is at position 1 and 135 moves to 2.
    HMENU tools = GetSubMenu(bar, 1);
    EXPECT_EQ(GetMenuItemID(tools, 1), 1000u);
    EXPECT_EQ(GetMenuItemID(tools, 2), 135u);

    // Selection changes: a folder, then a message.
    viewer_callback.SetSelection({{{0x01, 0xAB}, MAPI_FOLDER, "", 0}});
    // The extension reads the selection back through the callback during the call, so the
    // selection has to be set before the notification. The folder is logged as type 3 with the id
    // 01AB.
    recorder.user_events->OnSelectionChange(&viewer_callback);
    recorder.user_events->OnObjectChange(&viewer_callback);
    // With two messages selected the count is 2, but the object change describes the first one
    // alone: id 05 with flags 1, not id 06 with flags 0.
    viewer_callback.SetSelection(
        {{{0x05}, MAPI_MESSAGE, "IPM.Note", 1}, {{0x06}, MAPI_MESSAGE, "IPM.Note", 0}});
    recorder.user_events->OnSelectionChange(&viewer_callback);
    recorder.user_events->OnObjectChange(&viewer_callback);

    // A command: the menu opens, then the extension's item is chosen and a client's one.
    recorder.commands->InitMenu(&viewer_callback);
    // S_OK means the extension carried the command out; S_FALSE for 135 leaves it to the client.
    EXPECT_EQ(recorder.commands->DoCommand(&viewer_callback, 1000), S_OK);
    EXPECT_EQ(recorder.commands->DoCommand(&viewer_callback, 135), S_FALSE);

    // A folder's property sheet.
    ClientCallback sheet_callback;  // without an object: the recorder adds no page
    // Opening a context makes a fresh extension object, A3 in the log, with EE_MODAL appearing as
    // flags=1. Unlike the viewer's object, this one offers the property sheet interface.
    ExtensionContext* sheet = host.Open(EECONTEXT_PROPERTYSHEETS, &sheet_callback, EE_MODAL);
    ASSERT_EQ(sheet->installed().size(), 1u);
    LPEXCHEXTPROPERTYSHEETS pages = sheet->installed()[0].property_sheets;
    ASSERT_NE(pages, nullptr);
    // The maximum is asked first because the caller provides the array. It is an upper bound: here
    // there is room for 1 page and GetPages fills 0.
    ULONG most = pages->GetMaxPageCount(EEPS_FOLDER);
    std::vector<PROPSHEETPAGEA> page_array(most);
    // Starts at a value GetPages would not return, so the 0 checked below must have been written
    // by the call.
    ULONG count = 99;
    EXPECT_EQ(pages->GetPages(&sheet_callback, EEPS_FOLDER, page_array.data(), &count), S_OK);
    EXPECT_EQ(count, 0u);
    // Pages are handed back with the count GetPages gave, even when that is 0, and before the
    // context that made them is closed.
    pages->FreePages(page_array.data(), EEPS_FOLDER, count);
    // Closing here puts "A3 freed" ahead of the viewer's and the session's objects, which live
    // until the host goes.
    host.Close(sheet);
    DestroyMenu(bar);
  }  // shut-down

  // A marks objects of the recorder and R those of the refuser, each numbered on its own in order
  // of creation. The whole list is compared, so an additional, absent or misplaced call fails the
  // test. At shut-down the contexts go in reverse order of opening: A2, then A1.
  const std::vector<std::string> expected = {
      "attach",
      // session context: the recorder stays, the refuser is released at once
      "A1 Install context=1 flags=0 version=000D0FA1 S_OK",
      "R1 Install context=1 flags=0 version=000D0FA1 S_FALSE",
      "R1 freed",
      // viewer
      "A2 Install context=2 flags=0 version=000D0FA1 S_OK",
      "R2 Install context=2 flags=0 version=000D0FA1 S_FALSE",
      "R2 freed",
      "A2 InstallCommands base=1000 toolbars=1 [1 next 7] tools at 1",
      "A2 OnSelectionChange count=1",
      "A2 OnObjectChange type=3 id=01AB class= flags=0",
      "A2 OnSelectionChange count=2",
      "A2 OnObjectChange type=5 id=05 class=IPM.Note flags=1",
      "A2 InitMenu",
      "A2 DoCommand 1000 S_OK",
      "A2 DoCommand 135 S_FALSE",
      // property sheet, closed before shut-down
      "A3 Install context=12 flags=1 version=000D0FA1 S_OK",
      "R3 Install context=12 flags=1 version=000D0FA1 S_FALSE",
      "R3 freed",
      "A3 GetMaxPageCount 2 -> 1",
      "A3 GetPages 2 object=no pages=0",
      "A3 FreePages 2 0",
      "A3 freed",
      // shut-down: the viewer's objects, then the session's, then the library
      "A2 freed",
      "A1 freed",
      "detach",
  };
  EXPECT_EQ(Log(), expected);
}

// A failing GetVersion makes the recorder answer S_FALSE to Install, and the host drops that
// object but keeps the extension loaded. The next context therefore gets a new object, A2, which
// installs normally.
TEST_F(ExtensionCalls, FailingVersionMakesTheExtensionRefuseItsContext) {
  Register("\"Recorder\"=\"4.0;QVRECEXT.DLL;ExchEntryPoint\"\r\n");
  ExtensionHost host;
  host.Load(ReadExtensionRegistrations().registrations);
  ASSERT_EQ(host.loaded(), 1u);
  // The failure covers the first GetVersion call and no more, which is why the first Open below
  // yields nothing and the second yields one extension.
  FailCallbackMethod("GetVersion", 1, MAPI_E_CALL_FAILED);
  ClientCallback callback;
  EXPECT_TRUE(host.Open(EECONTEXT_VIEWER, &callback, 0)->installed().empty());
  EXPECT_EQ(host.Open(EECONTEXT_VIEWER, &callback, 0)->installed().size(), 1u);
  // The host lives to the end of the test, so it is shut down by hand to get the last lines into
  // the log before reading it.
  host.Shutdown();
  const std::vector<std::string> expected = {
      "attach",   "A1 Install context=2 flags=0 version=failed 80004005 S_FALSE",
      "A1 freed", "A2 Install context=2 flags=0 version=000D0FA1 S_OK",
      "A2 freed", "detach",
  };
  EXPECT_EQ(Log(), expected);
}

// A registration that fails leaves one line of problem text, in the order of the registry, and
// does not keep those after it from loading: the recorder stands last and still loads.
TEST_F(ExtensionCalls, UnloadableLibrariesAndMissingEntriesAreToldAndLeftOut) {
  Register(
      "\"Missing\"=\"4.0;QVNOSUCHEXT.DLL;1\"\r\n"
      "\"No ordinal\"=\"4.0;QVRECEXT.DLL;9\"\r\n"
      "\"No name\"=\"4.0;QVRECEXT.DLL;NoSuchEntry\"\r\n"
      "\"Recorder\"=\"4.0;QVRECEXT.DLL;1\"\r\n");
  ExtensionHost host;
  host.Load(ReadExtensionRegistrations().registrations);
  EXPECT_EQ(host.loaded(), 1u);
  ASSERT_EQ(host.problems().size(), 3u);
  // A search from position 0 that must match at 0 is a test of the beginning, so any text after
  // the library's name is left open. The two messages below are compared whole.
  EXPECT_EQ(host.problems()[0].rfind("Missing: cannot load QVNOSUCHEXT.DLL", 0), 0u);
  EXPECT_EQ(host.problems()[1], "No ordinal: QVRECEXT.DLL has no entry 9");
  EXPECT_EQ(host.problems()[2], "No name: QVRECEXT.DLL has no entry NoSuchEntry");
  host.Shutdown();
  // GetModuleHandleA adds no reference of its own, so null shows that the library is gone,
  // including after the two registrations whose entry was not found in it.
  EXPECT_EQ(GetModuleHandleA("QVRECEXT.DLL"), nullptr);  // every load was freed again
}

// Each viewer has its own recorder object, A1 and A2. Both are offered the base 1000, because
// command ids count per viewer; calls are told apart by the window they come through.
TEST_F(ExtensionCalls, TwoViewersCarryTheirOwnCommandsSelectionAndMenus) {
  Register(
      "\"Recorder\"=\"4.0;QVRECEXT.DLL;1\"\r\n"
      "\"Refuser\"=\"4.0;QVRECEXT.DLL;2\"\r\n");
  {
    ExtensionHost host;
    host.Load(ReadExtensionRegistrations().registrations);
    ASSERT_EQ(host.loaded(), 2u);
    CurrentViews views;
    std::unique_ptr<Viewer> first = Viewer::Open(host, nullptr, views, "Inbox");
    std::unique_ptr<Viewer> second = Viewer::Open(host, nullptr, views, "Sent Items");
    ASSERT_TRUE(first && second);
    char class_name[64] = {};
    GetClassNameA(first->window(), class_name, sizeof class_name);
    EXPECT_STREQ(class_name, kViewerClass);
    // Both windows share the class, so this proves that one can be found by it, not which one.
    EXPECT_NE(FindWindowA(kViewerClass, nullptr), nullptr);
    EXPECT_EQ(first->next_command(), kFirstExtensionCommand + 1);
    for (Viewer* viewer : {first.get(), second.get()}) {
      // Position 3 is Tools on the viewer's own bar, unlike the smaller bar built by the fixture.
      // The extension's item stands at 2, just before Options.
      HMENU tools = GetSubMenu(viewer->menu(), 3);
      ASSERT_EQ(GetMenuItemCount(tools), 4);
      EXPECT_EQ(GetMenuItemID(tools, 2), kFirstExtensionCommand);
      EXPECT_EQ(GetMenuItemID(tools, 3), static_cast<UINT>(kCommandOptions));
    }

    // One Select leads to both notifications, selection then object, and they reach A1 only as the
    // second viewer's selection is untouched.
    first->Select(nullptr, nullptr, {{{0x07}, MAPI_STORE, "", 0}});
    SendMessageA(second->window(), WM_INITMENUPOPUP, 0, 0);
    // The window answers 0 once an extension has taken the command, and 1 when it was offered and
    // refused, as for the address book below.
    EXPECT_EQ(SendMessageA(second->window(), WM_COMMAND, kFirstExtensionCommand, 0), 0);
    // A command of the client that nobody carries out.
    EXPECT_EQ(SendMessageA(second->window(), WM_COMMAND, kCommandAddressBook, 0), 1);
    // The viewers are closed newest first, which fixes the order of the "freed" lines; the library
    // detaches after that, when the host leaves the scope.
    second.reset();
    first.reset();
  }
  const std::vector<std::string> expected = {
      "attach",
      "A1 Install context=2 flags=0 version=000D0FA1 S_OK",
      "R1 Install context=2 flags=0 version=000D0FA1 S_FALSE",
      "R1 freed",
      "A1 InstallCommands base=1000 toolbars=1 [1 next 4] tools at 2 button 4",
      "A2 Install context=2 flags=0 version=000D0FA1 S_OK",
      "R2 Install context=2 flags=0 version=000D0FA1 S_FALSE",
      "R2 freed",
      "A2 InstallCommands base=1000 toolbars=1 [1 next 4] tools at 2 button 4",
      "A1 OnSelectionChange count=1",
      "A1 OnObjectChange type=1 id=07 class= flags=0",
      "A2 InitMenu",
      "A2 DoCommand 1000 S_OK",
      "A2 DoCommand 134 S_FALSE",
      "A2 freed",
      "A1 freed",
      "detach",
  };
  EXPECT_EQ(Log(), expected);
}

// A highlighted menu item shows the status text an extension gives it, a toolbar button its
// tooltip; help on a command the extension does not take opens the client's own help file.
TEST_F(ExtensionCalls, HighlightedCommandsShowTheExtensionsTextsAndHelpFallsBackToTheClient) {
  Register("\"Recorder\"=\"4.0;QVRECEXT.DLL;1\"\r\n");
  // The transcript is shared beyond this test, so older help lines are dropped before the ones
  // made here are counted.
  qv::ui::ClearTranscript();
  {
    ExtensionHost host;
    host.Load(ReadExtensionRegistrations().registrations);
    CurrentViews views;
    std::unique_ptr<Viewer> viewer = Viewer::Open(host, nullptr, views, "Inbox");
    ASSERT_TRUE(viewer);
    HMENU tools = GetSubMenu(viewer->menu(), 3);
    // Packs WM_MENUSELECT as Windows does: item in the low word, flags in the high word, menu
    // handle in the other parameter. For a popup the item is its position, so 3 stands for Tools,
    // not for a command. Flags of 0xFFFF with no menu say that the menu closed.
    auto highlight = [&](UINT item, UINT flags, HMENU menu) {
      SendMessageA(viewer->window(), WM_MENUSELECT, (WPARAM{flags} << 16) | item,
                   reinterpret_cast<LPARAM>(menu));
      return viewer->status_text();
    };
    EXPECT_EQ(highlight(kFirstExtensionCommand, MF_STRING, tools), "Records a command");
    EXPECT_EQ(highlight(3, MF_POPUP, viewer->menu()), "");  // the Tools popup itself
    EXPECT_EQ(highlight(kFirstExtensionCommand, MF_STRING, tools), "Records a command");
    EXPECT_EQ(highlight(0, 0xFFFF, nullptr), "");  // the menu closed
    // The extension is asked about 135 and declines, so the text is empty. For the popup and the
    // closed menu it is not asked at all, which is why the log has three status queries for five
    // highlights.
    EXPECT_EQ(highlight(kCommandOptions, MF_STRING, tools), "");

    // Tooltips go by button index: button 4 maps to command 1000 and is logged with 2 as its last
    // number, where status text has 1. Button 0 maps to 79, which the extension declines.
    EXPECT_EQ(viewer->Tooltip(4), "Recorded");
    EXPECT_EQ(viewer->Tooltip(0), "");  // the client's Open button
    EXPECT_EQ(viewer->Tooltip(2), "");  // the separator: no one is asked
    EXPECT_EQ(viewer->Tooltip(9), "");  // past the last button

    // True means the extension gave the help itself; false means that the client's help file was
    // opened, with the command id as its context.
    EXPECT_TRUE(viewer->Help(kFirstExtensionCommand));
    EXPECT_FALSE(viewer->Help(kCommandOptions));
    // F1 asks help on the highlighted item, and on nothing once the menu closed.
    constexpr WPARAM kF1 = 0x70;
    highlight(kFirstExtensionCommand, MF_STRING, tools);
    // The key message carries no command, so the viewer goes by the last highlight. The second F1
    // adds no Help line because closing the menu cleared it.
    SendMessageA(viewer->window(), WM_KEYDOWN, kF1, 0);
    highlight(0, 0xFFFF, nullptr);
    SendMessageA(viewer->window(), WM_KEYDOWN, kF1, 0);
  }
  const std::vector<std::string> expected = {
      "attach",
      "A1 Install context=2 flags=0 version=000D0FA1 S_OK",
      "A1 InstallCommands base=1000 toolbars=1 [1 next 4] tools at 2 button 4",
      "A1 QueryHelpText 1000 1 S_OK",
      "A1 QueryHelpText 1000 1 S_OK",
      "A1 QueryHelpText 135 1 S_FALSE",
      "A1 QueryHelpText 1000 2 S_OK",
      "A1 QueryHelpText 79 2 S_FALSE",
      "A1 Help 1000 S_OK",
      "A1 Help 135 S_FALSE",
      "A1 QueryHelpText 1000 1 S_OK",
      "A1 Help 1000 S_OK",
      "A1 freed",
      "detach",
  };
  EXPECT_EQ(Log(), expected);
  // Only the help the extension did not take reached the client's help file.
  std::vector<std::string> help;
  for (const std::string& line : qv::ui::Transcript()) {
    if (line.rfind("help file=", 0) == 0) help.push_back(line);
  }
  EXPECT_EQ(help, std::vector<std::string>{"help file=\"QVCLIENT.HLP\" command=CONTEXT data=135"});
}

// Each sheet opens a context of its own inside the viewer's life: A2 and A3 come and go while A1
// stays until the viewer closes.
TEST_F(ExtensionCalls, PropertySheetsAskForPagesByKindAndFreeThemAtClose) {
  Register(
      "\"Recorder\"=\"4.0;QVRECEXT.DLL;1\"\r\n"
      "\"Refuser\"=\"4.0;QVRECEXT.DLL;2\"\r\n");
  ASSERT_EQ(QvCreateDemoProfile("Sheets"), S_OK);
  ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
  LPMAPISESSION session = nullptr;
  ASSERT_EQ(MAPILogonEx(0, const_cast<LPSTR>("Sheets"), nullptr,
                        MAPI_EXTENDED | MAPI_NO_MAIL | MAPI_NEW_SESSION, &session),
            S_OK);
  {
    // The store, viewer and host are confined to this scope so that they are released before the
    // session logs off and MAPI is uninitialised.
    MapiPtr<IMsgStore> store;
    ASSERT_EQ(OpenDefaultStore(session, store.put()), S_OK);
    ExtensionHost host;
    host.Load(ReadExtensionRegistrations().registrations);
    CurrentViews views;
    std::unique_ptr<Viewer> viewer = Viewer::Open(host, session, views, "Personal Folders");
    ASSERT_TRUE(viewer);
    // The recorder's page has no template: the sheet cannot show it.
    EXPECT_EQ(viewer->OpenPropertySheet(EEPS_STORE, store.get(), store.get(), "Properties"), -1);
    // For a message the recorder reports a maximum of 0 pages, so GetPages and FreePages are not
    // called. For the store it gives one page, which is freed although the sheet failed with -1.
    EXPECT_EQ(viewer->OpenPropertySheet(EEPS_MESSAGE, store.get(), store.get(), "Properties"), 0);
  }
  session->Logoff(0, 0, 0);
  session->Release();
  MAPIUninitialize();
  const std::vector<std::string> expected = {
      "attach",
      "A1 Install context=2 flags=0 version=000D0FA1 S_OK",
      "R1 Install context=2 flags=0 version=000D0FA1 S_FALSE",
      "R1 freed",
      "A1 InstallCommands base=1000 toolbars=1 [1 next 4] tools at 2 button 4",
      "A2 Install context=12 flags=1 version=000D0FA1 S_OK",
      "R2 Install context=12 flags=1 version=000D0FA1 S_FALSE",
      "R2 freed",
      "A2 GetMaxPageCount 3 -> 1",
      "A2 GetPages 3 object=yes pages=1",
      "A2 FreePages 3 1",
      "A2 freed",
      "A3 Install context=12 flags=1 version=000D0FA1 S_OK",
      "R3 Install context=12 flags=1 version=000D0FA1 S_FALSE",
      "R3 freed",
      "A3 GetMaxPageCount 1 -> 0",
      "A3 freed",
      "A1 freed",
      "detach",
  };
  EXPECT_EQ(Log(), expected);
}

}  // namespace
}  // namespace qv::mailclient
