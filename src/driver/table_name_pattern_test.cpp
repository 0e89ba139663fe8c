#include "driver/table_name_pattern.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct PatternCase {
  const char* name;
  const char* pattern;
  bool matches;
};

TEST(MatchTableName, FollowsTheRulesOfALikeTest) {
  const PatternCase cases[] = {
      {"Inbox", "", false},  // an empty pattern matches only an empty name
      {"", "", true},
      {"", "%", true},
      {"", "%%", true},
      {"", "_", false},
      {"Inbox", "%", true},
      {"INBOX", "inb_x", true},
      {"Inbox", "In%", true},
      {"In", "In%", true},
      {"Inbox", "Inbox_", false},
      {"Inbox", "inbox", true},
      {"Inbox", "Inbo", false},  // the whole name must be consumed
      {"Inbox", "Inboxx", false},
      {"Inbox", "%box", true},
      {"Inbox", "%%b%%x", true},  // consecutive "%" count as one
      {"Inbox", "I%o%x", true},
      {"Inbox", "I%z%", false},
      {"Personal Folders@Inbox", "%@inbox", true},
      {"aaab", "%a%ab", true},  // needs backtracking past the first candidate
      {"abab", "%ab", true},
      {"abac", "%ab", false},
      {"a%b", "a%%b", true},  // no escape: "%" in the pattern is always a wildcard
      {"axb", "a\\%b", false},
  };
  for (const PatternCase& c : cases) {
    EXPECT_EQ(MatchTableName(c.name, c.pattern), c.matches) << c.name << " against " << c.pattern;
  }
}

TEST(MatchTableName, ManyWildcardsOverALongNameAnswerPromptly) {
  const std::string name(250, 'a');
  EXPECT_FALSE(MatchTableName(name.c_str(), "%a%a%a%a%a%a%a%a%a%a%a%a%b"));
  EXPECT_TRUE(MatchTableName(name.c_str(), "%a%a%a%a%a%a%a%a%a%a%a%a%"));
}

}  // namespace
