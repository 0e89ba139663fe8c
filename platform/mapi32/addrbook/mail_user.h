// A mail user of the address book: its stored properties and the computed ones (entry
// identifier, search key, display type, ...).  Opened to read, it is a snapshot; opened with
// MAPI_MODIFY (or MAPI_BEST_ACCESS), or made new by a container's CreateEntry, it takes SetProps
// and DeleteProps and writes them with SaveChanges, each save whole.  A new user is in the
// database only once saved.
//
// Opened by OpenAbEntry or CreateEntry; the caller owns the one reference it gets.
#pragma once

#include "addrbook/ab_context.h"

namespace qv::addrbook {

// Opens `user` as IMailUser, writable when `flags` has MAPI_MODIFY or MAPI_BEST_ACCESS.  On
// failure *out is null.
HRESULT OpenMailUser(const AbContextPtr& context, const AbObject& user, ULONG flags,
                     LPUNKNOWN* out);

// A new, writable mail user of container `container`, stored by its first SaveChanges.
HRESULT CreateMailUser(const AbContextPtr& context, int64_t container, LPMAPIPROP* out);

}  // namespace qv::addrbook
