// A mail user of the address book, read-only: its stored properties and the computed ones
// (entry identifier, search key, display type, ...).
//
// Opened by OpenAbEntry; the caller owns the one reference it gets.
#pragma once

#include "addrbook/ab_context.h"

namespace qv::addrbook {

// Opens `user` as IMailUser.  On failure *out is null.
HRESULT OpenMailUser(const AbContextPtr& context, const AbObject& user, LPUNKNOWN* out);

}  // namespace qv::addrbook
