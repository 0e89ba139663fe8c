// A MAPI session for the tool's commands: MAPIInitialize, a logon to a named profile without
// dialogs, and the matching logoff and MAPIUninitialize when it goes.
#pragma once

#include <string>

#include "mapi/mapi.h"
#include "mapi/mapi_holders.h"

namespace qv::qvstore {

class MapiLogon {
 public:
  MapiLogon() = default;
  ~MapiLogon();
  MapiLogon(const MapiLogon&) = delete;
  MapiLogon& operator=(const MapiLogon&) = delete;

  // Logs on to `profile` (empty: the default profile).
  HRESULT LogOn(const std::string& profile);
  IMAPISession* session() const { return session_.get(); }

 private:
  bool initialized_ = false;
  MapiPtr<IMAPISession> session_;  // released before MAPIUninitialize
};

// "MAPI_E_NOT_FOUND (8004010F)" for messages.
std::string ResultText(HRESULT hr);

}  // namespace qv::qvstore
