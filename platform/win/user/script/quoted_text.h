// Quoted texts of the UI transcript, the UI script and the desktop's window files.
//
// A quoted text is "..." with the escapes \" \\ \n \r \t and \xHH for the other control bytes;
// every other byte (UTF-8 included) stands for itself, so a quoted text is one line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv::user {

// The text in quotes, escaped.
std::string Quote(std::string_view text);

// Reads a quoted text that starts at text[pos] (the opening quote).  On success answers the
// unescaped text and sets *end to the position after the closing quote; std::nullopt for a text
// that does not start with a quote, lacks the closing quote or holds an unknown escape.
std::optional<std::string> Unquote(std::string_view text, std::size_t pos, std::size_t* end);

}  // namespace qv::user
