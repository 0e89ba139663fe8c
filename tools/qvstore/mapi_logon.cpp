/*
 * Opens a MAPI session, undoes it in reverse order, and turns result codes into text for messages.
 * LogOn acquires and the destructor releases, so the session is usable only while the MapiLogon
 * lives.
 */
#include "mapi_logon.h"

#include <cstdio>

namespace qv::qvstore {

MapiLogon::~MapiLogon() {
  if (session_) {
    session_->Logoff(0, 0, 0);
    session_.reset();
  }
  if (initialized_) MAPIUninitialize();
}

HRESULT MapiLogon::LogOn(const std::string& profile) {
  HRESULT hr = MAPIInitialize(nullptr);
  if (FAILED(hr)) return hr;
  // Set before the logon, so a failed logon still gets its MAPIUninitialize from the destructor.
  initialized_ = true;
  std::string name = profile;
  return MAPILogonEx(0, name.data(), nullptr, MAPI_EXTENDED | MAPI_NEW_SESSION | MAPI_NO_MAIL,
                     session_.put());
}

std::string ResultText(HRESULT hr) {
  struct Name {
    HRESULT hr;
    const char* text;
  };
  static constexpr Name kNames[] = {
      {MAPI_E_NOT_FOUND, "MAPI_E_NOT_FOUND"},
      {MAPI_E_LOGON_FAILED, "MAPI_E_LOGON_FAILED"},
      {MAPI_E_CORRUPT_DATA, "MAPI_E_CORRUPT_DATA"},
      {MAPI_E_CORRUPT_STORE, "MAPI_E_CORRUPT_STORE"},
      {MAPI_E_DISK_ERROR, "MAPI_E_DISK_ERROR"},
      {MAPI_E_NO_ACCESS, "MAPI_E_NO_ACCESS"},
      {MAPI_E_COLLISION, "MAPI_E_COLLISION"},
      {MAPI_E_INVALID_PARAMETER, "MAPI_E_INVALID_PARAMETER"},
  };
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(hr));
  for (const auto& n : kNames) {
    if (n.hr == hr) return std::string(n.text) + " (" + hex + ")";
  }
  // A code not in the table gives its eight hex digits alone.
  return hex;
}

}  // namespace qv::qvstore
