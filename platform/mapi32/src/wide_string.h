// Conversions between the 16-bit texts of named-property names (UTF-16) and the 8-bit (UTF-8)
// texts the store keeps.
#pragma once

#include <string>
#include <string_view>

#include "mapi/mapi_types.h"

namespace qv::mapi {

std::string WideToUtf8(LPCWSTR text);
std::u16string Utf8ToWide(std::string_view text);

}  // namespace qv::mapi
