// Conversion between the plain values of descriptions (store::Value) and MAPI property values.
#pragma once

#include "description/store_description.h"
#include "mapi/mapi.h"

namespace qv::store {

// Fills *out with tag `tag` and `value`, whose type must be the tag's.  What the value points to
// (texts, bytes, arrays) is allocated with MAPIAllocateMore linked to `parent`, so that it goes
// when `parent` is freed.  REQUIRES: a binary value holds bytes, not a folder reference.
// MAPI_E_NOT_ENOUGH_MEMORY when an allocation fails (*out then holds no pointer to free).
HRESULT ToPropValue(ULONG tag, const Value& value, void* parent, SPropValue* out);

// The value of `in`.  False for types a description cannot hold (PT_ERROR, PT_OBJECT, ...).
bool FromPropValue(const SPropValue& in, Value* out);

// An array of `properties` (tagged ones only: REQUIRES no named property) in one MAPI memory
// block, for SetProps and for the rows of tables.  *count is its length.  Null on failure.
HRESULT ToPropArray(const std::vector<Property>& properties, ULONG* count, LPSPropValue* out);

}  // namespace qv::store
