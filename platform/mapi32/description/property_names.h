// Names of property tags, property types and property sets, as the store's JSON description
// writes them ("PR_SUBJECT_A", "PT_MV_STRING8", "PS_PUBLIC_STRINGS").
//
// Every tag with a name has one canonical name, the one a dump writes; a few tags accept other
// names on reading as well (the bare name of a text property means its 8-bit form).  Tags without
// a name are written as "0x" and eight hexadecimal digits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mapi/mapi_types.h"

namespace qv::store {

// The canonical name of `tag`, or an empty view when it has none.
std::string_view TagName(ULONG tag);

// The tag that `text` names: a canonical name, an accepted alias, or "0x" with eight hexadecimal
// digits.  Nothing when the text names no tag.
std::optional<ULONG> TagFromText(std::string_view text);

// The text a dump writes for `tag`: its canonical name, or its hexadecimal form.
std::string TagText(ULONG tag);

// "PT_LONG", "PT_MV_STRING8", ... for the property types a description can hold; an empty view
// for any other type.
std::string_view TypeName(ULONG type);
std::optional<ULONG> TypeFromName(std::string_view name);

// Whether a description can hold values of `type` (scalar or multi-valued).
bool IsStorableType(ULONG type);

// Property sets: "PS_PUBLIC_STRINGS", "PS_MAPI" or a GUID written as
// "{00020329-0000-0000-C000-000000000046}" (upper-case hexadecimal).
std::optional<GUID> PropertySetFromText(std::string_view text);
std::string PropertySetText(const GUID& set);
std::string GuidText(const GUID& guid);
std::optional<GUID> GuidFromText(std::string_view text);

}  // namespace qv::store
