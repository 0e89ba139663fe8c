/*
 * Converts between instants, local calendar fields and texts, and writes any value as display
 * text. The calendar work goes through the system's file-time calls, which also reject impossible
 * dates, while the texts are read and written by hand. Reading ends in FromLocalTime and writing
 * starts from ToLocalTime, so both sides use local time and only the tick count is UTC. Failures
 * come back as an empty optional or an empty text.
 */
#include "value.h"

#include <charconv>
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
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4294967301.
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

FILETIME FileTimeOf(int64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return ft;
}

// Reads a run of decimal digits; false when there is none.
// Date texts and whole numbers are formatted by hand: they are most of a report's cells, and
// snprintf costs several times more for each.

// Writes `value` in at least `width` digits, padded with `pad`; answers the end.
char* PutNumber(char* at, int value, int width, char pad) {
  // Twelve places hold any int, as the longest, -2147483648, has eleven characters. std::to_chars
  // writes no terminating NUL, so the end it returns is the only mark of the length.
  char digits[12];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  for (int n = static_cast<int>(end - digits); n < width; ++n) *at++ = pad;
  for (const char* d = digits; d < end; ++d) *at++ = *d;
  return at;
}

// "yyyy/mm/dd" (the year padded with blanks to four places, as "%4d" pads it); answers the end.
char* PutDate(char* at, const LocalTime& l) {
  // The width is a minimum, so a year such as 30827 is written in full.
  at = PutNumber(at, l.year, 4, ' ');
  *at++ = '/';
  at = PutNumber(at, l.month, 2, '0');
  *at++ = '/';
  return PutNumber(at, l.day, 2, '0');
}

// Stops after maxDigits and leaves the rest for the caller to judge: with a limit of 2, "2913"
// gives 29 and leaves pos at the 1. The limit also keeps the sum within an int.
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
  // Must come before the casts to WORD, which would wrap a year of 67532 to 1996.
  if (l.year < 1601 || l.year > 30827) return std::nullopt;
  st.wYear = static_cast<WORD>(l.year);
  st.wMonth = static_cast<WORD>(l.month);
  st.wDay = static_cast<WORD>(l.day);
  st.wHour = static_cast<WORD>(l.hour);
  st.wMinute = static_cast<WORD>(l.minute);
  st.wSecond = static_cast<WORD>(l.second);
  FILETIME local, utc;
  // The first call is what refuses dates such as 30 February, as nothing before it compares the
  // day with the month.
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
  // The year may have five digits, so that each year FormatDateText can write is also read back.
  if (!ReadNumber(text, pos, l.year, 5) || !separator() || !ReadNumber(text, pos, l.month, 2) ||
      !separator() || !ReadNumber(text, pos, l.day, 2))
    return std::nullopt;
  size_t blanks = pos;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos < text.size()) {
    // Something follows the day without a blank, as in "1996/02/2913:05".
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
  // Parts that were not given are still 0 here, so a date alone means midnight.
  if (l.hour > 23 || l.minute > 59 || l.second > 59) return std::nullopt;
  return FromLocalTime(l);
}

std::string FormatDateTimeText(DateTime t) {
  auto l = ToLocalTime(t);
  if (!l) return std::string();
  char buffer[40];
  char* at = PutDate(buffer, *l);
  *at++ = ' ';
  *at++ = ' ';
  at = PutNumber(at, l->hour, 2, '0');
  *at++ = ':';
  at = PutNumber(at, l->minute, 2, '0');
  *at++ = ':';
  at = PutNumber(at, l->second, 2, '0');
  // Built from the two ends, so the buffer needs no NUL. The longest text, with a five-digit year,
  // takes 21 characters.
  return std::string(buffer, at);
}

std::string FormatDateText(DateTime t) {
  auto l = ToLocalTime(t);
  if (!l) return std::string();
  char buffer[24];
  return std::string(buffer, PutDate(buffer, *l));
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
      // A whole number below 1e15 is exact in an int64_t; -0 keeps its sign as "%.0f" does.
      if (std::isfinite(n) && n == std::trunc(n) && std::fabs(n) < 1e15 &&
          !(n == 0 && std::signbit(n)))
        return std::string(
            buffer, std::to_chars(buffer, buffer + sizeof buffer, static_cast<int64_t>(n)).ptr);
      // Takes what the whole-number form leaves: fractions, magnitudes from 1e15 up, infinities,
      // NaN and -0. Fifteen digits hide binary rounding, so 0.1 + 0.2 reads 0.3.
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
