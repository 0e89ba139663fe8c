#include "driver/day_number.h"

#include <cstdint>

#include "qv/calendar.h"

namespace {

// 1970-01-01, where the civil calendar counts from.
constexpr int32_t kDayNumberOf1970 = 2440587;
// 1582-10-15, the first Gregorian day; the day before it is the Julian 1582-10-04.
constexpr int32_t kFirstGregorianDayNumber = 2299160;

bool IsGregorian(int year, int month, int day) {
  return year > 1582 || (year == 1582 && (month > 10 || (month == 10 && day >= 15)));
}

// The ten days the calendar change skipped: 1582-10-05 to 1582-10-14 never were.
bool IsSkipped(int year, int month, int day) {
  return year == 1582 && month == 10 && day > 4 && day < 15;
}

// Before 1582 every fourth year is a leap year, counted on the year as written (4 BC leaps).
int JulianMonthLength(int year, int month) {
  static const int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && year % 4 == 0 ? 29 : kLengths[month - 1];
}

// The count's own formula for Julian dates, in integers: trunc(30.6001 × (m + 1)) and
// trunc(365.25 × y) without rounding errors.
int32_t JulianDayNumber(int year, int month, int day) {
  int64_t y = year < 0 ? year + 1 : year;  // there is no year 0
  int64_t m = month;
  if (m <= 2) {
    y -= 1;
    m += 12;
  }
  return static_cast<int32_t>(306001 * (m + 1) / 10000 + 36525 * y / 100 + day + 1720994);
}

// The inverse of JulianDayNumber, likewise in integers.  REQUIRES: n < kFirstGregorianDayNumber.
CalendarDate JulianDate(int32_t n) {
  const int64_t z = static_cast<int64_t>(n) + 1;
  const int64_t b = z > 1721423 ? z + 1524 : z + 1158;
  const int64_t c = (100 * b - 12210) / 36525;
  const int64_t d = 36525 * c / 100;
  const int64_t e = (b - d) * 10000 / 306001;
  const int64_t day = b - d - 306001 * e / 10000;
  const int64_t month = e < 14 ? e - 1 : e - 13;
  const int64_t year = month > 2 ? c - 4716 : c - 4715;
  return {static_cast<int16_t>(year), static_cast<int16_t>(month), static_cast<int16_t>(day)};
}

}  // namespace

int32_t DayNumber(int year, int month, int day) {
  if (year < -4713 || month < 1 || month > 12 || day < 1 || IsSkipped(year, month, day))
    return kInvalidDayNumber;
  if (IsGregorian(year, month, day)) {
    const qv::calendar::CivilDate date{year, static_cast<unsigned>(month),
                                       static_cast<unsigned>(day)};
    if (!qv::calendar::IsValidDate(date)) return kInvalidDayNumber;
    return static_cast<int32_t>(qv::calendar::DaysFromCivil(date) + kDayNumberOf1970);
  }
  if (day > JulianMonthLength(year, month)) return kInvalidDayNumber;
  return JulianDayNumber(year, month, day);
}

CalendarDate DateFromDayNumber(int32_t n) {
  if (n == 0 || n == kInvalidDayNumber) return {1900, 1, 1};
  if (n < kFirstGregorianDayNumber) return JulianDate(n);
  const qv::calendar::CivilDate date =
      qv::calendar::CivilFromDays(static_cast<int64_t>(n) - kDayNumberOf1970);
  return {static_cast<int16_t>(date.year), static_cast<int16_t>(date.month),
          static_cast<int16_t>(date.day)};
}
