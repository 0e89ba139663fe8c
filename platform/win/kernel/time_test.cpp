/*
 * Checks the file-time and system-time conversions against fixed instants. The zone tables hold
 * times as text: Parse and Join turn them into a FILETIME, the function under test moves it, and
 * Split and Text turn the result back into text to compare. The zone tests therefore also lean on
 * SystemTimeToFileTime and FileTimeToSystemTime, which have tests of their own. TZ is state of the
 * whole process, so a test that depends on it sets it first and leaves it set afterwards.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdint>

#include "win/kernel.h"

namespace {

constexpr uint64_t kTicksPerSecond = 10'000'000;
// Ticks from 1601-01-01 to 1970-01-01: 11,644,473,600 seconds times 10,000,000.
constexpr uint64_t kUnixEpochTicks = UINT64_C(116444736000000000);

// Seconds before 1970 work too, back to 1601: the unsigned multiplication and addition wrap modulo
// 2^64 and end at the right count.
FILETIME FromUnix(int64_t seconds) {
  uint64_t ticks = kUnixEpochTicks + static_cast<uint64_t>(seconds) * kTicksPerSecond;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
uint64_t Ticks(const FILETIME& t) { return (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; }

// Uses EXPECT because ASSERT cannot return from a function with a result; after a failure the
// caller goes on with a zeroed time.
SYSTEMTIME Split(const FILETIME& t) {
  SYSTEMTIME s{};
  EXPECT_TRUE(FileTimeToSystemTime(&t, &s));
  return s;
}

// The 0 after the month is the day of the week, which SystemTimeToFileTime does not read.
FILETIME Join(int year, int month, int day, int hour, int minute, int second, int ms = 0) {
  SYSTEMTIME s{static_cast<WORD>(year),   static_cast<WORD>(month), 0,
               static_cast<WORD>(day),    static_cast<WORD>(hour),  static_cast<WORD>(minute),
               static_cast<WORD>(second), static_cast<WORD>(ms)};
  FILETIME t{};
  EXPECT_TRUE(SystemTimeToFileTime(&s, &t));
  return t;
}

// Leaves out weekday and milliseconds, so a test that cares compares them separately. %04d is a
// minimum width: the year 30828 prints all five digits.
std::string Text(const SYSTEMTIME& s) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", s.wYear, s.wMonth, s.wDay,
                s.wHour, s.wMinute, s.wSecond);
  return buffer;
}

void UseZone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

// The local text is compared as a string with the output of Text, so it needs the same zero
// padding.
struct ToLocalCase {
  const char* zone;
  const char* utc;    // "YYYY-MM-DD hh:mm:ss"
  const char* local;  // what the local clock read at that instant
};

// Each instant is read with the offset in force at that instant: on both sides of the changes of
// 2024 in Berlin (31 March 01:00 UTC forward, 27 October 01:00 UTC back), east of UTC with no
// daylight saving (Tokyo), and west of UTC.
const ToLocalCase kToLocalCases[] = {
    {"Europe/Berlin", "2024-03-31 00:59:59", "2024-03-31 01:59:59"},
    {"Europe/Berlin", "2024-03-31 01:00:00", "2024-03-31 03:00:00"},
    {"Europe/Berlin", "2024-07-01 12:00:00", "2024-07-01 14:00:00"},
    {"Europe/Berlin", "2024-10-27 00:59:59", "2024-10-27 02:59:59"},
    {"Europe/Berlin", "2024-10-27 01:00:00", "2024-10-27 02:00:00"},
    {"Europe/Berlin", "2024-12-31 23:30:00", "2025-01-01 00:30:00"},
    {"Asia/Tokyo", "2024-01-01 14:59:59", "2024-01-01 23:59:59"},
    {"Asia/Tokyo", "2024-01-01 15:00:00", "2024-01-02 00:00:00"},
    {"Asia/Tokyo", "2024-07-01 00:00:00", "2024-07-01 09:00:00"},
    {"America/New_York", "2024-01-01 03:00:00", "2023-12-31 22:00:00"},
    {"America/New_York", "2024-07-01 03:00:00", "2024-06-30 23:00:00"},
    {"UTC", "2024-02-29 12:34:56", "2024-02-29 12:34:56"},
};

// %d reads "08" as decimal 8, where %i would take the leading zero for octal. No zone is applied:
// whether the text means UTC or local time is up to the caller.
FILETIME Parse(const char* text) {
  int y, mo, d, h, mi, s;
  EXPECT_EQ(std::sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s), 6);
  return Join(y, mo, d, h, mi, s);
}

TEST(FileTimeToLocalFileTime, UsesTheOffsetInForceAtTheInstant) {
  for (const ToLocalCase& c : kToLocalCases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.utc);
    UseZone(c.zone);
    FILETIME utc = Parse(c.utc), local{};
    // Berlin at 00:59:59 UTC on 31 March is still at +1 h and reads 01:59:59; one second later the
    // offset is +2 h and the clock reads 03:00:00.
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    EXPECT_EQ(Text(Split(local)), c.local);
  }
}

// Offsets are remembered per day: a day read in one zone is read again in the next zone, and
// every minute of a day with a change still gets the offset of its own instant.
TEST(FileTimeToLocalFileTime, TakesUpAChangeOfZoneOnADayAlreadyRead) {
  // 12:00 UTC in July is 14:00 in Berlin (+2 h) and 21:00 in Tokyo (+9 h). The return to Berlin
  // shows that a change back is taken up as well.
  const char* zones[][2] = {{"Europe/Berlin", "2024-07-01 14:00:00"},
                            {"Asia/Tokyo", "2024-07-01 21:00:00"},
                            {"Europe/Berlin", "2024-07-01 14:00:00"}};
  for (const auto& [zone, expected] : zones) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);  // no tzset: the conversion must notice the change itself
    FILETIME utc = Parse("2024-07-01 12:00:00"), local{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    EXPECT_EQ(Text(Split(local)), expected);
  }
  UseZone("Europe/Berlin");
  // Midnight UTC, not Berlin midnight, so the minute counter below is minutes of UTC.
  const uint64_t midnight = Ticks(Parse("2024-10-27 00:00:00"));
  for (uint64_t minute = 0; minute < 24 * 60; ++minute) {
    const uint64_t ticks = midnight + minute * 60 * kTicksPerSecond;
    FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}, local{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    const uint64_t offset = minute < 60 ? 2 * 3600 : 3600;  // back from summer time at 01:00 UTC
    // Minute 59 is 00:59 UTC and must be 7200 s ahead, minute 60 must be 3600 s ahead. Berlin is
    // east of UTC, so the unsigned difference does not wrap.
    EXPECT_EQ(Ticks(local) - ticks, offset * kTicksPerSecond) << minute;
  }
}

struct ToUtcCase {
  const char* zone;
  const char* local;
  const char* utc;
};

// The local clock back to the instant; the skipped hour of spring is read with the offset before
// the change, the repeated hour of autumn gives its earlier instant.
const ToUtcCase kToUtcCases[] = {
    {"Europe/Berlin", "2024-03-31 01:59:59", "2024-03-31 00:59:59"},
    {"Europe/Berlin", "2024-03-31 02:30:00", "2024-03-31 01:30:00"},  // does not exist
    {"Europe/Berlin", "2024-03-31 03:00:00", "2024-03-31 01:00:00"},
    {"Europe/Berlin", "2024-10-27 02:30:00", "2024-10-27 00:30:00"},  // occurs twice
    {"Europe/Berlin", "2024-10-27 03:00:00", "2024-10-27 02:00:00"},
    {"Asia/Tokyo", "2024-01-02 00:00:00", "2024-01-01 15:00:00"},
    {"America/New_York", "2024-03-10 02:30:00", "2024-03-10 07:30:00"},  // does not exist
    {"America/New_York", "2024-11-03 01:30:00", "2024-11-03 05:30:00"},  // occurs twice
};

TEST(LocalFileTimeToFileTime, FindsTheInstantOfALocalTime) {
  for (const ToUtcCase& c : kToUtcCases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.local);
    UseZone(c.zone);
    FILETIME local = Parse(c.local), utc{};
    // For 02:30 on 27 October the offsets a day either side are +2 h and +1 h; both candidates,
    // 00:30 and 01:30 UTC, have their own offset in force, and the earlier wins. For 02:30 on 31
    // March neither candidate does, so the offset before the change, +1 h, gives 01:30 UTC.
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
    EXPECT_EQ(Text(Split(utc)), c.utc);
  }
}

TEST(FileTimeToLocalFileTime, RoundTripsEveryHourAcrossAYear) {
  UseZone("Europe/Berlin");
  FILETIME start = Parse("2024-01-01 00:00:00");
  for (uint64_t hour = 0; hour < 366 * 24; ++hour) {
    // The 17 extra ticks, 1.7 microseconds, show that the fraction of a second survives both
    // conversions.
    uint64_t ticks = Ticks(start) + hour * 3600 * kTicksPerSecond + 17;
    FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}, local{}, back{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    // Only the second 02:xx of the autumn night maps back to the first.
    uint64_t difference = Ticks(utc) - Ticks(back);
    // 01:00 UTC on 27 October reads 02:00 locally, which maps back to 00:00 UTC, 3600 s earlier. A
    // result later than the start would wrap to a huge number and fail.
    EXPECT_TRUE(difference == 0 || difference == 3600 * kTicksPerSecond) << hour;
  }
}

TEST(FileTimeToSystemTime, SplitsKnownInstants) {
  struct Case {
    uint64_t ticks;
    const char* text;
    WORD day_of_week;
    WORD milliseconds;
  };
  // Weekdays count from Sunday as 0, so 1601 began on a Monday. In the third row 1234 * 10000
  // ticks are 1.234 s: one second in the text and 234 ms beside it. The last row is the largest
  // accepted count; its year is past the 30827 that SystemTimeToFileTime takes, so it converts in
  // this direction only.
  const Case cases[] = {
      {0, "1601-01-01 00:00:00", 1, 0},
      {kUnixEpochTicks, "1970-01-01 00:00:00", 4, 0},
      {Ticks(FromUnix(951782400)) + 1234 * 10000, "2000-02-29 00:00:01", 2, 234},
      {Ticks(FromUnix(1709210096)), "2024-02-29 12:34:56", 4, 0},
      {UINT64_C(0x7FFFFFFFFFFFFFFF), "30828-09-14 02:48:05", 4, 477},
  };
  for (const Case& c : cases) {
    FILETIME t{static_cast<DWORD>(c.ticks), static_cast<DWORD>(c.ticks >> 32)};
    SYSTEMTIME s = Split(t);
    EXPECT_EQ(Text(s), c.text);
    EXPECT_EQ(s.wDayOfWeek, c.day_of_week) << c.text;
    EXPECT_EQ(s.wMilliseconds, c.milliseconds) << c.text;
  }
  // 2^63 ticks, one more than the largest accepted count.
  FILETIME too_big{0, 0x80000000};
  SYSTEMTIME s;
  EXPECT_FALSE(FileTimeToSystemTime(&too_big, &s));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(SystemTimeToFileTime, RejectsFieldsOutOfRange) {
  struct Case {
    SYSTEMTIME time;
    bool valid;
  };
  // The third field is the weekday; the last row gives a Saturday for what was a Monday and is
  // still valid. 29 February exists in 2000 but not in 1900, which is divisible by 100 and not by
  // 400.
  const Case cases[] = {
      {{2024, 2, 0, 29, 0, 0, 0, 0}, true},    {{2023, 2, 0, 29, 0, 0, 0, 0}, false},
      {{1900, 2, 0, 29, 0, 0, 0, 0}, false},   {{2000, 2, 0, 29, 0, 0, 0, 0}, true},
      {{1600, 12, 0, 31, 0, 0, 0, 0}, false},  {{1601, 1, 0, 1, 0, 0, 0, 0}, true},
      {{2024, 13, 0, 1, 0, 0, 0, 0}, false},   {{2024, 0, 0, 1, 0, 0, 0, 0}, false},
      {{2024, 4, 0, 31, 0, 0, 0, 0}, false},   {{2024, 1, 0, 1, 24, 0, 0, 0}, false},
      {{2024, 1, 0, 1, 0, 60, 0, 0}, false},   {{2024, 1, 0, 1, 0, 0, 60, 0}, false},
      {{2024, 1, 0, 1, 0, 0, 0, 1000}, false}, {{2024, 1, 6, 1, 23, 59, 59, 999}, true},
  };
  for (const Case& c : cases) {
    FILETIME t;
    EXPECT_EQ(SystemTimeToFileTime(&c.time, &t) != FALSE, c.valid)
        << c.time.wYear << "-" << c.time.wMonth << "-" << c.time.wDay << " " << c.time.wHour;
  }
  EXPECT_EQ(Ticks(Join(1601, 1, 1, 0, 0, 0)), 0u);
  EXPECT_EQ(Ticks(Join(1970, 1, 1, 0, 0, 0)), kUnixEpochTicks);
  // 5 ms are 5 * 10,000 = 50,000 ticks.
  EXPECT_EQ(Ticks(Join(1970, 1, 1, 0, 0, 1, 5)), kUnixEpochTicks + kTicksPerSecond + 50000);
}

TEST(GetSystemTimeAsFileTime, AgreesWithTheSystemClock) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  int64_t seconds = static_cast<int64_t>((Ticks(now) - kUnixEpochTicks) / kTicksPerSecond);
  // The two clocks are read at different moments and time() drops the fraction, so the seconds may
  // differ slightly.
  EXPECT_LE(std::llabs(seconds - static_cast<int64_t>(time(nullptr))), 2);
}

}  // namespace
