#include "driver/day_number.h"

#include <gtest/gtest.h>

namespace {

struct KnownDay {
  int year, month, day;
  int32_t number;
};

// Fixed points of the calendar, on both sides of the Gregorian change.
const KnownDay kKnownDays[] = {
    {2000, 1, 1, 2451544},  {1900, 1, 1, 2415020},  {1582, 10, 15, 2299160}, {1582, 10, 4, 2299159},
    {1996, 2, 29, 2450142}, {1996, 3, 1, 2450143},  {2100, 12, 31, 2488433}, {1970, 1, 1, 2440587},
    {2000, 2, 29, 2451603}, {1600, 2, 29, 2305506}, {1000, 2, 29, 2086366},  {6700, 3, 1, 4168243},
    {-1, 1, 1, 1721058},    {1, 1, 1, 1721423},     {-4713, 1, 2, 1},
};

TEST(DayNumberTest, KnownDaysBothWays) {
  for (const KnownDay& k : kKnownDays) {
    SCOPED_TRACE(testing::Message() << k.year << "-" << k.month << "-" << k.day);
    EXPECT_EQ(DayNumber(k.year, k.month, k.day), k.number);
    CalendarDate date = DateFromDayNumber(k.number);
    EXPECT_EQ(date, (CalendarDate{static_cast<int16_t>(k.year), static_cast<int16_t>(k.month),
                                  static_cast<int16_t>(k.day)}));
  }
}

TEST(DayNumberTest, InvalidDates) {
  struct Case {
    int year, month, day;
  };
  const Case kInvalid[] = {
      {1900, 2, 29},  // not a Gregorian leap year
      {2100, 2, 29},  {2001, 2, 29}, {2000, 2, 30},  {2000, 4, 31}, {2000, 13, 1},
      {2000, 0, 1},   {2000, 1, 0},  {2000, 1, 32},  {2000, -1, 1}, {-4714, 1, 1},
      {1999, 12, 32}, {1582, 10, 5}, {1582, 10, 14},  // the days the calendar change skipped
      {6700, 2, 29},
  };
  for (const Case& c : kInvalid) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    EXPECT_EQ(DayNumber(c.year, c.month, c.day), kInvalidDayNumber);
  }
  // Julian leap years before 1582 include the centuries.
  EXPECT_NE(DayNumber(1500, 2, 29), kInvalidDayNumber);
  EXPECT_NE(DayNumber(-4713, 1, 1), kInvalidDayNumber);
}

TEST(DayNumberTest, NoDayAndInvalidGive1900) {
  EXPECT_EQ(DateFromDayNumber(0), (CalendarDate{1900, 1, 1}));
  EXPECT_EQ(DateFromDayNumber(kInvalidDayNumber), (CalendarDate{1900, 1, 1}));
}

// Every day from -4713 to 9999 gets the number after the day before it and comes back unchanged;
// the first of them, day 0, is the count's "no date" and reads back as 1900-01-01.
TEST(DayNumberTest, RoundTripEveryDayFromMinus4713To9999) {
  int32_t expected = 0;
  int failures = 0;
  for (int year = -4713; year <= 9999 && failures < 10; ++year) {
    if (year == 0) continue;  // there is no year 0
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= 31; ++day) {
        if (year == 1582 && month == 10 && day > 4 && day < 15) continue;  // skipped days
        int32_t n = DayNumber(year, month, day);
        if (n == kInvalidDayNumber) break;  // past the month's end
        CalendarDate back = n == 0 ? CalendarDate{-4713, 1, 1} : DateFromDayNumber(n);
        if (n != expected ||
            back != CalendarDate{static_cast<int16_t>(year), static_cast<int16_t>(month),
                                 static_cast<int16_t>(day)}) {
          ADD_FAILURE() << year << "-" << month << "-" << day << " gave " << n << " (expected "
                        << expected << ") and back " << back.year << "-" << back.month << "-"
                        << back.day;
          ++failures;
        }
        expected = n + 1;
      }
    }
  }
  EXPECT_EQ(expected, DayNumber(10000, 1, 1));
  EXPECT_EQ(DayNumber(1582, 10, 15), DayNumber(1582, 10, 4) + 1);
}

}  // namespace
