/*
 * Builds JSON pointer text by following parent links up to the top and then writing the components
 * in reverse.
 */
#include "description/json_place.h"

#include <vector>

namespace qv::store {

std::string JsonPlace::Text() const {
  std::vector<const JsonPlace*> chain;
  for (const JsonPlace* at = this; at->parent_ != nullptr; at = at->parent_) chain.push_back(at);
  std::string text;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const JsonPlace& at = **it;
    // Key goes before index, so a place holding both "stores" and 1 gives "/stores/1"; testing the
    // flag keeps an empty key as "/".
    if (at.hasKey_) text += "/" + PointerPart(at.key_);
    if (at.hasIndex_) text += "/" + std::to_string(at.index_);
  }
  return text;
}

std::string JsonPlace::PointerPart(std::string_view key) {
  std::string part;
  for (char c : key) {
    if (c == '~') {
      part += "~0";
    } else if (c == '/') {
      part += "~1";
    } else {
      part += c;
    }
  }
  return part;
}

}  // namespace qv::store
