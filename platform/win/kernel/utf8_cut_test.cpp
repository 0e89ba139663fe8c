/*
 * Checks that cutting text to a byte limit does not split a UTF-8 sequence, and that malformed
 * bytes cannot push the cut back without end. Each row goes through both Utf8CutLength and
 * CopyUtf8Cut, which must agree on the length.
 */
#include "qv/utf8_cut.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CutCase {
  const char* what;
  std::string text;
  size_t limit;
  size_t expected;
};

// "é" is two bytes, "€" three, "😀" four.
const CutCase kCutCases[] = {
    {"fits whole", "abc", 3, 3},
    {"ASCII cut at the limit", "abcdef", 4, 4},
    {"two-byte sequence kept before the limit", "ab\xC3\xA9z", 4, 4},
    {"two-byte sequence split", "abc\xC3\xA9", 4, 3},
    {"three-byte sequence split after its first byte", "a\xE2\x82\xAC", 2, 1},
    {"three-byte sequence split after its second byte", "a\xE2\x82\xAC", 3, 1},
    {"four-byte sequence split after its third byte", "a\xF0\x9F\x98\x80", 4, 1},
    {"four-byte sequence whole at the limit", "a\xF0\x9F\x98\x80", 5, 5},
    {"a sequence at the very start", "\xE2\x82\xAC", 2, 0},
    // Bytes that are not UTF-8 cut at the limit rather than stepping back without end.
    {"continuation bytes only", std::string(300, '\x80'), 255, 255},
    {"four continuation bytes before the limit", "a\x80\x80\x80\x80\x80", 5, 5},
    {"three continuation bytes after a lead byte", "a\xF0\x80\x80\x80\x80", 4, 1},
};

TEST(Utf8Cut, StepsBackAtMostThreeBytes) {
  for (const CutCase& c : kCutCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(qv::win::Utf8CutLength(c.text.data(), c.text.size(), c.limit), c.expected);
    // One byte beyond the limit leaves room for the terminating null. The '#' filling makes a
    // missing terminator visible, since c_str() below would then run on into it.
    std::string buffer(c.limit + 1, '#');
    EXPECT_EQ(qv::win::CopyUtf8Cut(buffer.data(), buffer.size(), c.text.data(), c.text.size()),
              c.expected);
    EXPECT_EQ(std::string(buffer.c_str()), c.text.substr(0, c.expected));
  }
}

}  // namespace
