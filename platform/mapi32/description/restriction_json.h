// Restrictions written as JSON, in the same forms of tags and values as the store description
// (docs/store-json.md, "Restrictions"): one object per node, named by its one member.
//
//   {"and": [R, ...]}   {"or": [R, ...]}   {"not": R}
//   {"content": {"tag": T, "value": V, "match": "substring", "ignoreCase": true, ...}}
//   {"property": {"tag": T, "op": "==", "value": V}}
//   {"compare": {"tag": T, "op": "<", "with": T}}
//   {"bitmask": {"tag": T, "mask": N, "test": "nonzero"}}
//   {"size": {"tag": T, "op": ">", "size": N}}
//   {"exists": T}
//   {"sub": {"object": "recipients", "restriction": R}}
//   {"comment": {"values": [{"tag": T, "value": V}, ...], "restriction": R}}
#pragma once

#include <string>
#include <string_view>

#include "mapi/mapi.h"
#include "mapi/mapi_holders.h"

namespace qv::store {

// How deep restrictions may nest; deeper ones are refused.
inline constexpr size_t kMaxRestrictionDepth = 256;

// Parses `text` into a restriction tree in one MAPI block (*out).  On failure answers false,
// leaves *out empty and sets *error to the JSON pointer of the faulty value and the fault (or the
// line and column of a syntax error).
[[nodiscard]] bool ReadRestrictionJson(std::string_view text, MapiBuffer<SRestriction>* out,
                                       std::string* error);

}  // namespace qv::store
