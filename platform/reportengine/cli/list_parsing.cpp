/*
 * Turns the text of list-valued options into items, sort keys and a pair of fields. SplitList is
 * the one scanner that knows brackets and quotes; ParseKeys runs it first and then looks for a
 * direction at the end of each item, while ParseJoin cuts its text at an equals sign by itself.
 * Trim serves all three.
 */
#include "list_parsing.h"

namespace qv::cli {

namespace {

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return std::string();
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

}  // namespace

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  std::string item;
  int depth = 0;
  char quote = 0;
  for (char c : text) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' || c == '{') {
      ++depth;
    } else if ((c == ')' || c == '}') && depth > 0) {
      // A stray closer leaves the depth at 0, so "a),b" still splits in two.
      --depth;
    } else if (c == ',' && depth == 0) {
      if (!Trim(item).empty()) out.push_back(Trim(item));
      item.clear();
      continue;
    }
    item += c;
  }
  if (!Trim(item).empty()) out.push_back(Trim(item));
  return out;
}

std::optional<std::vector<engine::KeySpec>> ParseKeys(const std::string& text, std::string* error) {
  std::vector<engine::KeySpec> keys;
  for (const std::string& item : SplitList(text)) {
    engine::KeySpec key{item, true};
    // The last colon counts: "Size:down" gives the direction "down" and an error, "{A:b}" stays a
    // whole ascending key.
    size_t colon = item.rfind(':');
    // A colon inside a formula's brackets or quotes is not a direction.
    if (colon != std::string::npos && item.find_first_of(")}\"'", colon) == std::string::npos) {
      std::string direction = Trim(item.substr(colon + 1));
      if (direction != "asc" && direction != "desc") {
        *error = "a sort key ends in :asc or :desc, not \":" + direction + "\"";
        return std::nullopt;
      }
      key.key = Trim(item.substr(0, colon));
      key.ascending = direction == "asc";
    }
    keys.push_back(std::move(key));
  }
  return keys;
}

std::optional<std::pair<std::string, std::string>> ParseJoin(const std::string& text) {
  // The first equals sign cuts: "A=B=C" gives "A" and "B=C".
  size_t eq = text.find('=');
  if (eq == std::string::npos) return std::nullopt;
  std::string a = Trim(text.substr(0, eq)), b = Trim(text.substr(eq + 1));
  if (a.empty() || b.empty()) return std::nullopt;
  return std::make_pair(a, b);
}

}  // namespace qv::cli
