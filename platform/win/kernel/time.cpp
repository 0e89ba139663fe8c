// Time: file times, system times and the process's time zone.
//
// A FILETIME counts 100-nanosecond intervals since 1601-01-01 UTC; a "local" FILETIME counts the
// same intervals on the local clock.  Local offsets come from the C library's zone data for TZ,
// one instant at a time (see win/kernel.h for the rules on skipped and repeated local times).
#include <errno.h>
#include <sched.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "last_error.h"
#include "qv/calendar.h"
#include "win/kernel.h"

namespace qv::win {
namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kTicksPerMillisecond = 10'000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifferenceSeconds = 11'644'473'600;
constexpr uint64_t kMaxFileTime = UINT64_C(0x7FFFFFFFFFFFFFFF);

uint64_t Ticks(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME FromTicks(uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The UTC offset in seconds in force at the instant `unix_seconds`.
long OffsetAt(int64_t unix_seconds) {
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

// Splits ticks into whole seconds since 1970 and the remaining ticks.
void SplitTicks(uint64_t ticks, int64_t* unix_seconds, int64_t* rest) {
  int64_t seconds = static_cast<int64_t>(ticks / kTicksPerSecond);
  *rest = static_cast<int64_t>(ticks % kTicksPerSecond);
  *unix_seconds = seconds - kEpochDifferenceSeconds;
}

bool JoinTicks(int64_t unix_seconds, int64_t rest, uint64_t* ticks) {
  int64_t seconds = unix_seconds + kEpochDifferenceSeconds;
  if (seconds < 0 || static_cast<uint64_t>(seconds) > kMaxFileTime / kTicksPerSecond) return false;
  *ticks = static_cast<uint64_t>(seconds) * kTicksPerSecond + static_cast<uint64_t>(rest);
  return *ticks <= kMaxFileTime;
}

// The instant whose local clock reads local_seconds (seconds since 1970 on the local clock).
int64_t UtcFromLocal(int64_t local_seconds) {
  // Every offset near this time is in force a day before or a day after it.
  constexpr int64_t kDay = 86400;
  const long before = OffsetAt(local_seconds - kDay);
  const long after = OffsetAt(local_seconds + kDay);
  int64_t best = 0;
  bool found = false;
  for (long offset : {before, after}) {
    int64_t candidate = local_seconds - offset;
    if (OffsetAt(candidate) == offset && (!found || candidate < best)) {
      best = candidate;
      found = true;
    }
  }
  // Not found: the local time was skipped; read it with the offset in force before.
  return found ? best : local_seconds - before;
}

// Takes up a change of TZ.  tzset looks at the zone file on every call when TZ is unset, which
// would cost a file lookup per converted time; so it runs only when TZ differs from last time.
void SyncTimeZone() {
  thread_local bool synced = false;
  thread_local std::string last;
  const char* tz = std::getenv("TZ");
  std::string now = tz ? std::string("=") + tz : std::string();
  if (synced && now == last) return;
  tzset();
  last = std::move(now);
  synced = true;
}

// Moves a file time between the UTC and the local clock: `shift` maps whole seconds since 1970
// on one clock to the other; the fraction of the second stays.
template <typename Shift>
BOOL ShiftFileTime(const FILETIME* from, LPFILETIME to, Shift shift) {
  if (from == nullptr || to == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  SyncTimeZone();
  uint64_t ticks = Ticks(*from);
  if (ticks > kMaxFileTime) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  int64_t seconds, rest;
  SplitTicks(ticks, &seconds, &rest);
  uint64_t shifted;
  if (!JoinTicks(shift(seconds), rest, &shifted)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *to = FromTicks(shifted);
  return TRUE;
}

}  // namespace
}  // namespace qv::win

extern "C" {

void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) noexcept {
  using namespace qv::win;
  if (lpSystemTimeAsFileTime == nullptr) return;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t ticks = 0;
  JoinTicks(now.tv_sec, now.tv_nsec / 100, &ticks);
  *lpSystemTimeAsFileTime = FromTicks(ticks);
}

void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime) noexcept {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  FileTimeToSystemTime(&now, lpSystemTime);
}

void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) noexcept {
  FILETIME now, local;
  GetSystemTimeAsFileTime(&now);
  FileTimeToLocalFileTime(&now, &local);
  FileTimeToSystemTime(&local, lpSystemTime);
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime,
                                    LPFILETIME lpLocalFileTime) noexcept {
  return qv::win::ShiftFileTime(lpFileTime, lpLocalFileTime, [](int64_t unix_seconds) {
    return unix_seconds + qv::win::OffsetAt(unix_seconds);
  });
}

BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime,
                                    LPFILETIME lpFileTime) noexcept {
  return qv::win::ShiftFileTime(lpLocalFileTime, lpFileTime, qv::win::UtcFromLocal);
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) noexcept {
  using namespace qv::win;
  if (lpFileTime == nullptr || lpSystemTime == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  uint64_t ticks = Ticks(*lpFileTime);
  if (ticks > kMaxFileTime) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const qv::calendar::CivilTime civil =
      qv::calendar::CivilTimeFromTicks(static_cast<int64_t>(ticks));
  lpSystemTime->wYear = static_cast<WORD>(civil.date.year);
  lpSystemTime->wMonth = static_cast<WORD>(civil.date.month);
  lpSystemTime->wDayOfWeek = static_cast<WORD>(civil.weekday);
  lpSystemTime->wDay = static_cast<WORD>(civil.date.day);
  lpSystemTime->wHour = static_cast<WORD>(civil.hour);
  lpSystemTime->wMinute = static_cast<WORD>(civil.minute);
  lpSystemTime->wSecond = static_cast<WORD>(civil.second);
  lpSystemTime->wMilliseconds = static_cast<WORD>(civil.fraction / kTicksPerMillisecond);
  return TRUE;
}

BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) noexcept {
  using namespace qv::win;
  if (lpSystemTime == nullptr || lpFileTime == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const SYSTEMTIME& t = *lpSystemTime;
  if (t.wYear < 1601 || t.wYear > 30827 || t.wMilliseconds > 999)
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  qv::calendar::CivilTime civil;
  civil.date = {t.wYear, t.wMonth, t.wDay};
  civil.hour = t.wHour;
  civil.minute = t.wMinute;
  civil.second = t.wSecond;
  civil.fraction = t.wMilliseconds * kTicksPerMillisecond;
  const std::optional<int64_t> ticks = qv::calendar::TicksFromCivilTime(civil);
  if (!ticks) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *lpFileTime = FromTicks(static_cast<uint64_t>(*ticks));
  return TRUE;
}

DWORD WINAPI GetTickCount(void) noexcept {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<DWORD>(static_cast<uint64_t>(now.tv_sec) * 1000 +
                            static_cast<uint64_t>(now.tv_nsec) / 1'000'000);
}

void WINAPI Sleep(DWORD dwMilliseconds) noexcept {
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  struct timespec wait = {static_cast<time_t>(dwMilliseconds / 1000),
                          static_cast<long>(dwMilliseconds % 1000) * 1'000'000};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

}  // extern "C"
