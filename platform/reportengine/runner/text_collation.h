// The order in which people expect texts sorted and grouped: the collation of a locale, from ICU.
//
// "alice", "Ann", "Ärger", "bob", "Émile" rather than byte order, which puts every capital before
// every small letter and accented letters after "z".  Texts the collation finds equal (the same
// text in two Unicode forms) are put in byte order, so that equal texts stay side by side and a
// group is never split.  Formula comparisons keep their byte order; only sort and group keys use
// this.  Made by Open, owned by the caller (the runner keeps it for one run); not copyable.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct UCollator;

namespace qv::engine {

class TextCollation {
 public:
  // The collation for `locale`: an ICU locale name such as "de", "sv_SE" or "en_US"; empty for
  // the user's locale (LC_ALL, LC_COLLATE, LANG), the root collation when that is "C" or
  // "POSIX".  Null, with *error saying why, when ICU has no collation for the name.
  static std::unique_ptr<TextCollation> Open(const std::string& locale, std::string* error);
  ~TextCollation();
  TextCollation(const TextCollation&) = delete;
  TextCollation& operator=(const TextCollation&) = delete;

  // <0, 0, >0 as a sorts before, with or after b.  Texts are UTF-8; invalid bytes sort as
  // U+FFFD.
  int Compare(std::string_view a, std::string_view b) const;
  // Appends to *out the text's sort key: bytes that order (as unsigned bytes) as the collation
  // orders texts, so that a text compared with many others is collated once.  Texts the
  // collation finds equal have equal keys, which Compare then puts in byte order.
  void AppendSortKey(std::string_view text, std::string* out) const;

 private:
  explicit TextCollation(UCollator* collator) : collator_(collator) {}
  UCollator* collator_;  // owned
};

}  // namespace qv::engine
