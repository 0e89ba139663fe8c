/*
 * Adds one "Reports" page to a property sheet of the mail client. GetReportsPages asks the
 * callback for the session and the sheet's object, lets SheetFolder turn that object into a
 * folder, and stores a new dialog state in the page's lParam for ReportsPageProc to work with. A
 * missing session or object is told in a message box, while an object without a folder is passed
 * over silently. FreeReportsPages must run on the same array later, as it deletes that state.
 */
#include "extension/shell/reports_property_page.h"

#include <commctrl.h>
#include <mapi/mapi_functions.h>
#include <mapi/mapi_guids.h>

#include <string>

#include "extension/catalogue/personal_reports.h"
#include "extension/catalogue/report_dialog_resources.h"
#include "extension/catalogue/reports_dialog.h"
#include "extension/shell/extension_messages.h"
#include "extension/shell/extension_state.h"

namespace {

void ShowCallbackError(LPEXCHEXTCALLBACK callback, const char* text, HRESULT hr) {
  // Stays null when GetWindow does not set it, which gives the message box no owner.
  HWND owner = nullptr;
  callback->GetWindow(&owner);
  ShowExtensionMessage(owner, std::string(text) + "\nError: " + HresultText(hr), MB_ICONHAND);
}

// The folder whose reports the page lists, from the object whose sheet is open: a folder's own
// page lists that folder, a store's page the top folder of its message tree.  Any other object
// (a message) gets no page.
HRESULT SheetFolder(LPMAPIPROP object, MapiPtr<IMAPIFolder>& folder) {
  MapiPtr<IMsgStore> store;
  if (SUCCEEDED(object->QueryInterface(IID_IMsgStore, reinterpret_cast<void**>(store.put())))) {
    LPSPropValue top = nullptr;
    if (HRESULT hr = HrGetOneProp(store.get(), PR_IPM_SUBTREE_ENTRYID, &top); FAILED(hr)) {
      return hr;
    }
    // HrGetOneProp allocates the property; the holder frees it on return, after OpenEntry has read
    // the entry id out of it.
    MapiBuffer<SPropValue, LinkedMapiFree> topHolder(top);
    ULONG type = 0;
    return store->OpenEntry(top->Value.bin.cb, reinterpret_cast<LPENTRYID>(top->Value.bin.lpb),
                            nullptr, MAPI_BEST_ACCESS, &type,
                            reinterpret_cast<LPUNKNOWN*>(folder.put()));
  }
  return object->QueryInterface(IID_IMAPIFolder, reinterpret_cast<void**>(folder.put()));
}

}  // namespace

HRESULT GetReportsPages(LPEXCHEXTCALLBACK callback, LPPROPSHEETPAGEA pages, ULONG* count) {
  if (count == nullptr) return S_OK;
  *count = 0;
  if (callback == nullptr || pages == nullptr) return S_OK;

  MapiPtr<IMAPISession> session;
  HRESULT hr = callback->GetSession(session.put(), nullptr);
  if (FAILED(hr) || !session) {
    // A call that succeeds without a session also comes here, and the text then ends in "Error:
    // 00000000".
    ShowCallbackError(callback, "Extension DLL can not get the Current Session Pointer", hr);
    return S_OK;
  }
  MapiPtr<IMsgStore> store;
  MapiPtr<IMAPIProp> object;
  hr = callback->GetObject(store.put(), object.put());
  if (FAILED(hr) || !object) {
    ShowCallbackError(callback, "Extension DLL can not get the folder object", hr);
    return S_OK;
  }
  MapiPtr<IMAPIFolder> folder;
  if (FAILED(SheetFolder(object.get(), folder)) || !folder) return S_OK;

  // No personal reports folder only turns that source off on the page.
  MapiPtr<IMAPIFolder> personal;
  if (FAILED(OpenPersonalReportsFolder(session.get(), personal))) personal.reset();
  auto* state = new ReportsDialogState(ExtensionReportsCalls(), true, session.get(), folder.get(),
                                       std::move(personal));

  PROPSHEETPAGEA& page = pages[0];
  page = PROPSHEETPAGEA{};
  page.dwSize = sizeof(PROPSHEETPAGEA);
  page.dwFlags = PSP_USETITLE;
  page.hInstance = ExtensionState().moduleInstance;
  page.pszTemplate = MAKEINTRESOURCEA(kReportsPageTemplateId);
  page.pszTitle = "Reports";
  page.pfnDlgProc = ReportsPageProc;
  // From here the page description is the only holder of the state; nothing between the allocation
  // and this line returns early.
  page.lParam = reinterpret_cast<LPARAM>(state);
  *count = 1;
  return S_OK;
}

void FreeReportsPages(LPPROPSHEETPAGEA pages, ULONG count) {
  for (ULONG i = 0; pages != nullptr && i < count; ++i) {
    // The array may hold pages of other procedures, whose lParam is not a ReportsDialogState.
    if (pages[i].pfnDlgProc != ReportsPageProc) continue;
    delete reinterpret_cast<ReportsDialogState*>(pages[i].lParam);
    pages[i].lParam = 0;
  }
}
