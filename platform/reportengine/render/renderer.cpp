/*
 * Chooses a renderer for an output format and turns values into the text that renderers write.
 * Cell text takes two routes: CellText is for people and may follow a date format, while DataText
 * keeps to forms a program can read back. Both send numbers through ExactNumberText, and IsoText
 * serves DataText in full and CellText when the format is "iso". The date helpers work from an
 * instant in ticks and its local calendar fields, and get the zone offset by subtracting one from
 * the other.
 */
#include "renderer.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "csv_renderer.h"
#include "html_renderer.h"
#include "json_renderer.h"
#include "pdf_renderer.h"
#include "text_renderer.h"

namespace qv::render {

std::optional<Format> FormatFromName(std::string_view name) {
  if (name == "text") return Format::kText;
  if (name == "csv") return Format::kCsv;
  if (name == "json") return Format::kJson;
  if (name == "html") return Format::kHtml;
  if (name == "pdf") return Format::kPdf;
  return std::nullopt;
}

std::optional<Format> FormatFromPath(std::string_view path) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a directory, so "dir.d/report" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return std::nullopt;
  std::string ext(path.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // These two extensions differ from the format names; the rest are looked up as names, so
  // "report.HTML" is lowered to "html" and found there.
  if (ext == "txt") return Format::kText;
  if (ext == "htm") return Format::kHtml;
  return FormatFromName(ext);
}

std::unique_ptr<Renderer> MakeRenderer(Format format, std::ostream& out,
                                       const RenderOptions& options) {
  switch (format) {
    case Format::kText:
      return std::make_unique<TextRenderer>(out, options.color, options.dateFormat);
    case Format::kCsv:
      return std::make_unique<CsvRenderer>(out);
    case Format::kJson:
      return std::make_unique<JsonRenderer>(out);
    case Format::kHtml:
      return std::make_unique<HtmlRenderer>(out, options.runDate, options.dateFormat);
    case Format::kPdf:
      return MakePdfRenderer(out, options);
  }
  // Each enumerator returns above, so this is reached only by a value outside the enum.
  return nullptr;
}

// Whole numbers below 1e15 lose their decimals and others are rounded to two: 400 gives "400",
// 12.5 gives "12.50". Rounding makes this a form for reading, unlike ExactNumberText.
std::string NumberText(double n) {
  char buffer[64];
  if (std::isfinite(n) && n == std::trunc(n) && std::fabs(n) < 1e15)
    std::snprintf(buffer, sizeof buffer, "%.0f", n);
  else
    std::snprintf(buffer, sizeof buffer, "%.2f", n);
  return buffer;
}

namespace {

// Days from 1970-01-01 to a day of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, which puts the leap day last, so January and February belong to
  // the year before. For 1970-01-01 y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 *
  // 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down; yoe then
  // stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// 100-nanosecond ticks from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochTicks = 116444736000000000;

// How far local time is ahead of UTC at `t`, in seconds.
int64_t OffsetSeconds(formula::DateTime t, const formula::LocalTime& l) {
  int64_t ticks = t.ticks - kUnixEpochTicks;
  // Rounds down to whole seconds before 1970 too: -1 tick divides to 0, and the subtraction makes
  // it -1. Without it the offset would be one second out for such instants with a fraction.
  int64_t utc = ticks / 10000000 - (ticks % 10000000 < 0);
  int64_t local =
      DaysFromCivil(l.year, l.month, l.day) * 86400 + l.hour * 3600 + l.minute * 60 + l.second;
  return local - utc;
}

// A date-time by a strftime pattern, in local time (%z and %Z give the local zone).
std::string PatternText(formula::DateTime t, const std::string& pattern) {
  auto l = formula::ToLocalTime(t);
  if (!l) return std::string();
  std::tm tm{};
  tm.tm_year = l->year - 1900;
  tm.tm_mon = l->month - 1;
  tm.tm_mday = l->day;
  tm.tm_hour = l->hour;
  tm.tm_min = l->minute;
  tm.tm_sec = l->second;
  tm.tm_wday = l->dayOfWeek;
  // tm_yday counts from 0, so 1 January gives 0.
  tm.tm_yday =
      static_cast<int>(DaysFromCivil(l->year, l->month, l->day) - DaysFromCivil(l->year, 1, 1));
  tm.tm_gmtoff = static_cast<long>(OffsetSeconds(t, *l));
  // Whether summer time is in force, and the zone's name (%Z), as the C library sees the instant;
  // strftime writes no %z without the first.
  int64_t ticks = t.ticks - kUnixEpochTicks;
  std::time_t seconds = static_cast<std::time_t>(ticks / 10000000 - (ticks % 10000000 < 0));
  std::tm zone{};
  // The C library's zone data is used only when its offset equals the one computed from the local
  // fields; otherwise the name and summer-time flag could contradict the hour being printed.
  if (localtime_r(&seconds, &zone) && zone.tm_gmtoff == tm.tm_gmtoff) {
    tm.tm_isdst = zone.tm_isdst;
    tm.tm_zone = zone.tm_zone;
  }
  char buffer[256];
  size_t n = std::strftime(buffer, sizeof buffer, pattern.c_str(), &tm);
  return std::string(buffer, n);
}

// Currency has four decimals; shown with at least two, as money is.
std::string CurrencyText(double n) {
  char buffer[64];
  // Four decimals are written, then trailing zeros go until two are left: 12.5 becomes "12.5000",
  // then "12.50", while 0.1234 stays whole.
  std::snprintf(buffer, sizeof buffer, "%.4f", n);
  std::string s(buffer);
  size_t dot = s.find('.');
  while (s.size() > dot + 3 && s.back() == '0') s.pop_back();
  // A tiny negative amount such as -0.00001 rounds to "-0.0000" and would otherwise show a minus
  // sign on zero.
  return s == "-0.00" ? "0.00" : s;
}

}  // namespace

std::string IsoText(formula::DateTime t, bool dateOnly) {
  auto l = formula::ToLocalTime(t);
  if (!l) return std::string();
  char buffer[48];
  if (dateOnly) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", l->year, l->month, l->day);
    return buffer;
  }
  int64_t offset = OffsetSeconds(t, *l);
  // The sign is taken off before dividing and written separately: -12600 seconds gives 210
  // minutes, printed as "-03:30".
  int64_t minutes = (offset < 0 ? -offset : offset) / 60;
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", l->year,
                l->month, l->day, l->hour, l->minute, l->second, offset < 0 ? '-' : '+',
                static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
  return buffer;
}

std::string ExactNumberText(double n, ColumnKind kind) {
  if (kind == ColumnKind::kCurrency && std::isfinite(n)) return CurrencyText(n);
  char buffer[64];
  // Up to 2^53 every whole number is exact.
  if (std::isfinite(n) && n == std::trunc(n) && std::fabs(n) <= 9007199254740992.0) {
    std::snprintf(buffer, sizeof buffer, "%.0f", n);
    return buffer;
  }
  // Without a precision argument to_chars writes the shortest digits that read back to the same
  // double, so 0.1 stays "0.1".
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

// The type of the value picks the branch, and the column's kind only refines it, so a date-time in
// a text column is still formatted as a date-time.
std::string CellText(const formula::Value& value, ColumnKind kind, const std::string& dateFormat) {
  switch (value.type()) {
    case formula::ValueType::kDateTime: {
      bool dateOnly = kind == ColumnKind::kDate;
      if (dateFormat == "iso") return IsoText(value.time(), dateOnly);
      if (!dateFormat.empty()) return PatternText(value.time(), dateFormat);
      return dateOnly ? formula::FormatDateText(value.time())
                      : formula::FormatDateTimeText(value.time());
    }
    case formula::ValueType::kNumber: {
      std::string text = ExactNumberText(value.number(), kind);
      return text.empty() ? formula::DisplayText(value) : text;
    }
    default:
      return formula::DisplayText(value);
  }
}

// There is no date format parameter, so a reader's preferred pattern cannot change what a data
// file holds.
std::string DataText(const formula::Value& value, ColumnKind kind) {
  switch (value.type()) {
    case formula::ValueType::kDateTime:
      return IsoText(value.time(), kind == ColumnKind::kDate);
    case formula::ValueType::kNumber:
      return ExactNumberText(value.number(), kind);
    default:
      return formula::DisplayText(value);
  }
}

}  // namespace qv::render
