#include "display_width.h"

#include <gtest/gtest.h>

namespace qv::render {
namespace {

TEST(DisplayWidthTest, WideZeroWidthAndJoinedCharacters) {
  struct {
    const char* text;
    size_t width;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"Grüße", 5},
      {"e\xcc\x81", 1},                             // e and a combining acute
      {"東京", 4},                                  // CJK ideographs
      {"ｶﾀｶﾅ", 4},                                  // half-width katakana
      {"ＡＢ", 4},                                  // full-width Latin
      {"한국", 4},                                  // Hangul syllables
      {"\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab", 2},  // a syllable spelt in jamo
      {"😀", 2},
      {"👩\xe2\x80\x8d💻", 2},            // woman, joiner, laptop: one glyph
      {"🇩🇪🇫🇷", 4},                      // two flags
      {"\xe2\x9d\xa4\xef\xb8\x8f", 1},  // heart and a variation selector
      {"a\xffz", 3},                    // a byte that is not UTF-8
  };
  for (auto& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
}

TEST(DisplayWidthTest, FitCutsWholeCharactersAndKeepsTheirMarks) {
  struct {
    const char* text;
    size_t width;
    const char* fitted;
  } cases[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdef", 4, "abc…"},
      {"東京都庁", 5, "東京…"},
      {"東京都庁", 4, "東…"},  // a wide character never half shown
      {"e\xcc\x81"
       "e\xcc\x81"
       "e\xcc\x81",
       2, "e\xcc\x81…"},
      {"😀😀😀", 3, "😀…"},
      {"abc", 0, ""},
  };
  for (auto& c : cases) {
    EXPECT_EQ(FitWidth(c.text, c.width), c.fitted) << c.text << " in " << c.width;
    EXPECT_LE(DisplayWidth(FitWidth(c.text, c.width)), c.width) << c.text;
  }
}

}  // namespace
}  // namespace qv::render
