// What to tell a user whose table path does not resolve: the first part of it that does not
// exist, what its parent holds instead, and a close name ("did you mean "Inbox"?").
//
// Works on the profile's listing of table paths (ListTables), so that the driver and the
// message agree on what exists.
#pragma once

#include <string>
#include <vector>

namespace qv::cli {

// Empty when every part of `wanted` is among `paths` (the path is not what failed).
std::string TablePathHint(const std::string& wanted, const std::vector<std::string>& paths);

}  // namespace qv::cli
