// Which of a list of names a mistyped one was probably meant to be, for messages that say
// "did you mean ...?".
//
// Names are compared without regard to ASCII case; a name that differs only in case is the best
// match, then the one fewest edits away (insertions, deletions, substitutions, swaps of two
// neighbours), if that is close enough to be a typing slip: at most a third of the name's length,
// and at least one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::formula {

std::optional<std::string> ClosestName(std::string_view wanted,
                                       const std::vector<std::string>& names);

// " did you mean "Inbox"?" when a name is close, else empty: for the end of a message.
std::string DidYouMean(std::string_view wanted, const std::vector<std::string>& names);

}  // namespace qv::formula
