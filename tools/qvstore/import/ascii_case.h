// The importers' one way to fold ASCII letters to lower case: file extensions, header and
// property names, parameter values.  Bytes outside ASCII are kept as they are.
#pragma once

#include <string>
#include <string_view>

namespace qv::qvstore::import {

inline std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace qv::qvstore::import
