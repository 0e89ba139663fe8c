// The session of a logged-on profile (IMAPISession): its message stores, address book, status
// and message-store tables, and entry identifiers routed to the store or address-book provider
// that made them.  Created by MAPILogonEx with one reference for its caller.
#pragma once

#include "mapi/mapi_interfaces.h"
#include "profile_store.h"

namespace qv::mapi {

[[nodiscard]] HRESULT CreateSession(Profile profile, IMAPISession** out);

}  // namespace qv::mapi
