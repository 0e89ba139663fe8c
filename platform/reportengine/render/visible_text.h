// Text that is safe to show on a terminal or in a one-line message.
//
// A value or a name that came from outside may hold control characters: an escape sequence
// retitles or clears a terminal, a line break splits a message.  Escaped shows each of them as
// a visible escape instead: \n, \r, \t, \x1b (the other C0 controls and DEL), and \u009b for the
// C1 controls, which terminals may also obey when they come UTF-8 encoded.  Every other byte is
// kept as it is.
#pragma once

#include <string>
#include <string_view>

namespace qv::render {

std::string Escaped(std::string_view text);

}  // namespace qv::render
