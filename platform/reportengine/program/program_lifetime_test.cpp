/*
 * Pins down which lifetime settings parse, what the environment yields, and when the idle watcher
 * fires. The parsing tests walk tables of texts and outcomes; the watcher tests run a real
 * IdleWatch against the clock and count calls in an atomic, because the callback runs on the
 * watcher's own thread. Each count is declared before its watch, so it outlives the thread that
 * increments it.
 */
#include "program_lifetime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace qv::program {
namespace {

using std::chrono::milliseconds;

TEST(ProgramLifetimeTest, SettingsParse) {
  struct Case {
    const char* text;
    LifetimeRule expected;
  };
  const std::vector<Case> cases = {
      {"reports=1", {1u, std::nullopt}},
      {"idle=250", {std::nullopt, milliseconds(250)}},
      {" reports = 3 , idle=86400000 ", {3u, milliseconds(86400000)}},
      {"idle=5,reports=2,", {2u, milliseconds(5)}},
      {"never", {std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    auto rule = ParseLifetimeRule(c.text, &error);
    ASSERT_TRUE(rule) << error;
    EXPECT_EQ(*rule, c.expected);
  }
}

TEST(ProgramLifetimeTest, BadSettingsAreRefusedNamingTheItem) {
  struct Case {
    const char* text;
    const char* named;
  };
  // 86400001 is refused here where 86400000 parses above, which fixes the upper limit of idle. For
  // a repeated key the second item is the one named.
  const std::vector<Case> cases = {
      {"", "empty"},
      {" , ", "empty"},
      {"reports=0", "reports=0"},
      {"reports=-1", "reports=-1"},
      {"reports=1x", "reports=1x"},
      {"reports=99999999999", "reports=99999999999"},
      {"idle=0", "idle=0"},
      {"idle=86400001", "idle=86400001"},
      {"idle", "idle"},
      {"reports=1,reports=2", "reports=2"},
      {"sometimes", "sometimes"},
      {"never=1", "never=1"},
      {"never,idle=5", "never cannot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(ParseLifetimeRule(c.text, &error));
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
  }
}

TEST(ProgramLifetimeTest, TheEnvironmentOrTheDefault) {
  // The variable belongs to the whole process, so it is cleared first against an inherited value
  // and again at the end for later tests.
  unsetenv("QV_PROGRAM_EXIT");
  EXPECT_EQ(LifetimeFromEnvironment("t"), (LifetimeRule{std::nullopt, kDefaultIdle}));
  setenv("QV_PROGRAM_EXIT", "reports=2", 1);
  EXPECT_EQ(LifetimeFromEnvironment("t"), (LifetimeRule{2u, std::nullopt}));
  setenv("QV_PROGRAM_EXIT", "idle=x", 1);
  EXPECT_EQ(LifetimeFromEnvironment("t"), (LifetimeRule{std::nullopt, kDefaultIdle}));
  unsetenv("QV_PROGRAM_EXIT");
}

TEST(ProgramLifetimeTest, IdleWatchFiresOnceAfterTheIdleTime) {
  std::atomic<int> fired{0};
  IdleWatch watch(milliseconds(30), [&] { ++fired; });
  // Polls for up to 10 seconds, so a slow machine passes and a watch that never fires fails the
  // test instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (fired == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(5));
  EXPECT_EQ(fired, 1);
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(fired, 1) << "the watch ends once it has fired";
}

TEST(ProgramLifetimeTest, TouchingPutsTheEndOffAndGoingAwayStopsIt) {
  std::atomic<int> fired{0};
  {
    IdleWatch watch(milliseconds(400), [&] { ++fired; });
    for (int i = 0; i < 40; ++i) {
      std::this_thread::sleep_for(milliseconds(20));
      watch.Touch();
    }
    EXPECT_EQ(fired, 0) << "800 ms of touches every 20 ms never leave 400 ms idle";
  }
  // 500 ms exceeds the 400 ms idle time, so a thread that outlived its watch would have fired by
  // now.
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_EQ(fired, 0) << "a watch that went away never fires";
}

}  // namespace
}  // namespace qv::program
