// Writes a Profile as the store's JSON description (docs/store-json.md), in the canonical form
// that ReadStoreJson reads back to an equal Profile: members sorted by name, properties by their
// tag's text, named properties by set and name, times in UTC, binary data as text when it is
// plain UTF-8 text and as base64 otherwise, two-space indentation, a final line feed.
#pragma once

#include <string>

#include "description/store_description.h"

namespace qv::store {

std::string WriteStoreJson(const Profile& profile);

}  // namespace qv::store
