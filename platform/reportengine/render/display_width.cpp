#include "display_width.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace qv::render {

namespace {

// One character of a text, with where it ends and the columns it takes after the ones before it.
struct Step {
  size_t end;
  size_t columns;
};

class Walker {
 public:
  explicit Walker(std::string_view text) : text_(text) {}

  bool Done() const { return at_ >= text_.size(); }

  Step Next() {
    UChar32 c;
    auto i = static_cast<int32_t>(at_);
    U8_NEXT(reinterpret_cast<const uint8_t*>(text_.data()), i, static_cast<int32_t>(text_.size()),
            c);
    at_ = static_cast<size_t>(i);
    size_t columns = Columns(c);
    bool joined = afterJoiner_;
    afterJoiner_ = c == 0x200D;
    bool regional = c >= 0x1F1E6 && c <= 0x1F1FF;
    // The second indicator of a flag, and what a joiner joins, draw within the glyph before.
    if (joined || (regional && pendingRegional_)) columns = 0;
    pendingRegional_ = regional && !pendingRegional_;
    return {at_, columns};
  }

 private:
  static size_t Columns(UChar32 c) {
    if (c < 0) return 1;  // not UTF-8
    int8_t category = u_charType(c);
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR)
      return 0;
    int type = u_getIntPropertyValue(c, UCHAR_HANGUL_SYLLABLE_TYPE);
    if (type == U_HST_VOWEL_JAMO || type == U_HST_TRAILING_JAMO) return 0;
    int width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    if (width == U_EA_WIDE || width == U_EA_FULLWIDTH) return 2;
    if (u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION)) return 2;
    return 1;
  }

  std::string_view text_;
  size_t at_ = 0;
  bool afterJoiner_ = false;
  bool pendingRegional_ = false;
};

}  // namespace

size_t DisplayWidth(std::string_view text) {
  size_t width = 0;
  for (Walker w(text); !w.Done();) width += w.Next().columns;
  return width;
}

std::string FitWidth(std::string_view text, size_t width) {
  if (DisplayWidth(text) <= width) return std::string(text);
  if (width == 0) return std::string();
  // Keep what fits in width - 1 columns, then the ellipsis.
  size_t used = 0, keep = 0;
  for (Walker w(text); !w.Done();) {
    Step s = w.Next();
    if (s.columns && used + s.columns > width - 1) break;
    used += s.columns;
    keep = s.end;
  }
  return std::string(text.substr(0, keep)) + "…";
}

}  // namespace qv::render
