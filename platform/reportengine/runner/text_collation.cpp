#include "text_collation.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <vector>

namespace qv::engine {

namespace {

// The locale the user's settings name, as the C library reads them.
std::string UserLocale() {
  for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return std::string();
}

}  // namespace

std::unique_ptr<TextCollation> TextCollation::Open(const std::string& locale, std::string* error) {
  std::string name = locale.empty() ? UserLocale() : locale;
  // "de_DE.UTF-8@euro": ICU wants the part before the code set.
  std::string base = name.substr(0, name.find_first_of(".@"));
  if (base.empty() || base == "C" || base == "POSIX") base = "und";
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(base.c_str(), &status);
  // ICU falls back to the root collation for a name it does not know; only a given name that
  // names no language at all is refused.
  char language[16] = {};
  UErrorCode languageStatus = U_ZERO_ERROR;
  uloc_getLanguage(base.c_str(), language, sizeof language, &languageStatus);
  if (U_FAILURE(status) || !collator ||
      (!locale.empty() && (U_FAILURE(languageStatus) || (!*language && base != "und")))) {
    if (collator) ucol_close(collator);
    *error = "no collation for \"" + locale +
             "\": give a locale such as de, sv_SE or en_US, or "
             "bytes";
    return nullptr;
  }
  return std::unique_ptr<TextCollation>(new TextCollation(collator));
}

TextCollation::~TextCollation() { ucol_close(collator_); }

int TextCollation::Compare(std::string_view a, std::string_view b) const {
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult r = ucol_strcollUTF8(collator_, a.data(), static_cast<int32_t>(a.size()),
                                        b.data(), static_cast<int32_t>(b.size()), &status);
  if (U_SUCCESS(status) && r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

void TextCollation::AppendSortKey(std::string_view text, std::string* out) const {
  // Invalid bytes become U+FFFD, as the comparison of UTF-8 reads them.
  thread_local std::vector<UChar> units;
  units.resize(text.size() + 1);
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  const size_t at = out->size();
  out->resize(at + 3 * static_cast<size_t>(length) + 16);
  auto fill = [&] {
    return ucol_getSortKey(collator_, units.data(), length,
                           reinterpret_cast<uint8_t*>(out->data() + at),
                           static_cast<int32_t>(out->size() - at));
  };
  int32_t needed = fill();
  if (needed > static_cast<int32_t>(out->size() - at)) {
    out->resize(at + static_cast<size_t>(needed));
    needed = fill();
  }
  // The key ends in a zero byte, which orders nothing once keys are compared with their lengths.
  out->resize(at + static_cast<size_t>(needed > 0 ? needed - 1 : 0));
}

}  // namespace qv::engine
