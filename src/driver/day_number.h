// The day-number calendar in which dates cross to the report engine.
//
// Days are counted like Julian day numbers at midnight: 2451544 is 2000-01-01, 2299160 is
// 1582-10-15 (the first Gregorian day) and 2299159 is 1582-10-04, the Julian day before it.
// Dates before 1582-10-15 are Julian-calendar dates.  kInvalidDayNumber marks an invalid date.
#pragma once

#include <cstdint>

inline constexpr int32_t kInvalidDayNumber = -1;

struct CalendarDate {
  int16_t year;
  int16_t month;
  int16_t day;
  bool operator==(const CalendarDate&) const = default;
};

// The day number of the date, or kInvalidDayNumber for a year below -4713, a month outside 1..12
// or a day outside the month.  Negative years count back from 1 BC = -1 (there is no year 0).
int32_t DayNumber(int year, int month, int day);

// The date of day number `n`; 0 and kInvalidDayNumber give 1900-01-01.
CalendarDate DateFromDayNumber(int32_t n);
