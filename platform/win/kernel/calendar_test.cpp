/*
 * Checks the conversions between civil dates, day counts from 1970 and ticks of a ten-millionth of
 * a second from 1601. Known days must convert alike in both directions, and impossible dates must
 * be refused by both the validity check and the tick conversion. One moment then goes to ticks and
 * back before the limits of the range are tried.
 */
#include "qv/calendar.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using qv::calendar::CivilDate;
using qv::calendar::CivilTime;

struct KnownDay {
  CivilDate date;
  int64_t daysFrom1970;
  unsigned weekday;  // 0 Sunday
};

const KnownDay kKnownDays[] = {
    {{1601, 1, 1}, -134774, 1},     {{1970, 1, 1}, 0, 4},         {{1969, 12, 31}, -1, 3},
    {{2000, 2, 29}, 11016, 2},      {{2000, 3, 1}, 11017, 3},     {{1900, 3, 1}, -25508, 4},
    {{30827, 12, 31}, 10540167, 5}, {{1582, 10, 15}, -141427, 5},
};

TEST(Calendar, KnownDaysBothWays) {
  for (const KnownDay& k : kKnownDays) {
    SCOPED_TRACE(testing::Message() << k.date.year << "-" << k.date.month << "-" << k.date.day);
    EXPECT_TRUE(qv::calendar::IsValidDate(k.date));
    EXPECT_EQ(qv::calendar::DaysFromCivil(k.date), k.daysFrom1970);
    EXPECT_EQ(qv::calendar::CivilFromDays(k.daysFrom1970), k.date);
    // Ticks count from 1601-01-01, so the 1582 row is checked as a day count only. The largest
    // row, 30827-12-31, gives (10540167 + 134774) * 864000000000 = 9223149024000000000 ticks,
    // which still fits in int64_t.
    if (k.date.year >= 1601) {
      const int64_t ticks = (k.daysFrom1970 + qv::calendar::kDaysFrom1601To1970) * 86400 * 10000000;
      const CivilTime time = qv::calendar::CivilTimeFromTicks(ticks + 1);
      EXPECT_EQ(time.date, k.date);
      EXPECT_EQ(time.weekday, k.weekday);
      EXPECT_EQ(time.fraction, 1);
    }
  }
}

// 1900 and 2100 divide by 100 but not by 400, so they have no 29 February, while 2000 has one.
TEST(Calendar, DatesThatDoNotExist) {
  const CivilDate kInvalid[] = {{1900, 2, 29}, {2100, 2, 29}, {2001, 2, 29}, {2000, 4, 31},
                                {2000, 13, 1}, {2000, 0, 1},  {2000, 1, 0},  {40000, 1, 1}};
  for (const CivilDate& date : kInvalid) {
    SCOPED_TRACE(testing::Message() << date.year << "-" << date.month << "-" << date.day);
    EXPECT_FALSE(qv::calendar::IsValidDate(date));
    CivilTime time;
    time.date = date;
    EXPECT_EQ(qv::calendar::TicksFromCivilTime(time), std::nullopt);
  }
}

TEST(Calendar, TicksGoThereAndBack) {
  CivilTime time;
  time.date = {2026, 12, 18};
  time.hour = 23;
  time.minute = 59;
  time.second = 59;
  time.fraction = 9999999;
  const std::optional<int64_t> ticks = qv::calendar::TicksFromCivilTime(time);
  ASSERT_TRUE(ticks.has_value());
  const CivilTime back = qv::calendar::CivilTimeFromTicks(*ticks);
  EXPECT_EQ(back.date, time.date);
  EXPECT_EQ(back.hour, 23u);
  EXPECT_EQ(back.minute, 59u);
  EXPECT_EQ(back.second, 59u);
  EXPECT_EQ(back.fraction, 9999999);
  EXPECT_EQ(back.weekday, 5u);  // a Friday
  // One more tick carries through second, minute and hour into the next day.
  EXPECT_EQ(qv::calendar::CivilTimeFromTicks(*ticks + 1).date, (CivilDate{2026, 12, 19}));

  // Out of range: before 1601, past 64 bits of ticks, a time of day that does not exist.
  time.date = {1600, 12, 31};
  EXPECT_EQ(qv::calendar::TicksFromCivilTime(time), std::nullopt);
  time.date = {32767, 1, 1};
  EXPECT_EQ(qv::calendar::TicksFromCivilTime(time), std::nullopt);
  time.date = {2000, 1, 1};
  time.hour = 24;
  EXPECT_EQ(qv::calendar::TicksFromCivilTime(time), std::nullopt);
  // Clears the hour of 24 and the values left from above, so that only the fraction, a whole
  // second, is out of range.
  time.hour = time.minute = time.second = 0;
  time.fraction = 10000000;
  EXPECT_EQ(qv::calendar::TicksFromCivilTime(time), std::nullopt);
  time.fraction = 0;
  // 2000-01-01 is day 10957 from 1970, so (10957 + 134774) * 864000000000 ticks.
  EXPECT_EQ(qv::calendar::TicksFromCivilTime(time), 125911584000000000);
}

}  // namespace
