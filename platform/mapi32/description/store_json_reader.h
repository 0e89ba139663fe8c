// Reads the store's JSON description (docs/store-json.md) into a Profile.
//
// Everything that can be checked without a store is checked here, so that a load that starts
// writing has a valid description: the syntax, every member name, every property tag, type and
// value, the properties that the store computes (refused), unique folder names among siblings,
// exactly one default store, member lists, the search path, folder references, and how deep
// folders and containers nest (json_format::kMaxDepth).  Reading recurses once per folder or
// container level only, and the place of a fault is made into text only when there is one.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "description/store_description.h"

namespace qv::store {

// Parses `text`.  On success fills *out and answers true.  On failure answers false, leaves *out
// unchanged and sets *error to one line naming where and what: "line L, column C: ..." for a
// syntax error, otherwise the JSON pointer of the faulty value, a colon and the fault; control
// characters and backslashes of the description are written escaped (json_format::QuoteControls).
[[nodiscard]] bool ReadStoreJson(std::string_view text, Profile* out, std::string* error);

// One property value of `type` written as a description writes it (docs/store-json.md), for
// other readers of the same form (the mail client's view filters).  A folder reference has no
// store to be resolved in and is refused.  On failure answers false and sets *error.
[[nodiscard]] bool ReadPropertyValueJson(const nlohmann::json& value, ULONG type, Value* out,
                                         std::string* error);

}  // namespace qv::store
