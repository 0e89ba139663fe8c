/*
 * Tests the Reports page against a stand-alone callback that plays the mail client over a
 * fixture's message store. SheetCallback hands out the session, store and object a test puts in
 * it, and GetReportsPages turns them into a page description. The tests then read that
 * description, the dialog state behind its lParam, the reference counts and the transcript of
 * message boxes and help calls. Pages in the fixture's array are released by TearDown, or earlier
 * where a test looks at what is left after the release.
 */
#include "extension/shell/reports_property_page.h"

#include <gtest/gtest.h>
#include <mapi/qv_fault.h>

#include <string>
#include <vector>

#include "extension/catalogue/report_dialog_fixture.h"
#include "extension/catalogue/reports_dialog.h"

namespace {

using report_dialogs_testing::DisplayName;
using report_dialogs_testing::ReportDialogFixture;
using Strings = std::vector<std::string>;

// The client's side of a property sheet: its session and the object whose sheet is open, each
// handed out with a reference for the caller, as the client does.
class SheetCallback final : public IExchExtCallback {
 public:
  // A failure code here is what GetSession returns; S_OK together with a null `session` gives the
  // other case, a call that succeeds but yields nothing.
  HRESULT sessionResult = S_OK;
  // The callback borrows these three pointers without a reference of its own, so the fixture has
  // to hold the objects for as long as a test uses them.
  LPMAPISESSION session = nullptr;
  LPMDB store = nullptr;
  LPMAPIPROP object = nullptr;

  MAPIMETHOD(QueryInterface)(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  // Counts without deleting, because the callback is a member of the fixture and not a heap
  // object.
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  MAPIMETHOD(GetVersion)(ULONG*, ULONG) override { return E_NOTIMPL; }
  // Succeeds with a null window, so error boxes raised through this callback have no owner.
  MAPIMETHOD(GetWindow)(HWND* window) override {
    *window = nullptr;
    return S_OK;
  }
  MAPIMETHOD(GetMenu)(HMENU*) override { return E_NOTIMPL; }
  MAPIMETHOD(GetToolbar)(ULONG, HWND*) override { return E_NOTIMPL; }
  MAPIMETHOD(GetSession)(LPMAPISESSION* out, LPADRBOOK* book) override {
    if (book) *book = nullptr;
    *out = nullptr;
    // The output is already null at this point, so a refused call leaves no old pointer with the
    // caller.
    if (FAILED(sessionResult)) return sessionResult;
    *out = HandOut(session);
    return S_OK;
  }
  MAPIMETHOD(GetObject)(LPMDB* outStore, LPMAPIPROP* outObject) override {
    *outStore = HandOut(store);
    *outObject = HandOut(object);
    return S_OK;
  }
  MAPIMETHOD(GetSelectionCount)(ULONG*) override { return E_NOTIMPL; }
  MAPIMETHOD(GetSelectionItem)
  (ULONG, ULONG*, LPENTRYID*, ULONG*, LPSTR, ULONG, ULONG*, ULONG) override { return E_NOTIMPL; }
  MAPIMETHOD(GetMenuPos)(ULONG, HMENU*, ULONG*, ULONG*, ULONG) override { return E_NOTIMPL; }

  // Starts at 1 for the fixture's own hold; a test that finds 1 afterwards knows that every
  // reference taken was given back.
  ULONG references = 1;

 private:
  template <class T>
  static T* HandOut(T* object) {
    // The caller releases what it receives, so the reference is added here; a null member passes
    // through as null, which is how a test plays a client without a session or object.
    if (object) object->AddRef();
    return object;
  }
};

// The Reports page over the fixture's store, with a folder "Inbox" and a message in it.
class ReportsPageTest : public ReportDialogFixture {
 protected:
  void SetUp() override {
    // The base set-up comes first because the store, its root folder and the session used below
    // belong to it.
    ReportDialogFixture::SetUp();
    inbox = MakeFolder(root.get(), "Inbox");
    ASSERT_EQ(inbox->CreateMessage(nullptr, 0, message.put()), S_OK);
    callback.session = session.get();
    callback.store = store.get();
  }
  void TearDown() override {
    // The page state holds references to the session and a folder, so it goes before the objects
    // of this class and those of the base fixture.
    FreeReportsPages(pages, count);
    message.reset();
    inbox.reset();
    ReportDialogFixture::TearDown();
  }

  // Returning FALSE leaves each message to the default dialog handling; the window that uses it is
  // only a parent for the page.
  static INT_PTR CALLBACK IgnoringProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

  const ReportsDialogState* PageState() const {
    // Null unless exactly one page was made, so a test can assert on the pointer before reading
    // through it.
    return count == 1 ? reinterpret_cast<const ReportsDialogState*>(pages[0].lParam) : nullptr;
  }

  SheetCallback callback;
  MapiPtr<IMAPIFolder> inbox;
  MapiPtr<IMessage> message;
  PROPSHEETPAGEA pages[1] = {};
  ULONG count = 7;
};

// A folder's page lists that folder, a store's page the top of its message tree, whatever the
// viewer selected last.
TEST_F(ReportsPageTest, ThePageListsTheFolderOfTheSheetsOwnObject) {
  const std::string top = DisplayName(root.get());
  // With an empty name the store rows could pass by comparing two empty strings.
  ASSERT_FALSE(top.empty());
  struct Case {
    const char* what;
    bool storeSheet;
    bool selectionIsStore;
    std::string folder;
  };
  const Case cases[] = {
      {"folder sheet after a store was selected", false, true, "Inbox"},
      {"folder sheet after a folder was selected", false, false, "Inbox"},
      {"store sheet after a folder was selected", true, false, top},
      {"store sheet after a store was selected", true, true, top},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both values are tried for each kind of sheet, so a page that followed the viewer's selection
    // would list the wrong folder in one of the rows.
    ExtensionState().selectionIsStore = c.selectionIsStore;
    callback.object = c.storeSheet ? static_cast<LPMAPIPROP>(store.get()) : inbox.get();
    ASSERT_EQ(GetReportsPages(&callback, pages, &count), S_OK);
    ASSERT_EQ(count, 1u);
    const ReportsDialogState* state = PageState();
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->PageMode());
    EXPECT_EQ(DisplayName(state->DataFolder()), c.folder);
    EXPECT_EQ(state->Session(), session.get());
    // The next row writes over the same array element, so the state it points to has to be
    // released first.
    FreeReportsPages(pages, count);
    count = 0;
  }
  EXPECT_TRUE(MessageTexts().empty());
}

// Compares with the literal 105 instead of the constant, so a change of the constant alone shows
// up here. The null icon, callback and parent count come from clearing the whole structure before
// the fields are set; leftovers of an earlier page would show in them.
TEST_F(ReportsPageTest, TheDescriptionNamesPage105WithItsTitleAndTheSharedProcedure) {
  callback.object = inbox.get();
  ASSERT_EQ(GetReportsPages(&callback, pages, &count), S_OK);
  ASSERT_EQ(count, 1u);
  const PROPSHEETPAGEA& page = pages[0];
  EXPECT_EQ(page.dwSize, sizeof(PROPSHEETPAGEA));
  EXPECT_EQ(page.dwFlags, PSP_USETITLE);
  EXPECT_EQ(page.hInstance, instance_);
  EXPECT_EQ(page.pszTemplate, MAKEINTRESOURCEA(105));
  EXPECT_STREQ(page.pszTitle, "Reports");
  EXPECT_EQ(page.hIcon, nullptr);
  EXPECT_EQ(page.pfnDlgProc, &ReportsPageProc);
  EXPECT_EQ(page.pfnCallback, nullptr);
  EXPECT_EQ(page.pcRefParent, nullptr);
}

// Each row makes one step on the way to the folder fail. The session and object steps give one
// error box with the code in hexadecimal, zero when the call itself succeeded; the steps inside
// SheetFolder give none. In every row the result is still S_OK and the count 0.
TEST_F(ReportsPageTest, NoPageWithoutASessionAFolderOrAStore) {
  struct Case {
    const char* what;
    HRESULT sessionResult;
    bool withSession;
    LPMAPIPROP object;
    Strings texts;
    const char* fault = nullptr;  // a store call that fails
  };
  const Case cases[] = {
      {"session refused",
       MAPI_E_CALL_FAILED,
       true,
       inbox.get(),
       {"Extension DLL can not get the Current Session Pointer\\nError: 80004005"}},
      {"no session",
       S_OK,
       false,
       inbox.get(),
       {"Extension DLL can not get the Current Session Pointer\\nError: 00000000"}},
      {"no object (the options sheet)",
       S_OK,
       true,
       nullptr,
       {"Extension DLL can not get the folder object\\nError: 00000000"}},
      {"a message's sheet", S_OK, true, message.get(), {}},
      {"the store's top folder is not found", S_OK, true, store.get(), {}, "IMsgStore::GetProps"},
      {"the store's top folder does not open", S_OK, true, store.get(), {}, "IMsgStore::OpenEntry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qv::ui::ClearTranscript();
    // Clears the fault of the row before, which would otherwise still act on the store calls of
    // this one.
    QvFaultReset();
    if (c.fault) {
      ASSERT_EQ(QvFaultFailCall(c.fault, 1, MAPI_E_NO_ACCESS, QV_FAULT_FROM), S_OK);
    }
    callback.sessionResult = c.sessionResult;
    callback.session = c.withSession ? session.get() : nullptr;
    callback.object = c.object;
    // A value the function cannot produce, so the 0 expected below must have been written by it.
    count = 7;
    EXPECT_EQ(GetReportsPages(&callback, pages, &count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(MessageTexts(), c.texts);
    for (const std::string& line : Lines("messagebox")) {
      EXPECT_NE(line.find("icon=HAND"), std::string::npos) << line;
    }
    EXPECT_EQ(callback.references, 1u);
  }
  // The last rows set a fault, and later tests use the store calls too.
  QvFaultReset();
}

// Each page holds its own references while its sheet is open and none after FreeReportsPages;
// the callback's references are given back at once.
TEST_F(ReportsPageTest, EachPageHoldsItsOwnReferencesUntilItsSheetCloses) {
  MapiPtr<IMAPIFolder> sent = MakeFolder(root.get(), "Sent");
  // The counts are taken after the folders exist and before any page does, so the later checks
  // compare differences and do not depend on how many references the fixture holds.
  const ULONG sessionRefs = References(session.get());
  const ULONG inboxRefs = References(inbox.get());
  const ULONG sentRefs = References(sent.get());

  callback.object = inbox.get();
  ASSERT_EQ(GetReportsPages(&callback, pages, &count), S_OK);
  PROPSHEETPAGEA other[1] = {};
  ULONG otherCount = 0;
  callback.object = sent.get();
  ASSERT_EQ(GetReportsPages(&callback, other, &otherCount), S_OK);
  ASSERT_EQ(count, 1u);
  ASSERT_EQ(otherCount, 1u);
  // The callback is back at its starting count while both pages are still open: only the session
  // and the folders are kept.
  EXPECT_EQ(callback.references, 1u);
  EXPECT_EQ(References(inbox.get()), inboxRefs + 1);
  EXPECT_EQ(References(sent.get()), sentRefs + 1);
  // Two open pages hold one session reference each, while each folder above gained just one.
  EXPECT_EQ(References(session.get()), sessionRefs + 2);
  EXPECT_EQ(DisplayName(reinterpret_cast<ReportsDialogState*>(other[0].lParam)->DataFolder()),
            "Sent");

  FreeReportsPages(other, otherCount);
  // Closing the second sheet gives back its folder and leaves the first page's reference to
  // "Inbox" in place.
  EXPECT_EQ(References(sent.get()), sentRefs);
  EXPECT_EQ(References(inbox.get()), inboxRefs + 1);
  FreeReportsPages(pages, count);
  count = 0;
  EXPECT_EQ(References(inbox.get()), inboxRefs);
  EXPECT_EQ(References(session.get()), sessionRefs);
}

// The page answers the sheet's notifications: help is the dialog's help at 4096 and answered
// with 1; it never refuses to be left or applied.
TEST_F(ReportsPageTest, HelpOpensContext4096AndIsAnsweredWithOne) {
  callback.object = inbox.get();
  ASSERT_EQ(GetReportsPages(&callback, pages, &count), S_OK);
  ASSERT_EQ(count, 1u);
  // A page is a child dialog: it needs a window to live in.
  HWND sheet = CreateDialogParamA(instance_, "IDD_DEFINE_REPORTS", nullptr, IgnoringProc, 0);
  ASSERT_NE(sheet, nullptr);
  // The last argument is the address of the page description, as a property sheet passes it to a
  // page's WM_INITDIALOG; the procedure gets to its state through the lParam inside.
  HWND page = CreateDialogParamA(instance_, pages[0].pszTemplate, sheet, pages[0].pfnDlgProc,
                                 reinterpret_cast<LPARAM>(&pages[0]));
  ASSERT_NE(page, nullptr);
  struct Case {
    UINT code;
    LONG_PTR result;
  };
  for (const Case& c :
       {Case{PSN_HELP, 1}, Case{PSN_SETACTIVE, 0}, Case{PSN_KILLACTIVE, 0}, Case{PSN_APPLY, 0}}) {
    PSHNOTIFY notify = {};
    notify.hdr.code = c.code;
    // The 42 matches no expected answer, so a procedure that leaves the message result alone is
    // caught even where 0 is expected.
    SetWindowLongPtrA(page, DWLP_MSGRESULT, 42);
    EXPECT_EQ(SendMessageA(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify)), c.result)
        << c.code;
    EXPECT_EQ(GetWindowLongPtrA(page, DWLP_MSGRESULT), c.result) << c.code;
  }
  // Destroying the parent also destroys the page, which is its child; the state behind lParam is
  // left for TearDown to release.
  DestroyWindow(sheet);
  EXPECT_EQ(Lines("help"), (Strings{"help file=\"/opt/qv/QVEXT.HLP\" command=CONTEXT data=4096"}));
}

// In a sheet: Help reaches the page, and OK closes the sheet.
TEST_F(ReportsPageTest, InASheetHelpReachesThePageAndOkCloses) {
  callback.object = inbox.get();
  ASSERT_EQ(GetReportsPages(&callback, pages, &count), S_OK);
  ASSERT_EQ(count, 1u);
  PROPSHEETHEADERA header = {};
  header.dwSize = sizeof header;
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_HASHELP;
  header.pszCaption = "Inbox Properties";
  header.nPages = 1;
  header.ppsp = pages;
  // The answers are queued beforehand because PropertySheetA does not return until the sheet is
  // closed. Button 9 is IDHELP.
  qv::ui::AnswerDialog(
      {qv::ui::MatchField::kCaption, qv::ui::MatchKind::kExact, "Inbox Properties"}, "click 9; ok");
  EXPECT_EQ(PropertySheetA(&header), 1);
  EXPECT_EQ(Lines("help"), (Strings{"help file=\"/opt/qv/QVEXT.HLP\" command=CONTEXT data=4096"}));
  EXPECT_EQ(Lines("page"), (Strings{"page window=\"Inbox Properties\" index=0 title=\"Reports\""}));
}

}  // namespace
