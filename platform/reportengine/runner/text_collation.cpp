#include "text_collation.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <cstdlib>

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

}  // namespace qv::engine
