// Conversion between the UTF-8 text of descriptions and registries and the 16-bit text of MAPI
// named-property names.
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

namespace qv::store {

// UTF-8 to UTF-16; a byte that does not start a valid sequence becomes U+FFFD.
std::u16string WideFromUtf8(std::string_view text);

// UTF-16 (up to the terminating NUL) to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromWide(const WCHAR* text);
std::string Utf8FromWide(std::u16string_view text);

}  // namespace qv::store
