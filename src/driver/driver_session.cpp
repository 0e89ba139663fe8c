/*
 * Logs the driver on to MAPI and off again. LogOnSession obtains the MAPI session, has
 * ReadProfileName search its status table for the profile name, and then opens the form manager
 * and address book, neither of which can fail the logon. Once MAPILogonEx has succeeded, a later
 * failure leaves the MAPI session held, so LogOffSession must still run.
 */
#include "driver/driver_session.h"

#include <windows.h>

#include "mapi/mapi_function_table.h"
#include "mapi/table_cursor.h"
#include "mapi/text_cut.h"

namespace {

// The column order fixes the indexes in ReadProfileName: lpProps[0] is the type, lpProps[1] the
// name.
const SizedSPropTagArray(2, kStatusColumns) = {2, {PR_RESOURCE_TYPE, PR_DISPLAY_NAME_A}};

ULONG_PTR ActiveWindow() { return reinterpret_cast<ULONG_PTR>(GetActiveWindow()); }

}  // namespace

HRESULT ReadProfileName(LPMAPISESSION session, char* profileName, ULONG profileCapacity) {
  MapiTableCursor cursor;
  if (!cursor.OpenStatusTable(session) ||
      !cursor.Prepare(reinterpret_cast<const SPropTagArray*>(&kStatusColumns), nullptr, nullptr)) {
    HRESULT hr = cursor.LastResult();
    return FAILED(hr) ? hr : MAPI_E_NOT_FOUND;
  }
  while (const SRow* row = cursor.NextRow()) {
    if (row->cValues < 2) continue;
    const SPropValue& type = row->lpProps[0];
    const SPropValue& name = row->lpProps[1];
    if (type.ulPropTag != PR_RESOURCE_TYPE || type.Value.l != static_cast<LONG>(MAPI_SUBSYSTEM))
      continue;
    // MAPI puts an error tag in place of a property the row lacks, so the tag is checked before
    // the string pointer is read.
    if (name.ulPropTag != PR_DISPLAY_NAME_A || !name.Value.lpszA) continue;
    CopyTextCut(profileName, name.Value.lpszA, profileCapacity);
    return S_OK;
  }
  // A failed fetch is the table's failure; a table read to its end has no such row.
  HRESULT hr = cursor.LastResult();
  return FAILED(hr) ? hr : MAPI_E_NOT_FOUND;
}

HRESULT LogOnSession(DriverSession& session, char* profileName, ULONG profileCapacity,
                     const char* password, LONG silent) {
  session.silent = silent;
  if (password && !*password) password = nullptr;
  // MAPI is given the caller's buffer, which always holds a text (empty when no profile is named).
  ULONG flags = silent ? kSilentLogonFlags : (kSilentLogonFlags | kLogonUiFlag);
  HRESULT hr = Mapi().MAPILogonEx(ActiveWindow(), profileName, const_cast<LPSTR>(password), flags,
                                  session.session.put());
  if (FAILED(hr)) return hr;

  hr = ReadProfileName(session.session.get(), profileName, profileCapacity);
  if (hr == MAPI_E_NOT_FOUND) return MAPI_E_LOGON_FAILED;
  if (FAILED(hr)) return hr;

  session.formManagerResult =
      Mapi().MAPIOpenFormMgr(session.session.get(), session.formManager.put());
  if (FAILED(session.formManagerResult)) session.formManager.reset();
  if (FAILED(session.session->OpenAddressBook(ActiveWindow(), nullptr, silent ? AB_NO_DIALOG : 0,
                                              session.addressBook.put())))
    session.addressBook.reset();
  // Still the success code of ReadProfileName: the two optional opens do not store their results
  // in `hr`.
  return hr;
}

void LogOffSession(DriverSession& session) {
  if (session.session) {
    (void)session.session->Logoff(0, 0, 0);
    session.session.reset();
  }
  // Outside the test above, so a session that never logged on, or was already logged off, is also
  // brought back to its empty state.
  session.formManager.reset();
  session.formManagerResult = S_OK;
  session.addressBook.reset();
}
