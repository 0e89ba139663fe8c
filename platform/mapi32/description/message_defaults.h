// The values a loaded message gets for the properties the store would otherwise fill with the
// time, a random key or draft flags: its creation and modification times, its search key, and
// its flags (0: an unread message).  The loader
// sets them when a description leaves them out, and the dumper leaves them out again when they
// still have these values, so that a description without them loads and dumps to itself and two
// loads of one description make equal stores.
#pragma once

#include <string>
#include <vector>

#include "description/store_description.h"

namespace qv::store {

// PR_MESSAGE_DELIVERY_TIME, else PR_CLIENT_SUBMIT_TIME, else 2000-01-01 00:00 UTC.
int64_t DefaultMessageTime(const std::vector<Property>& properties);

// A key made of the message's place: its folder ("" for the top, "#commonViews", "#views"),
// whether it is associated, and its position there.
std::string DefaultSearchKey(const std::string& folder, bool associated, size_t index);

}  // namespace qv::store
