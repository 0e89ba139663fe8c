// How many terminal columns a text takes, for tables that line up on a terminal.
//
// East Asian wide and full-width characters and emoji take two columns; combining marks,
// variation selectors, format characters (the zero-width joiner) and the characters an emoji
// sequence joins take none; a pair of regional indicators (a flag) takes two.  Bytes that are
// not UTF-8 take one column each, as the replacement character a terminal shows for them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::render {

size_t DisplayWidth(std::string_view text);

// The text in at most `width` columns: as it is when it fits, else cut before the character that
// would not fit with "…" after it (marks that belong to the last character kept stay with it).
// Padding is the caller's.
std::string FitWidth(std::string_view text, size_t width);

}  // namespace qv::render
