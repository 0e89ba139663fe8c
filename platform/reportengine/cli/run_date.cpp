/*
 * Formats the current local time with strftime, then puts a colon into the numeric zone offset;
 * any failing step gives an empty string.
 */
#include "run_date.h"

#include <ctime>

namespace qv::cli {

std::string RunDateText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return std::string();
  char text[40];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M %z", &local) == 0) return std::string();
  std::string s(text);
  // "+0100" as "+01:00".
  if (s.size() >= 5) s.insert(s.size() - 2, ":");
  return s;
}

}  // namespace qv::cli
