// Property values as the provider handles them: deep copies into MAPI memory, element access for
// multi-valued properties, value sizes, and the comparison rules shared by restrictions and sort
// orders.  Restriction trees and tag arrays are copied here too.
#pragma once

#include <initializer_list>
#include <string_view>

#include "mapi/mapi_types.h"
#include "mapi_memory.h"

namespace qv::mapi {

inline bool IsMultiValued(ULONG type) { return (type & MV_FLAG) != 0; }
inline ULONG ScalarType(ULONG type) { return type & ~(MV_FLAG | MV_INSTANCE); }
inline ULONG ErrorTag(ULONG tag) { return PROP_TAG(PT_ERROR, PROP_ID(tag)); }

// Whether the provider stores and compares values of this type (scalar or multi-valued).
bool IsKnownType(ULONG type);

// Deep-copies src into *dest; every pointer of the copy is linked to `parent` (a root MAPI block).
// MAPI_E_NOT_ENOUGH_MEMORY on allocation failure (dest then holds a partial copy, freed with the
// parent).
[[nodiscard]] HRESULT CopyPropValue(SPropValue* dest, const SPropValue& src, void* parent);

// Copies an array of values into one new MAPI block.
[[nodiscard]] HRESULT CopyPropArray(ULONG count, const SPropValue* src,
                                    ProviderBuffer<SPropValue>* out);

// The number of values of a multi-valued property.
ULONG MultiValueCount(const SPropValue& v);
// Element i of a multi-valued property as a scalar value (sharing the property's memory).
SPropValue MultiValueElement(const SPropValue& v, ULONG i);

// The size in bytes a size restriction measures: texts with their terminator, binaries by their
// length, fixed-size types by their size, multi-valued properties as the sum of their elements.
ULONG PropValueSize(const SPropValue& v);

// An 8-bit text value as a view; the caller has checked the type.
inline std::string_view TextOf(const SPropValue& v) {
  return v.Value.lpszA ? std::string_view(v.Value.lpszA) : std::string_view();
}

// Compares two scalar values of the same type: <0, 0, >0.  Texts ignore case (the restriction
// order); with forSort, equal-looking texts are then ordered by their bytes.  Binaries compare
// byte-wise, then by length.
int CompareScalars(ULONG type, const SPropValue& a, const SPropValue& b, bool forSort);

// Whether relational operator relop holds for a comparison result.
bool RelopHolds(ULONG relop, int comparison);

// Deep copies of restriction trees, tag arrays and sort orders into MAPI memory linked to parent.
[[nodiscard]] HRESULT CopyRestriction(SRestriction* dest, const SRestriction& src, void* parent);
[[nodiscard]] HRESULT CopyTagArray(const SPropTagArray& src, ProviderBuffer<SPropTagArray>* out);
// A tag array of the given tags in a new MAPI block.
[[nodiscard]] HRESULT MakeTagArray(std::initializer_list<ULONG> tags,
                                   ProviderBuffer<SPropTagArray>* out);

}  // namespace qv::mapi
