// Starting and ending the driver, its database name, logon and logoff, and the list of the one
// table a logon offers.
#include <cstring>
#include <new>

#include <windows.h>

#include "driver/chooser_dialog.h"
#include "driver/driver_session.h"
#include "driver/driver_strings.h"
#include "driver/error_report.h"
#include "driver/exports.h"
#include "driver/mapi_binding.h"
#include "driver/table_name_pattern.h"
#include "mapi/mapi_function_table.h"
#include "mapi/text_cut.h"
#include "qv/wait_cursor.h"

namespace {

inline constexpr char kDatabaseName[] = "Exchange Folders/Address Book";
// The local profile buffer has this size, and LogOnSession is told it as the buffer's capacity, so
// the two must change together.
inline constexpr ULONG kProfileCapacity = 255;

// A driver-owned copy of a text, or null when memory runs out.
char* CopyText(const char* text) {
  // The size includes the terminator, so a text of five characters takes six bytes and memcpy
  // brings the terminator along.
  const size_t size = std::strlen(text) + 1;
  char* copy = new (std::nothrow) char[size];
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

// Frees the texts and clears their entries, so a second call over the same array only deletes null
// pointers. The array itself stays with the caller. A count of zero or less frees nothing.
void FreeNames(char** names, long count) {
  for (long i = 0; i < count; ++i) {
    delete[] names[i];
    names[i] = nullptr;
  }
}

}  // namespace

extern "C" {

QV_EXPORT DriverResult SQLInitPhysicalDatabase(void*) noexcept {
  // A failed BindMapi leaves no library loaded, so there is nothing to undo here.
  if (!BindMapi()) return resultNoMapi;
  if (FAILED(Mapi().MAPIInitialize(nullptr))) {
    // The bound flag must not outlive a failed MAPIInitialize: SQLTermPhysicalDatabase takes it as
    // the sign that a MAPIUninitialize is due.
    UnbindMapi();
    return resultNoMapi;
  }
  return resultOk;
}

QV_EXPORT DriverResult SQLTermPhysicalDatabase(void*) noexcept {
  // Uninitializing comes first, because UnbindMapi clears the function table this call goes
  // through and releases the library. Once unbound, a further call does nothing.
  if (IsMapiBound()) {
    Mapi().MAPIUninitialize();
    UnbindMapi();
  }
  return resultOk;
}

QV_EXPORT DriverResult SQLFetchDatabaseNameVer17(char** names, void*, uint16_t* count, void*,
                                                 void*) noexcept {
  *count = 0;
  names[0] = CopyText(kDatabaseName);
  // The count is still 0 at this point, so the engine is told of no name when the copy fails.
  if (names[0] == nullptr) return resultNoMemory;
  *count = 1;
  return resultOk;
}

QV_EXPORT DriverResult SQLFreeDatabaseNameVer17(char** names, uint32_t count, void*) noexcept {
  // Only the low 16 bits count, in line with the 16-bit count the fetch call hands out: 0x00050001
  // frees one name.
  FreeNames(names, static_cast<uint16_t>(count));
  return resultOk;
}

QV_EXPORT DriverResult SQLLogOnSQLServerVer16(LogonInfo* info, DriverSession** sessionOut,
                                              const char* password, uint32_t silentArgument,
                                              char* errorText) noexcept {
  WaitCursor waitCursor;
  *sessionOut = nullptr;
  // Only the low 16 bits decide: 0x00010000 gives 0, which allows dialogs.
  const LONG silent = static_cast<uint16_t>(silentArgument);
  auto* session = new (std::nothrow) DriverSession;
  if (session == nullptr) return ReportMapiResult(E_OUTOFMEMORY, errorText);

  char profile[kProfileCapacity];
  // The logon works on a local copy, so info->profileName keeps its text until the logon has
  // succeeded.
  CopyTextCut(profile, info->profileName, sizeof profile);
  // One of the two attempts below replaces this value: a silent logon or one with a password takes
  // the first, any other takes the second.
  HRESULT hr = MAPI_E_LOGON_FAILED;
  bool loggedOn = false;
  if (silent != 0 || password != nullptr) {
    // First without any dialog; a logon that may show dialogs keeps that right for its session.
    hr = LogOnSession(*session, profile, kProfileCapacity, password, 1);
    session->silent = silent;
    loggedOn = SUCCEEDED(hr);
  }
  // A silent logon that failed skips this attempt, and the result of the first one is reported. A
  // logon with a rejected password gets here and reports the result of the second.
  if (!loggedOn && silent == 0) {
    // Without a usable password the user logs on through MAPI's dialog.
    LogOffSession(*session);
    hr = LogOnSession(*session, profile, kProfileCapacity, nullptr, 0);
    loggedOn = SUCCEEDED(hr);
  }
  // A silent logon with an empty table path still succeeds; the path just stays empty.
  if (loggedOn && info->tablePath[0] == '\0' && silent == 0) {
    // The user chooses the table; cancelling the chooser cancels the logon.
    char path[sizeof info->tablePath];
    // The chooser writes to a local buffer, so info->tablePath is unchanged unless the choice is
    // confirmed. Any answer other than kChooserConfirmed counts as cancelling.
    if (ChooseTable(DriverInstance(), GetActiveWindow(), session->session.get(),
                    session->addressBook.get(), profile, path, sizeof path) == kChooserConfirmed) {
      CopyTextCut(info->tablePath, path, sizeof info->tablePath);
    } else {
      hr = MAPI_E_USER_CANCEL;
      loggedOn = false;
    }
  }
  // Failed attempts and a cancelled chooser end here alike. The session is logged off before it is
  // deleted, and *sessionOut stays null, so the engine has nothing to log off.
  if (!loggedOn) {
    LogOffSession(*session);
    delete session;
    return ReportMapiResult(hr, errorText);
  }
  info->engineWord1 = 0;
  info->engineWord2 = 0;
  // The buffer goes back to the engine, since the name in it after the logon may differ from the
  // one passed in.
  CopyTextCut(info->profileName, profile, sizeof info->profileName);
  info->engineText[0] = '\0';
  *sessionOut = session;
  return ReportMapiResult(hr, errorText);
}

QV_EXPORT DriverResult SQLLogOffSQLServer(DriverSession* session, void*) noexcept {
  // Null is accepted because a failed logon leaves the engine with a null session.
  if (session != nullptr) {
    LogOffSession(*session);
    delete session;
  }
  return resultOk;
}

QV_EXPORT DriverResult SQLFetchTableNameListVer19(void*, LogonInfo* info, char** names, uint16_t* a,
                                                  void*, uint32_t* count, TableNameRequest* request,
                                                  void*) noexcept {
  WaitCursor waitCursor;
  *count = 0;
  if (request->listWanted == 0) return resultOk;
  // An empty pattern accepts the table. A pattern that does not match is no error: the result is
  // resultOk with a count of 0.
  if (request->pattern[0] != '\0' && !MatchTableName(info->tablePath, request->pattern))
    return resultOk;
  *count = 1;
  *a = 1;
  names[0] = CopyText(info->tablePath);
  return resultOk;
}

QV_EXPORT DriverResult SQLFreeTableNameList(char** names, int32_t count, void*) noexcept {
  FreeNames(names, count);
  return resultOk;
}

}  // extern "C"
