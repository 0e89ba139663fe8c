// The form of the layer's list settings (QV_FILE_FAULTS, QV_WITHDRAW_RESOURCES): entries split
// at commas, each entry's fields at colons, as "a:b:c,d:e".  Empty entries are dropped; fields
// are kept as written, empty ones included, so a caller that expects a number of fields can
// refuse an entry with a field missing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::win {

inline std::vector<std::vector<std::string>> SplitSettingList(std::string_view text) {
  std::vector<std::vector<std::string>> entries;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view entry = text.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    std::vector<std::string>& fields = entries.emplace_back();
    for (size_t from = 0;;) {
      const size_t colon = entry.find(':', from);
      fields.emplace_back(
          entry.substr(from, colon == std::string_view::npos ? colon : colon - from));
      if (colon == std::string_view::npos) break;
      from = colon + 1;
    }
  }
  return entries;
}

}  // namespace qv::win
