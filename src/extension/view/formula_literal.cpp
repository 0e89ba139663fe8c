#include "extension/view/formula_literal.h"

#include <windows.h>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// The shortest text that reads back as exactly `value`.
std::optional<std::string> NumberText(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  if (error != std::errc()) return std::nullopt;
  return std::string(text, end);
}

// Ten-thousandths as a decimal with four places; short magnitudes are padded with zeros so
// that 5 reads 0.0005.
std::string CurrencyText(int64_t tenThousandths) {
  std::string digits = DecimalText(tenThousandths);
  size_t sign = digits[0] == '-' ? 1 : 0;
  if (digits.size() - sign < 5) digits.insert(sign, 5 - (digits.size() - sign), '0');
  return digits.substr(0, digits.size() - 4) + "." + digits.substr(digits.size() - 4);
}

std::optional<std::string> LocalTimeText(const FILETIME& utc) {
  FILETIME local;
  SYSTEMTIME parts;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &parts)) {
    return std::nullopt;
  }
  char text[48];
  std::snprintf(text, sizeof text, "\"%4d/%02d/%02d  %02d:%02d:%02d\"", parts.wYear, parts.wMonth,
                parts.wDay, parts.wHour, parts.wMinute, parts.wSecond);
  return std::string(text);
}

}  // namespace

std::string DecimalText(int64_t value) {
  // The magnitude in unsigned arithmetic, so that the most negative value has one too.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  return value < 0 ? "-" + digits : digits;
}

std::string FormatStringLiteral(std::string_view text) {
  std::string literal = "\"";
  for (char c : text) {
    if (c == '"') {
      literal += "\" + '\"' + \"";
    } else {
      literal += c;
    }
  }
  literal += '"';
  return literal;
}

std::optional<std::string> FormatFormulaLiteral(const SPropValue& value) {
  switch (PROP_TYPE(value.ulPropTag)) {
    case PT_I2:
      return std::to_string(value.Value.i);
    case PT_LONG:
      return std::to_string(value.Value.l);
    case PT_R4:
      // The engine holds the value widened to double; written in full it compares equal.
      return NumberText(static_cast<double>(value.Value.flt));
    case PT_DOUBLE:
      return NumberText(value.Value.dbl);
    case PT_CURRENCY:
      return CurrencyText(value.Value.cur.int64);
    case PT_APPTIME:
      return NumberText(value.Value.at);
    case PT_BOOLEAN:
      return std::string(value.Value.b ? "TRUE" : "FALSE");
    case PT_I8:
      return DecimalText(value.Value.li.QuadPart);
    case PT_STRING8:
      if (!value.Value.lpszA) return std::nullopt;
      return FormatStringLiteral(value.Value.lpszA);
    case PT_SYSTIME:
      return LocalTimeText(value.Value.ft);
    default:
      return std::nullopt;
  }
}
