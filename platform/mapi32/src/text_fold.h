// The provider's one collation of text: how 8-bit (UTF-8) strings compare when case and
// diacritics are to be ignored.  Restrictions (FL_IGNORECASE, FL_IGNORENONSPACE, FL_LOOSE and
// the relational operators on strings), sort orders and the SQLite collations all use it, so
// that the SQL and the in-memory evaluation agree.
//
// Folding maps letters of the Latin (ASCII, Latin-1, Latin Extended-A), Greek and Cyrillic blocks
// to lower case, and, for the diacritic-blind form, precomposed Latin letters to their base
// letter and drops combining marks.  Bytes that are not valid UTF-8 are kept as they are.
#pragma once

#include <string>
#include <string_view>

namespace qv::mapi {

enum class Fold {
  kNone,      // exact bytes
  kCase,      // ignore case
  kNonSpace,  // ignore diacritics
  kLoose,     // ignore both
};

std::string FoldText(std::string_view text, Fold fold);

// Compares two texts ignoring case: <0, 0, >0.  The order of restrictions' relational operators.
int CompareTextIgnoringCase(std::string_view a, std::string_view b);

// The sort order: ignoring case first, then the exact bytes, so that equal-looking texts still
// have a fixed order.
int CompareTextForSort(std::string_view a, std::string_view b);

// Whether `text` holds `pattern` in the way a content restriction asks (whole, prefix or
// substring, as FL_FULLSTRING, FL_PREFIX, FL_SUBSTRING), after folding both.
enum class ContentMatch { kFull, kPrefix, kSubstring };
bool MatchContent(std::string_view text, std::string_view pattern, ContentMatch how, Fold fold);

// Decodes a fuzzy level into its match and fold.  False for a match kind that is not defined
// (low 16 bits above FL_PREFIX).
bool DecodeFuzzyLevel(unsigned long fuzzyLevel, ContentMatch* how, Fold* fold);

}  // namespace qv::mapi
