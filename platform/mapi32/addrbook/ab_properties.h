// The properties that address-book objects and the rows of address-book tables show: the stored
// ones and those the address book computes (entry identifier, record and instance keys, object
// type, display type, search key, container flags, depth), and IMAPIProp's reading methods over
// such a list.
#pragma once

#include <vector>

#include "addrbook/ab_database.h"

namespace qv::addrbook {

// The properties of `object` as shown: stored properties and computed ones, in tag order.
// `hasChildren` says whether a container has sub-containers; `depth`, when not negative, adds
// PR_DEPTH (hierarchy-table rows).
std::vector<store::Property> ShownProperties(const AbObject& object, bool hasChildren, int depth);

// The properties of the root container.
std::vector<store::Property> RootProperties();

// IMAPIProp::GetProps over `properties`: every one for a null tag array, else one value per tag
// (PT_UNSPECIFIED takes the stored type; an absent property or another type gives PT_ERROR with
// MAPI_E_NOT_FOUND and the result MAPI_W_ERRORS_RETURNED).  *values is one MAPI block.
HRESULT GetPropsOf(const std::vector<store::Property>& properties, LPSPropTagArray tags,
                   ULONG* count, LPSPropValue* values);

// IMAPIProp::GetPropList over `properties`.
HRESULT GetPropListOf(const std::vector<store::Property>& properties, LPSPropTagArray* tags);

}  // namespace qv::addrbook
