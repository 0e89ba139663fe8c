/*
 * Decides when a program should end: a text setting is parsed into a rule of a report count, an
 * idle time or neither, and a watch thread calls a function once the idle time has run out. A
 * setting that is missing or malformed gives the default idle time. IdleWatch shares its deadline
 * and stop flag between the owner's calls and its thread under one mutex, and a condition variable
 * wakes the thread when either changes.
 */
#include "program_lifetime.h"

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <limits>

namespace qv::program {

namespace {

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// A whole decimal number of at most `limit`; none for anything else.
std::optional<unsigned long long> Number(std::string_view text, unsigned long long limit) {
  unsigned long long value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  // Comparing stop with end refuses trailing text such as "5x"; a minus sign fails because the
  // target type is unsigned.
  if (text.empty() || error != std::errc() || stop != end || value > limit) return std::nullopt;
  return value;
}

}  // namespace

std::optional<LifetimeRule> ParseLifetimeRule(std::string_view text, std::string* error) {
  LifetimeRule rule;
  bool never = false;
  bool any = false;
  while (true) {
    const auto comma = text.find(',');
    // Without a comma, substr takes the rest of the text. Blank items are skipped, so
    // "reports=3,,idle=500," is accepted.
    const std::string_view item = Trimmed(text.substr(0, comma));
    if (!item.empty()) {
      any = true;
      const auto equals = item.find('=');
      const std::string_view name = Trimmed(item.substr(0, equals));
      const std::string_view value =
          equals == std::string_view::npos ? std::string_view() : Trimmed(item.substr(equals + 1));
      // "never=" with an equals sign does not match and ends in the last branch, as does a second
      // reports= or idle=, since the value is already set.
      if (name == "never" && equals == std::string_view::npos) {
        never = true;
      } else if (name == "reports" && !rule.afterReports) {
        // At least one report, else the program would end before its first.
        auto n = Number(value, std::numeric_limits<unsigned>::max());
        if (!n || *n == 0) {
          *error = "\"" + std::string(item) + "\": reports= takes a count of 1 or more";
          return std::nullopt;
        }
        rule.afterReports = static_cast<unsigned>(*n);
      } else if (name == "idle" && !rule.idle) {
        // Up to a day in milliseconds.
        auto ms = Number(value, 86400000ULL);
        if (!ms || *ms == 0) {
          *error = "\"" + std::string(item) + "\": idle= takes 1 to 86400000 milliseconds";
          return std::nullopt;
        }
        rule.idle = std::chrono::milliseconds(*ms);
      } else {
        *error = "\"" + std::string(item) +
                 "\": expected reports=N, idle=MS or never, each at most once";
        return std::nullopt;
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (!any) {
    *error = "the setting is empty: give reports=N, idle=MS or never";
    return std::nullopt;
  }
  // Checked after the loop so that the order of the items makes no difference. A lone never
  // returns a rule with neither limit set.
  if (never && (rule.afterReports || rule.idle)) {
    *error = "never cannot go with reports= or idle=";
    return std::nullopt;
  }
  return rule;
}

LifetimeRule LifetimeFromEnvironment(std::string_view program) {
  const LifetimeRule fallback{std::nullopt, kDefaultIdle};
  const char* setting = std::getenv("QV_PROGRAM_EXIT");
  if (setting == nullptr) return fallback;
  std::string error;
  if (auto rule = ParseLifetimeRule(setting, &error)) return *rule;
  std::cerr << program << ": QV_PROGRAM_EXIT: " << error << "; ending after "
            << kDefaultIdle.count() << " ms without work\n";
  return fallback;
}

IdleWatch::IdleWatch(std::chrono::milliseconds idle, std::function<void()> expired)
    : idle_(idle),
      expired_(std::move(expired)),
      deadline_(std::chrono::steady_clock::now() + idle) {
  // Started in the body, when all members are initialised, because Watch uses them at once.
  thread_ = std::thread([this] { Watch(); });
}

// The lock is released before the join, since the thread needs the mutex to see stopping_ and
// leave. The watch must not be destroyed from inside expired_, where the thread would be joining
// itself.
IdleWatch::~IdleWatch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void IdleWatch::Touch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    deadline_ = std::chrono::steady_clock::now() + idle_;
  }
  changed_.notify_all();
}

void IdleWatch::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    // The copy lets the predicate notice that Touch has moved the deadline. A true result restarts
    // the loop with the new deadline or ends it on stopping_; false means the time ran out.
    const auto deadline = deadline_;
    if (changed_.wait_until(lock, deadline, [&] { return stopping_ || deadline_ != deadline; }))
      continue;
    // The deadline passed unchanged.
    lock.unlock();
    // Called without the lock, so the function may call Touch without deadlock. The thread then
    // returns, so it is called at most once and later touches have no effect.
    expired_();
    return;
  }
}

}  // namespace qv::program
