// DriverSession: one MAPI logon of the driver, and its logon, profile-name and logoff steps.
//
// The logon export creates the session, LogOnSession fills it, and the logoff export (or the
// logon export on failure) calls LogOffSession and frees it.  Every table opened with a session
// is closed before the session is logged off.  REQUIRES: MAPI is bound (mapi_binding.h).
#pragma once

#include <mapi/mapi.h>

#include "mapi/mapi_function_table.h"

struct DriverSession {
  MapiPtr<IMAPISession> session;      // the MAPI session, or empty before logon
  MapiPtr<IMAPIFormMgr> formManager;  // absent when MAPI could not open one
  HRESULT formManagerResult = S_OK;   // MAPI's failure to open the form manager, else S_OK
  MapiPtr<IAddrBook> addressBook;     // absent when the session has none
  LONG silent = 0;                    // nonzero: no MAPI dialog may be shown for this session
};

// Logon flags: a new extended session that forces a download and does not start mail delivery;
// MAPI_LOGON_UI is added when dialogs are allowed.
inline constexpr ULONG kSilentLogonFlags = 0x9022;
inline constexpr ULONG kLogonUiFlag = 0x1;

// Logs `session` on to the profile named in `profileName` (empty: MAPI's choice), with `password`
// (null or empty: none).  On success `profileName` holds the name of the profile actually used,
// cut to `profileCapacity` − 1 bytes, and the form manager and address book are opened where
// MAPI allows (a form manager that fails to open leaves its code in formManagerResult, for the
// folder tables that need it to report).  A session without a MAPI subsystem row answers
// MAPI_E_LOGON_FAILED; the caller then logs the half-made session off.  Any other failure is
// MAPI's code.
HRESULT LogOnSession(DriverSession& session, char* profileName, ULONG profileCapacity,
                     const char* password, LONG silent);

// Reads the name of the profile `session` is logged on to from its status table (the display name
// of the MAPI subsystem's row), cut to `profileCapacity` − 1 bytes without splitting a character.
// MAPI_E_NOT_FOUND when the table has no such row; a failure of the table is its own code.
HRESULT ReadProfileName(LPMAPISESSION session, char* profileName, ULONG profileCapacity);

// Logs the MAPI session off and releases it, the form manager and the address book.
void LogOffSession(DriverSession& session);
