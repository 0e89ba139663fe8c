// Private to the kernel side: the pieces of command-line splitting that CreateProcessA needs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::win {

// The program-name word at the start of a command line (after leading spaces and tabs): quoted,
// up to the closing quote, or up to the first space or tab; no escapes.  *rest receives the
// position after it.
std::string ProgramWord(std::string_view command_line, size_t* rest);
// Splits the arguments after the program name (from `start`) by the Windows rules.
std::vector<std::string> SplitArguments(std::string_view command_line, size_t start);

}  // namespace qv::win
