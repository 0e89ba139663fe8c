// Every table a profile offers, as table paths: the listing `qvstore ls` gives too (stores,
// folders, address-book containers and distribution lists; see table_path_listing.h).
//
// Walks the profile through MAPI directly (the driver offers only the one table of its logon),
// with "MAPI32.DLL" loaded by name.
#pragma once

#include <string>
#include <vector>

namespace qv::cli {

enum class [[nodiscard]] ListingResult{kOk, kLogonFailed, kFailed};

// `profile` empty: the default profile.  On failure *error says why; *paths holds what was found.
ListingResult ListTables(const std::string& profile, std::vector<std::string>* paths,
                         std::string* error);

}  // namespace qv::cli
