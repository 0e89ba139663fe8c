// The extension objects as the client sees them: the interfaces each answers in each context,
// exact reference counts, sub-objects that outlive their extension object, and Install's version
// and context checks.
#include <gtest/gtest.h>

#include "extension/shell/extension_objects.h"
#include "extension/shell/extension_state.h"
#include "extension/shell/report_commands.h"
#include "host/callback_faults.h"
#include "host/client_callback.h"

namespace {

using qv::mailclient::ClientCallback;

// The client's callback, but answering `version` as its build version.
class VersionCallback final : public IExchExtCallback {
 public:
  // The version is fixed when the object is made, so a test of several versions makes one callback
  // for each.
  explicit VersionCallback(ULONG version) : version_(version) {}
  // An interface answered here belongs to client_, so a GetVersion called through it would not
  // give version_.
  MAPIMETHOD(QueryInterface)(REFIID riid, void** ppvObj) override {
    return client_.QueryInterface(riid, ppvObj);
  }
  // The object lives on the test's stack and client_ inside it, so references must never delete
  // it. The constant 1 keeps no count, and these answers say nothing about leaks.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // The second argument, which picks the version asked for, is ignored: every question gets
  // version_.
  MAPIMETHOD(GetVersion)(ULONG* lpulVersion, ULONG) override {
    *lpulVersion = version_;
    return S_OK;
  }
  MAPIMETHOD(GetWindow)(HWND* w) override { return client_.GetWindow(w); }
  MAPIMETHOD(GetMenu)(HMENU* m) override { return client_.GetMenu(m); }
  MAPIMETHOD(GetToolbar)(ULONG id, HWND* w) override { return client_.GetToolbar(id, w); }
  MAPIMETHOD(GetSession)(LPMAPISESSION* s, LPADRBOOK* a) override {
    return client_.GetSession(s, a);
  }
  MAPIMETHOD(GetObject)(LPMDB* s, LPMAPIPROP* o) override { return client_.GetObject(s, o); }
  MAPIMETHOD(GetSelectionCount)(ULONG* c) override { return client_.GetSelectionCount(c); }
  MAPIMETHOD(GetSelectionItem)
  (ULONG i, ULONG* cb, LPENTRYID* id, ULONG* type, LPSTR cls, ULONG cch, ULONG* flags,
   ULONG f) override {
    return client_.GetSelectionItem(i, cb, id, type, cls, cch, flags, f);
  }
  MAPIMETHOD(GetMenuPos)(ULONG c, HMENU* m, ULONG* a, ULONG* b, ULONG f) override {
    return client_.GetMenuPos(c, m, a, b, f);
  }

 private:
  ULONG version_;
  ClientCallback client_;
};

// The count an object holds: one up and down again.
ULONG Count(IUnknown* object) {
  // The caller must hold a reference of its own. An object with one reference then goes 1, 2, 1
  // and the answer is 1; without it the Release would reach zero and destroy the object.
  object->AddRef();
  return object->Release();
}

// Each row gets a fresh extension object, asks it for one interface and then gives back every
// reference, so a leak or an extra release shows in the counts of that row.
TEST(ExtensionObjects, AnswerTheirInterfacesByContext) {
  enum Answer { kSelf, kCommands, kUserEvents, kPropertySheets, kNone };
  struct Case {
    ULONG context;  // 0: not installed
    const IID* iid;
    Answer answer;
  } cases[] = {
      {0, &IID_IUnknown, kSelf},
      {0, &IID_IExchExt, kSelf},
      {0, &IID_IExchExtCommands, kCommands},
      {0, &IID_IExchExtUserEvents, kUserEvents},
      {0, &IID_IExchExtPropertySheets, kNone},
      {0, &IID_IExchExtCallback, kNone},
      {0, &IID_IMAPIFolder, kNone},
      {EECONTEXT_VIEWER, &IID_IExchExtCommands, kCommands},
      {EECONTEXT_VIEWER, &IID_IExchExtUserEvents, kUserEvents},
      {EECONTEXT_VIEWER, &IID_IExchExtPropertySheets, kNone},
      {EECONTEXT_PROPERTYSHEETS, &IID_IExchExtPropertySheets, kPropertySheets},
      {EECONTEXT_PROPERTYSHEETS, &IID_IExchExtCommands, kCommands},
      {EECONTEXT_SESSION, &IID_IExchExtPropertySheets, kNone},
  };
  ClientCallback callback;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "context " << c.context << " answer " << c.answer);
    ReportExtension* extension = ReportExtension::Create();
    ASSERT_NE(extension, nullptr);
    // The result is not checked on purpose of the table: Install answers S_FALSE for the session
    // context, and that row still asks what a refused object offers.
    if (c.context != 0) extension->Install(&callback, c.context, 0);
    // A pointer that is not null shows that a refused QueryInterface writes null itself, as COM
    // requires, and does not just leave the caller's variable alone.
    void* answered = reinterpret_cast<void*>(1);
    HRESULT hr = extension->QueryInterface(*c.iid, &answered);
    if (c.answer == kNone) {
      EXPECT_EQ(hr, E_NOINTERFACE);
      EXPECT_EQ(answered, nullptr);
      EXPECT_EQ(Count(extension), 1u);
    } else {
      ASSERT_EQ(hr, S_OK);
      IUnknown* object = static_cast<IUnknown*>(answered);
      if (c.answer == kSelf) {
        EXPECT_EQ(object, static_cast<IUnknown*>(extension));
        // One reference is from Create and one from the answer, because here the answer is the
        // extension object itself.
        EXPECT_EQ(Count(extension), 2u);
      } else {
        // The extension object's reference and the one just answered.
        EXPECT_EQ(Count(object), 2u);
        // A sub-object counts its own references, so handing one out leaves the extension object's
        // count at 1.
        EXPECT_EQ(Count(extension), 1u);
      }
      if (c.answer == kCommands) {
        // The void pointer holds the interface's address, so the cast goes to the interface first
        // and only then down to the class. The context is the one given to Install, or 0 when
        // Install was not called.
        EXPECT_EQ(static_cast<ReportCommands*>(static_cast<IExchExtCommands*>(object))->context(),
                  c.context);
      }
      if (c.answer == kUserEvents) {
        EXPECT_EQ(
            static_cast<ReportUserEvents*>(static_cast<IExchExtUserEvents*>(object))->context(),
            c.context);
      }
      // Each sub-object answers IUnknown and its own interface with itself, nothing else.
      void* again = nullptr;
      EXPECT_EQ(object->QueryInterface(IID_IUnknown, &again), S_OK);
      EXPECT_EQ(again, answered);
      // Gives back the reference that the IUnknown question above added, so that the last Release
      // below counts only the answered one.
      object->Release();
      if (c.answer != kSelf) {
        void* other = reinterpret_cast<void*>(1);
        EXPECT_EQ(object->QueryInterface(IID_IExchExt, &other), E_NOINTERFACE);
        EXPECT_EQ(other, nullptr);
      }
      // What is left is the reference from Create for the extension object, or the extension
      // object's own reference for a sub-object.
      EXPECT_EQ(object->Release(), 1u);
    }
    EXPECT_EQ(extension->Release(), 0u);
  }
}

TEST(ExtensionObjects, ASubObjectTheClientHoldsOutlivesItsExtensionObject) {
  ClientCallback callback;
  ReportExtension* extension = ReportExtension::Create();
  ASSERT_EQ(extension->Install(&callback, EECONTEXT_VIEWER, 0), S_OK);
  LPEXCHEXTCOMMANDS commands = nullptr;
  LPEXCHEXTUSEREVENTS events = nullptr;
  ASSERT_EQ(extension->QueryInterface(IID_IExchExtCommands, reinterpret_cast<void**>(&commands)),
            S_OK);
  ASSERT_EQ(extension->QueryInterface(IID_IExchExtUserEvents, reinterpret_cast<void**>(&events)),
            S_OK);
  // Three references: the extension object's, the one QueryInterface gave the client, and this
  // one.
  EXPECT_EQ(commands->AddRef(), 3u);
  EXPECT_EQ(commands->Release(), 2u);
  EXPECT_EQ(extension->Release(), 0u);
  // The extension object gave its references back; the client's keep both objects usable.
  EXPECT_EQ(Count(commands), 1u);
  EXPECT_EQ(Count(events), 1u);
  UINT base = 1000;
  HMENU bar = CreateMenu();
  // Called when the extension object is already gone, so the commands may not reach back to it.
  // The base moves from 1000 to 1044: the commands take the 44 identifiers 1000 to 1043, and the
  // next extension would start at 1044.
  commands->InstallCommands(&callback, nullptr, bar, &base, nullptr, 0, 0);
  EXPECT_EQ(base, 1044u);
  EXPECT_EQ(ExtensionState().activeCommands, static_cast<ReportCommands*>(commands));
  char text[64];
  EXPECT_EQ(commands->QueryHelpText(1000, EECQHT_TOOLTIP, text, sizeof text), S_OK);
  EXPECT_EQ(commands->Release(), 0u);
  // The commands object is gone, and so is the process's pointer to it; selection tracking then
  // does nothing.
  EXPECT_EQ(ExtensionState().activeCommands, nullptr);
  events->OnObjectChange(&callback);
  EXPECT_EQ(events->Release(), 0u);
  DestroyMenu(bar);
}

TEST(ExtensionObjects, InstallTakesTheViewerAndPropertySheetsOfMajorVersion13) {
  // The values lie on both sides of major version 0x000D and at its ends. 0x010D0001 has 0x0D in
  // its low major byte only, so a check that looked at one byte would wrongly take it.
  const ULONG versions[] = {0x000D0000, 0x000D0001, 0x000D0FA1, 0x000DFFFF,
                            0x000E0000, 0x000C0FFF, 0x010D0001, 0};
  const ULONG contexts[] = {EECONTEXT_SESSION,  EECONTEXT_VIEWER,          EECONTEXT_REMOTEVIEWER,
                            EECONTEXT_ADDRBOOK, EECONTEXT_READNOTEMESSAGE, EECONTEXT_PROPERTYSHEETS,
                            EECONTEXT_TASK};
  for (ULONG version : versions) {
    VersionCallback callback(version);
    for (ULONG context : contexts) {
      ReportExtension* extension = ReportExtension::Create();
      // The whole high word must match and the low word is free: 0x000DFFFF gives 0x000D and is
      // taken, 0x010D0001 gives 0x010D and is refused.
      bool accepted = (version >> 16) == 0x000D &&
                      (context == EECONTEXT_VIEWER || context == EECONTEXT_PROPERTYSHEETS);
      EXPECT_EQ(extension->Install(&callback, context, EE_MODAL), accepted ? S_OK : S_FALSE)
          << std::hex << version << " in context " << std::dec << context;
      // The context is kept even when Install refuses.
      EXPECT_EQ(extension->context(), context);
      extension->Release();
    }
  }
}

TEST(ExtensionObjects, InstallRefusesWhenTheVersionCannotBeHad) {
  ClientCallback callback;
  // The failure is set through a free function and not on this callback object, so it has to be
  // reset before a later Install can succeed.
  qv::mailclient::FailCallbackMethod("GetVersion", 0, E_FAIL);
  ReportExtension* extension = ReportExtension::Create();
  // The callback's E_FAIL is not passed on: the client sees the same S_FALSE as for a version that
  // is not taken.
  EXPECT_EQ(extension->Install(&callback, EECONTEXT_VIEWER, 0), S_FALSE);
  extension->Release();
  qv::mailclient::ResetCallbackFaults();
  extension = ReportExtension::Create();
  // The same callback and context now succeed, which shows that the failed GetVersion alone caused
  // the refusal.
  EXPECT_EQ(extension->Install(&callback, EECONTEXT_VIEWER, 0), S_OK);
  extension->Release();
}

TEST(ExtensionObjects, PropertySheetsOfferOnePageToFoldersAndStoresOnly) {
  ClientCallback callback;
  ReportExtension* extension = ReportExtension::Create();
  // Without this context the question for the property sheets below would end in E_NOINTERFACE, as
  // the first test shows.
  extension->Install(&callback, EECONTEXT_PROPERTYSHEETS, EE_MODAL);
  LPEXCHEXTPROPERTYSHEETS sheets = nullptr;
  ASSERT_EQ(
      extension->QueryInterface(IID_IExchExtPropertySheets, reinterpret_cast<void**>(&sheets)),
      S_OK);
  EXPECT_EQ(sheets->GetMaxPageCount(EEPS_MESSAGE), 0u);
  EXPECT_EQ(sheets->GetMaxPageCount(EEPS_FOLDER), 1u);
  EXPECT_EQ(sheets->GetMaxPageCount(EEPS_STORE), 1u);
  EXPECT_EQ(sheets->GetMaxPageCount(EEPS_TOOLSOPTIONS), 0u);
  EXPECT_EQ(sheets->Release(), 1u);
  EXPECT_EQ(extension->Release(), 0u);
}

}  // namespace
