// Whether output may carry terminal escape sequences (colours, clearing the progress line).
//
// Only a terminal that says it takes them: the descriptor is a terminal and TERM names one other
// than "dumb".  Colours also respect NO_COLOR (set and not empty: no colours).  Anything else,
// a file, a pipe, an editor's console, gets plain text.
#pragma once

namespace qv::render {

bool TakesEscapes(int fd);
bool ColoursWanted(int fd);

}  // namespace qv::render
