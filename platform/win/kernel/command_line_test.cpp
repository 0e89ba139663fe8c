#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win/kernel.h"

namespace {

using Arguments = std::vector<std::string>;

struct SplitCase {
  const char* line;
  Arguments expected;
};

// The Windows rules, case by case.
const SplitCase kSplitCases[] = {
    {"prog", {"prog"}},
    {"prog a b", {"prog", "a", "b"}},
    {"  prog \t a   b  ", {"prog", "a", "b"}},
    {"prog \"a b\" c", {"prog", "a b", "c"}},
    {"prog a\"b c\"d", {"prog", "ab cd"}},
    {"prog \"\"", {"prog", ""}},
    {"prog \"\" \"\"", {"prog", "", ""}},
    {"prog a\\b", {"prog", "a\\b"}},  // backslashes not before a quote
    {"prog a\\\\b", {"prog", "a\\\\b"}},
    {"prog \\\"a", {"prog", "\"a"}},                  // \" is a literal quote
    {"prog \\\\\"a b\"", {"prog", "\\a b"}},          // \\" is a backslash, then quoting
    {"prog \\\\\\\"a", {"prog", "\\\"a"}},            // \\\" is a backslash and a quote
    {"prog \"C:\\dir\\\\\"", {"prog", "C:\\dir\\"}},  // a trailing backslash, quoted
    {"prog C:\\dir\\", {"prog", "C:\\dir\\"}},        // a trailing backslash, unquoted
    {"prog \"a\"\"b\"", {"prog", "a\"b"}},            // a doubled quote inside quotes
    {"prog \"unterminated", {"prog", "unterminated"}},
    {"prog -x --y=1", {"prog", "-x", "--y=1"}},
    {"prog ;|$()`&<>*?~", {"prog", ";|$()`&<>*?~"}},
    {"prog a\nb", {"prog", "a\nb"}},  // a newline is not a separator
    {"\"C:\\Program Files\\x.exe\" a", {"C:\\Program Files\\x.exe", "a"}},
    {"C:\\dir\\\"x", {"C:\\dir\\\"x"}},  // the program name takes no escapes
    {"\"\" a", {"", "a"}},
    {"", {}},
    {"   ", {}},
};

TEST(SplitCommandLine, FollowsTheWindowsRules) {
  for (const SplitCase& c : kSplitCases) {
    EXPECT_EQ(qv::SplitCommandLine(c.line), c.expected) << "line: [" << c.line << "]";
  }
}

// Joining then splitting gives back every argument, whatever bytes it holds.
TEST(JoinCommandLine, SplitsBackToTheSameArguments) {
  const Arguments cases[] = {
      {"prog", "plain"},
      {"prog", ""},
      {"prog", "with space", "tab\there"},
      {"prog", "quote\"inside", "\"", "\"\""},
      {"prog", "trailing\\", "trailing space\\", "\\\\server\\share\\"},
      {"prog", "back\\\"slash", "\\\\\"", "\\"},
      {"prog", "-leading", "--", "-"},
      {"prog", ";|$()`&<>", "new\nline", "$(rm -rf /)", "`id`"},
      {"/path with space/prog", "a"},
  };
  for (const Arguments& arguments : cases) {
    std::string line = qv::JoinCommandLine(arguments);
    EXPECT_EQ(qv::SplitCommandLine(line), arguments) << "line: [" << line << "]";
  }
}

}  // namespace
