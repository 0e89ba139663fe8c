#include "value.h"

#include <cmath>
#include <cstdio>

#include "win/kernel.h"

namespace qv::formula {

std::string_view TypeName(ValueType type) {
  switch (type) {
    case ValueType::kNull:
      return "null";
    case ValueType::kBoolean:
      return "a boolean";
    case ValueType::kNumber:
      return "a number";
    case ValueType::kText:
      return "a text";
    case ValueType::kDateTime:
      return "a date-time";
  }
  return "a value";
}

namespace {

int64_t TicksOf(const FILETIME& ft) {
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

FILETIME FileTimeOf(int64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return ft;
}

// Reads a run of decimal digits; false when there is none.
bool ReadNumber(std::string_view text, size_t& pos, int& out, size_t maxDigits) {
  size_t start = pos;
  out = 0;
  while (pos < text.size() && pos - start < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
    out = out * 10 + (text[pos] - '0');
    ++pos;
  }
  return pos > start;
}

}  // namespace

std::optional<LocalTime> ToLocalTime(DateTime t) {
  FILETIME utc = FileTimeOf(t.ticks);
  FILETIME local;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st))
    return std::nullopt;
  return LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wDayOfWeek};
}

std::optional<DateTime> FromLocalTime(const LocalTime& l) {
  SYSTEMTIME st{};
  if (l.year < 1601 || l.year > 30827) return std::nullopt;
  st.wYear = static_cast<WORD>(l.year);
  st.wMonth = static_cast<WORD>(l.month);
  st.wDay = static_cast<WORD>(l.day);
  st.wHour = static_cast<WORD>(l.hour);
  st.wMinute = static_cast<WORD>(l.minute);
  st.wSecond = static_cast<WORD>(l.second);
  FILETIME local, utc;
  if (!SystemTimeToFileTime(&st, &local) || !LocalFileTimeToFileTime(&local, &utc))
    return std::nullopt;
  return DateTime{TicksOf(utc)};
}

std::optional<DateTime> ParseDateTimeText(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;  // "%4d" pads the year with blanks
  LocalTime l;
  auto separator = [&](void) {
    if (pos < text.size() && (text[pos] == '/' || text[pos] == '-')) {
      ++pos;
      return true;
    }
    return false;
  };
  if (!ReadNumber(text, pos, l.year, 5) || !separator() || !ReadNumber(text, pos, l.month, 2) ||
      !separator() || !ReadNumber(text, pos, l.day, 2))
    return std::nullopt;
  size_t blanks = pos;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos < text.size()) {
    if (pos == blanks) return std::nullopt;
    if (!ReadNumber(text, pos, l.hour, 2) || pos >= text.size() || text[pos++] != ':' ||
        !ReadNumber(text, pos, l.minute, 2))
      return std::nullopt;
    if (pos < text.size() && text[pos] == ':') {
      ++pos;
      if (!ReadNumber(text, pos, l.second, 2)) return std::nullopt;
    }
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (pos != text.size()) return std::nullopt;
  }
  if (l.hour > 23 || l.minute > 59 || l.second > 59) return std::nullopt;
  return FromLocalTime(l);
}

std::string FormatDateTimeText(DateTime t) {
  auto l = ToLocalTime(t);
  if (!l) return std::string();
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%4d/%02d/%02d  %02d:%02d:%02d", l->year, l->month, l->day,
                l->hour, l->minute, l->second);
  return buffer;
}

std::string FormatDateText(DateTime t) {
  auto l = ToLocalTime(t);
  if (!l) return std::string();
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%4d/%02d/%02d", l->year, l->month, l->day);
  return buffer;
}

std::string DisplayText(const Value& v) {
  switch (v.type()) {
    case ValueType::kNull:
      return std::string();
    case ValueType::kBoolean:
      return v.boolean() ? "TRUE" : "FALSE";
    case ValueType::kNumber: {
      double n = v.number();
      char buffer[64];
      if (std::isfinite(n) && n == std::trunc(n) && std::fabs(n) < 1e15)
        std::snprintf(buffer, sizeof buffer, "%.0f", n);
      else
        std::snprintf(buffer, sizeof buffer, "%.15g", n);
      return buffer;
    }
    case ValueType::kText:
      return v.text();
    case ValueType::kDateTime:
      return FormatDateTimeText(v.time());
  }
  return std::string();
}

}  // namespace qv::formula
