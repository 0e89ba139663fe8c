// When a designer or viewer ends by itself, so that a program started for one report by a batch
// run or a test never waits for nobody.
//
// The setting QV_PROGRAM_EXIT is a comma-separated list of
//   reports=N   end once N reports have been handed to the program (by argument or message),
//               whether they opened or not, and no other waits;
//   idle=MS     end once MS milliseconds pass without a report to handle, counted from the
//               start and from the last report handled;
//   never       run until the main window is closed.
// Unset, a program ends after kDefaultIdle without work.  Plain values and one watcher.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace qv::program {

inline constexpr std::chrono::milliseconds kDefaultIdle{300000};

struct LifetimeRule {
  std::optional<unsigned> afterReports;           // none: any number
  std::optional<std::chrono::milliseconds> idle;  // none: never idle out
  bool operator==(const LifetimeRule&) const = default;
};

// The rule a setting text gives; none with *error (naming the bad item) when it does not parse.
std::optional<LifetimeRule> ParseLifetimeRule(std::string_view text, std::string* error);

// The rule of QV_PROGRAM_EXIT, or the default (idle for kDefaultIdle) when it is unset; a setting
// that does not parse is reported on standard error, prefixed by `program`, and the default used.
LifetimeRule LifetimeFromEnvironment(std::string_view program);

// Calls `expired` once, on a thread of its own, when `idle` passes without Touch.  Created and
// owned by the program's window; the destructor stops the thread (and `expired` is then never
// called), so it must not run inside `expired`.  Not copyable.
class IdleWatch {
 public:
  IdleWatch(std::chrono::milliseconds idle, std::function<void()> expired);
  ~IdleWatch();
  IdleWatch(const IdleWatch&) = delete;
  IdleWatch& operator=(const IdleWatch&) = delete;

  // Starts the idle time again.
  void Touch();

 private:
  void Watch();

  const std::chrono::milliseconds idle_;
  const std::function<void()> expired_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::steady_clock::time_point deadline_;  // guarded by mutex_
  bool stopping_ = false;                           // guarded by mutex_
  std::thread thread_;
};

}  // namespace qv::program
