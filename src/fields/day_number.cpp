/*
 * Converts between calendar dates and day numbers, by the Julian calendar before 1582-10-15 and
 * the Gregorian from that day on. DayNumber answers a year, month or day out of range with
 * kInvalidDayNumber, and DateFromDayNumber turns that value and 0 into 1900-01-01. The numbers are
 * one below the astronomical Julian day number: 2000-01-01 gives 2451544.
 */
#include "fields/day_number.h"

#include <cstdint>

namespace {

// Truncation toward zero of the calendar's floating-point steps.
int64_t Trunc(double x) { return static_cast<int64_t>(x); }

bool IsLeapYear(int year) {
  if (year < 1582) return year % 4 == 0;
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int MonthLength(int year, int month) {
  static const int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kLengths[month - 1];
}

}  // namespace

int32_t DayNumber(int year, int month, int day) {
  if (year < -4713 || month < 1 || month > 12 || day < 1 || day > MonthLength(year, month))
    return kInvalidDayNumber;

  int64_t y = year < 0 ? year + 1 : year;  // there is no year 0
  int64_t m = month;
  // January and February count as months 13 and 14 of the year before. The leap day then ends the
  // counted year, and the factor 30.6001 yields the right month starts.
  if (m <= 2) {
    y -= 1;
    m += 12;
  }
  // From 1582-10-15 on, the Gregorian correction applies.
  int64_t b = 0;
  if ((y * 100 + m) * 100 + day >= 15821015) {
    int64_t a = Trunc(static_cast<double>(y) * 0.01);
    b = a / 4 - a + 2;
  }
  return static_cast<int32_t>(Trunc(30.6001 * static_cast<double>(m + 1)) +
                              Trunc(365.25 * static_cast<double>(y)) + b + day + 1720994);
}

CalendarDate DateFromDayNumber(int32_t n) {
  if (n == 0 || n == kInvalidDayNumber) return {1900, 1, 1};

  int64_t z = static_cast<int64_t>(n) + 1;
  if (z >= 2299161) {
    int64_t alpha = Trunc((static_cast<double>(z) - 1867216.25) * 2.7379070069885075e-05);
    z = z + 1 + alpha - alpha / 4;
  }
  int64_t b = z > 1721423 ? z + 1524 : z + 1158;
  int64_t c = Trunc((static_cast<double>(b) - 122.1) * 0.0027378507871321013);
  int64_t d = Trunc(365.25 * static_cast<double>(c));
  int64_t e = Trunc(static_cast<double>(b - d) * 0.03267963176590926);

  int64_t day = b - d - Trunc(30.6001 * static_cast<double>(e));
  int64_t month = e <= 13 ? e - 1 : e - 13;
  int64_t year = month > 2 ? c - 4716 : c - 4715;
  return {static_cast<int16_t>(year), static_cast<int16_t>(month), static_cast<int16_t>(day)};
}
