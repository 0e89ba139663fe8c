#include "driver/table_name_pattern.h"

#include <cctype>

namespace {

bool SameCharacter(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

}  // namespace

// Greedy matching with one backtracking point, the last "%": when the rest fails to match, the
// last "%" takes one more character of the name.  This answers as a recursive search over every
// position after each "%" would, in time proportional to the product of the two lengths.
bool MatchTableName(const char* name, const char* pattern) {
  const char* starPattern = nullptr;  // pattern position just after the last "%"
  const char* starName = nullptr;     // name position that "%" has consumed up to
  while (*name != '\0') {
    if (*pattern == '%') {
      while (*pattern == '%') ++pattern;
      starPattern = pattern;
      starName = name;
    } else if (*pattern != '\0' && (*pattern == '_' || SameCharacter(*pattern, *name))) {
      ++pattern;
      ++name;
    } else if (starPattern != nullptr) {
      pattern = starPattern;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*pattern == '%') ++pattern;
  return *pattern == '\0';
}
