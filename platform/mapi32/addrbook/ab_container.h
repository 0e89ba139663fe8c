// The address book's containers: the root container, the containers of its hierarchy and the
// distribution lists, whose members are their contents.
//
// Opened by OpenAbEntry; the caller owns the one reference it gets.  Containers are read-only:
// they are filled by loading a store description.
#pragma once

#include "addrbook/ab_context.h"

namespace qv::addrbook {

// Opens `object` (a container or a distribution list; null for the root container) with the
// interface `iid` (IID_IABContainer or, for a list, IID_IDistList; IID_IMAPIContainer,
// IID_IMAPIProp and IID_IUnknown give the object's own interface).  On failure *out is null.
HRESULT OpenAbContainer(const AbContextPtr& context, const AbObject* object, REFIID iid,
                        LPUNKNOWN* out);

}  // namespace qv::addrbook
