// Case and diacritic folding of UTF-8 text.
#include "text_fold.h"

#include <algorithm>
#include <cstdint>

#include "mapi/mapi_types.h"

namespace qv::mapi {
namespace {

// Base letters of U+00C0..U+00FF and U+0100..U+017F; '.' keeps the letter.
constexpr char kLatin1Base[] =
    "AAAAAA.CEEEEIIII.NOOOOO.OUUUUY.."
    "aaaaaa.ceeeeiiii.nooooo.ouuuuy.y";
// Indexed by c - 0x100, with 32 entries to a row, so an inserted or dropped character shifts every
// later letter. U+0141 is index 65, the second entry of the third row: L.
constexpr char kExtendedABase[] =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGg"
    "GgGgHhHhIiIiIiIiIi..JjKk.LlLlLlL"
    "lLlNnNnNn...OoOoOo..RrRrRrSsSsSs"
    "SsTtTtTtUuUuUuUuUuUuWwYyYZzZzZz.";

// Decodes one code point at text[i]; a malformed sequence yields the single byte (as a code
// point above the Unicode range, so that it is never mistaken for a letter) and length 1.
char32_t Decode(std::string_view text, size_t i, size_t* length) {
  auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) {
    *length = 1;
    return b;
  }
  // A continuation byte (0x80 to 0xBF) cannot start a sequence and gets 0. The length test below
  // must come before the loop, which reads text[i + 1] to text[i + n - 1].
  size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (n == 0 || b >= 0xF8 || i + n > text.size()) {
    *length = 1;
    return 0x110000u + b;
  }
  // Keeps the payload bits of the lead byte: five for n = 2, four for 3, three for 4. For C3 A9
  // this gives 3, and the loop makes it (3 << 6) | 0x29 = 0xE9.
  char32_t cp = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) {
      *length = 1;
      // Only the lead byte is consumed, so the bytes after it are decoded again on their own and a
      // letter following a broken lead is kept.
      return 0x110000u + b;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  *length = n;
  return cp;
}

void Encode(char32_t cp, std::string* out) {
  // Reverses the marking Decode gives a malformed byte, so that byte comes out of folding
  // unchanged.
  if (cp >= 0x110000u) {
    out->push_back(static_cast<char>(cp - 0x110000u));
  } else if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

char32_t LowerCase(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c < 0xC0) return c;
  // In this block the small letter lies 0x20 above the capital; 0xD7 is the multiplication sign,
  // which has no case.
  if (c <= 0xDE) return c == 0xD7 ? c : c + 0x20;
  // Capitals are even here and the small letter follows. U+0130 becomes a plain i, since its
  // successor U+0131 is a different letter.
  if (c >= 0x100 && c <= 0x137) return c == 0x130 ? U'i' : (c % 2 == 0 && c != 0x130 ? c + 1 : c);
  // From U+0139 the pairs start on odd code points, from U+014A on even ones again, and from
  // U+0179 on odd ones, hence the separate ranges.
  if (c >= 0x139 && c <= 0x148) return c % 2 == 1 ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c % 2 == 0 ? c + 1 : c;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return c % 2 == 1 ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

// The base letter of a precomposed Latin letter, or the letter itself.
char32_t BaseLetter(char32_t c) {
  if (c >= 0xC0 && c <= 0xFF && kLatin1Base[c - 0xC0] != '.') return kLatin1Base[c - 0xC0];
  if (c >= 0x100 && c <= 0x17F && kExtendedABase[c - 0x100] != '.') {
    return kExtendedABase[c - 0x100];
  }
  return c;
}

bool IsCombiningMark(char32_t c) { return c >= 0x300 && c <= 0x36F; }

// Compares folded code points without building folded copies.
int CompareFolded(std::string_view a, std::string_view b, Fold fold) {
  size_t i = 0, j = 0;
  bool blind = fold == Fold::kNonSpace || fold == Fold::kLoose;
  bool caseless = fold == Fold::kCase || fold == Fold::kLoose;
  while (true) {
    char32_t ca = 0, cb = 0;
    bool ha = false, hb = false;
    while (i < a.size()) {
      size_t n;
      ca = Decode(a, i, &n);
      i += n;
      // A skipped mark does not count as a character, so under a blind fold "e" followed by U+0301
      // equals "e", even at the end of the text.
      if (blind && IsCombiningMark(ca)) continue;
      ha = true;
      break;
    }
    while (j < b.size()) {
      size_t n;
      cb = Decode(b, j, &n);
      j += n;
      if (blind && IsCombiningMark(cb)) continue;
      hb = true;
      break;
    }
    // The text that runs out first sorts first; both running out together means equal.
    if (!ha || !hb) return ha ? 1 : hb ? -1 : 0;
    if (blind) {
      // The tables keep the case of the letter, so lowering comes afterwards: U+00C9 becomes E
      // here and e below.
      ca = BaseLetter(ca);
      cb = BaseLetter(cb);
    }
    if (caseless) {
      ca = LowerCase(ca);
      cb = LowerCase(cb);
    }
    if (ca != cb) return ca < cb ? -1 : 1;
  }
}

}  // namespace

std::string FoldText(std::string_view text, Fold fold) {
  if (fold == Fold::kNone) return std::string(text);
  bool blind = fold == Fold::kNonSpace || fold == Fold::kLoose;
  bool caseless = fold == Fold::kCase || fold == Fold::kLoose;
  std::string out;
  // No folding step lengthens a character's encoding, so the input size is enough.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t n;
    char32_t c = Decode(text, i, &n);
    i += n;
    if (blind) {
      if (IsCombiningMark(c)) continue;
      c = BaseLetter(c);
    }
    if (caseless) c = LowerCase(c);
    Encode(c, &out);
  }
  return out;
}

int CompareTextIgnoringCase(std::string_view a, std::string_view b) {
  // ASCII runs compare byte by byte; the first non-ASCII byte hands the rest to the full fold.
  size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  for (; i < n; ++i) {
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[i]);
    // All earlier bytes were ASCII and equal but for case, so i starts a character in both texts
    // and the prefix need not be compared again.
    if ((ca | cb) & 0x80) return CompareFolded(a.substr(i), b.substr(i), Fold::kCase);
    if (ca >= 'A' && ca <= 'Z') ca += 0x20;
    if (cb >= 'A' && cb <= 'Z') cb += 0x20;
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // Here the shorter text is used up without a difference. With unequal sizes one remainder is
  // empty, and CompareFolded ranks that text first.
  if (a.size() == b.size()) return 0;
  return CompareFolded(a.substr(i), b.substr(i), Fold::kCase);
}

int CompareTextForSort(std::string_view a, std::string_view b) {
  int c = CompareFolded(a, b, Fold::kCase);
  if (c != 0) return c;
  // Reached when the texts differ at most in case: "Abc" goes before "abc" because 0x41 is less
  // than 0x61.
  c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool MatchContent(std::string_view text, std::string_view pattern, ContentMatch how, Fold fold) {
  // Both sides need the same fold, since the matching below is by bytes. A pattern that folds to
  // nothing matches any text as prefix or substring, but as a full match only a text that also
  // folds to nothing.
  std::string t = FoldText(text, fold);
  std::string p = FoldText(pattern, fold);
  switch (how) {
    case ContentMatch::kFull:
      return t == p;
    case ContentMatch::kPrefix:
      return t.compare(0, p.size(), p) == 0 && t.size() >= p.size();
    case ContentMatch::kSubstring:
      return t.find(p) != std::string::npos;
  }
  return false;
}

bool DecodeFuzzyLevel(unsigned long fuzzyLevel, ContentMatch* how, Fold* fold) {
  // The low 16 bits hold one match kind, not combinable flags; the ignore flags sit above them. An
  // undefined kind returns before either output is written.
  switch (fuzzyLevel & 0xFFFF) {
    case FL_FULLSTRING:
      *how = ContentMatch::kFull;
      break;
    case FL_SUBSTRING:
      *how = ContentMatch::kSubstring;
      break;
    case FL_PREFIX:
      *how = ContentMatch::kPrefix;
      break;
    default:
      return false;
  }
  bool ignoreCase = fuzzyLevel & FL_IGNORECASE;
  bool ignoreNonSpace = fuzzyLevel & FL_IGNORENONSPACE;
  // FL_LOOSE implies both flags, so it gives kLoose even when neither was passed.
  if (fuzzyLevel & FL_LOOSE) ignoreCase = ignoreNonSpace = true;
  *fold = ignoreCase && ignoreNonSpace ? Fold::kLoose
          : ignoreCase                 ? Fold::kCase
          : ignoreNonSpace             ? Fold::kNonSpace
                                       : Fold::kNone;
  return true;
}

}  // namespace qv::mapi
