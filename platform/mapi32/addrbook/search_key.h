// The search key of an address-book entry: what a message's sender or recipient is matched on.
#pragma once

#include <string>
#include <string_view>

namespace qv::addrbook {

// The bytes of PR_SEARCH_KEY for an entry with this address type and address: the address type,
// a colon and the address, in upper case (ASCII letters; other bytes unchanged), and a
// terminating NUL, which is part of the value.
std::string SearchKey(std::string_view addressType, std::string_view address);

}  // namespace qv::addrbook
