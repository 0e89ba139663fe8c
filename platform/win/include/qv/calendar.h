// The one civil calendar of the project: proleptic Gregorian dates counted in days from
// 1970-01-01, and file-time ticks (100-nanosecond intervals since 1601-01-01) split into a date
// and a time of day.  The Windows layer's time functions, the store description's time texts and
// the driver's day numbers are all built on it.  Header-only and free of state: every function
// is a pure computation.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace qv::calendar {

inline constexpr int64_t kTicksPerSecond = 10'000'000;
inline constexpr int64_t kSecondsPerDay = 86'400;
// Days from 1601-01-01, where file times start, to 1970-01-01.
inline constexpr int64_t kDaysFrom1601To1970 = 134'774;

// A proleptic Gregorian date; year 0 is 1 BC.
struct CivilDate {
  int year = 0;
  unsigned month = 0;  // 1..12
  unsigned day = 0;    // 1..31
  bool operator==(const CivilDate&) const = default;
};

// A date with a time of day, as file-time ticks split up.
struct CivilTime {
  CivilDate date;
  unsigned hour = 0, minute = 0, second = 0;
  int64_t fraction = 0;  // ticks within the second, 0..9,999,999
  unsigned weekday = 0;  // 0 Sunday .. 6 Saturday
};

inline constexpr std::chrono::year_month_day ToChrono(const CivilDate& date) {
  return std::chrono::year{date.year} / std::chrono::month{date.month} / std::chrono::day{date.day};
}

// Whether the date exists (a month of 1 to 12, a day within the month, years -32767..32767).
inline constexpr bool IsValidDate(const CivilDate& date) {
  return date.year >= -32767 && date.year <= 32767 && ToChrono(date).ok();
}

// Days from 1970-01-01 to `date`.  REQUIRES: IsValidDate(date).
inline constexpr int64_t DaysFromCivil(const CivilDate& date) {
  return std::chrono::sys_days{ToChrono(date)}.time_since_epoch().count();
}

// The date `days` after 1970-01-01.  REQUIRES: the year lies within -32767..32767.
inline constexpr CivilDate CivilFromDays(int64_t days) {
  const std::chrono::year_month_day ymd{
      std::chrono::sys_days{std::chrono::days{static_cast<std::chrono::days::rep>(days)}}};
  return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
          static_cast<unsigned>(ymd.day())};
}

// File-time ticks split into date and time.  REQUIRES: ticks >= 0.
inline constexpr CivilTime CivilTimeFromTicks(int64_t ticks) {
  const int64_t seconds = ticks / kTicksPerSecond;
  const int64_t daysFrom1601 = seconds / kSecondsPerDay;
  const int64_t secondOfDay = seconds % kSecondsPerDay;
  CivilTime time;
  time.date = CivilFromDays(daysFrom1601 - kDaysFrom1601To1970);
  time.hour = static_cast<unsigned>(secondOfDay / 3600);
  time.minute = static_cast<unsigned>(secondOfDay / 60 % 60);
  time.second = static_cast<unsigned>(secondOfDay % 60);
  time.fraction = ticks % kTicksPerSecond;
  time.weekday = static_cast<unsigned>((daysFrom1601 + 1) % 7);  // 1601-01-01 was a Monday
  return time;
}

// The file-time ticks of a date and time (the weekday is not read); none for a date that does
// not exist, a time of day out of range, or a time before 1601 or past what 64 bits of ticks hold.
inline constexpr std::optional<int64_t> TicksFromCivilTime(const CivilTime& time) {
  if (!IsValidDate(time.date) || time.hour > 23 || time.minute > 59 || time.second > 59 ||
      time.fraction < 0 || time.fraction >= kTicksPerSecond) {
    return std::nullopt;
  }
  const int64_t days = DaysFromCivil(time.date) + kDaysFrom1601To1970;
  if (days < 0 || days > INT64_MAX / (kSecondsPerDay * kTicksPerSecond)) return std::nullopt;
  const int64_t seconds = days * kSecondsPerDay + time.hour * 3600 + time.minute * 60 + time.second;
  return seconds * kTicksPerSecond + time.fraction;
}

}  // namespace qv::calendar
