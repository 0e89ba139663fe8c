/*
 * Builds the key in one buffer and folds case by plain ASCII ranges, so the result never depends
 * on the locale.
 */
#include "addrbook/search_key.h"

namespace qv::addrbook {

std::string SearchKey(std::string_view addressType, std::string_view address) {
  std::string key;
  key.reserve(addressType.size() + address.size() + 2);
  key.append(addressType);
  key += ':';
  key.append(address);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  key += '\0';
  return key;
}

}  // namespace qv::addrbook
