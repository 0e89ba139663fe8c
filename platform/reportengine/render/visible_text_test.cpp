#include "visible_text.h"

#include <gtest/gtest.h>

namespace qv::render {
namespace {

TEST(EscapedTest, ControlCharactersBecomeVisibleAndEverythingElseStays) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain text, with \"quotes\" and a \\ backslash",
       "plain text, with \"quotes\" and a \\ backslash"},
      {"two\nlines\r\n", "two\\nlines\\r\\n"},
      {"a\tb", "a\\tb"},
      {"\x1b]0;owned\x07title", "\\x1b]0;owned\\x07title"},
      {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
      {std::string("nul\0in", 6), "nul\\x00in"},
      {"\x1f\x20\x7e\x7f", "\\x1f ~\\x7f"},
      // C1 controls in UTF-8 (U+0080..U+009F); their neighbours U+00A0 and U+00E9 stay.
      {"\xc2\x9b\x32J", "\\u009b2J"},
      {"\xc2\x80\xc2\x9f", "\\u0080\\u009f"},
      {"\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},
      {"Gr\u00fc\u00dfe \u2026", "Gr\u00fc\u00dfe \u2026"},
      // A lead byte at the end, or before a byte that is no C1 control, is kept.
      {"end\xc2", "end\xc2"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Escaped(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qv::render
