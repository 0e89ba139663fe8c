// The pages the viewer's window shows: the text form of a report cut into pages of whole lines,
// each line ended by CR LF as an edit control shows it.  A report of no lines is one empty page, so
// that the window always has a page to show.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::viewer {

// The lines of the text form a page holds.
inline constexpr std::size_t kLinesPerPage = 40;

std::vector<std::string> SplitIntoPages(std::string_view text,
                                        std::size_t linesPerPage = kLinesPerPage);

}  // namespace qv::viewer
