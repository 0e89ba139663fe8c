/*
 * Checks the three parsers on literal texts: how lists split, which direction each sort key gets,
 * and which field pairs are accepted or refused.
 */
#include "list_parsing.h"

#include <gtest/gtest.h>

namespace qv::cli {
namespace {

TEST(SplitListTest, CommasOutsideBracketsBracesAndQuotes) {
  struct {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {
      {"", {}},
      {"From", {"From"}},
      {" From , Subject ,,Size ", {"From", "Subject", "Size"}},
      {"Remainder({Size}, 8),From", {"Remainder({Size}, 8)", "From"}},
      {"{a,b},c", {"{a,b}", "c"}},
      {"\"x,y\" in {To},Cc", {"\"x,y\" in {To}", "Cc"}},
      {"'a,b',c", {"'a,b'", "c"}},
  };
  // The input is streamed into the failure message, since every row of the table fails at this
  // same place.
  for (auto& c : cases) EXPECT_EQ(SplitList(c.text), c.items) << c.text;
}

TEST(ParseKeysTest, Directions) {
  std::string error;
  auto keys =
      ParseKeys("From, Received:desc, Size:asc, Month({Received}):desc, Day({Sent})", &error);
  ASSERT_TRUE(keys);
  // The count is asserted, not just expected, because the checks below index up to 4 and must not
  // run on a shorter vector.
  ASSERT_EQ(keys->size(), 5u);
  EXPECT_EQ((*keys)[0].key, "From");
  EXPECT_TRUE((*keys)[0].ascending);
  EXPECT_EQ((*keys)[1].key, "Received");
  EXPECT_FALSE((*keys)[1].ascending);
  EXPECT_TRUE((*keys)[2].ascending);
  EXPECT_EQ((*keys)[3].key, "Month({Received})");
  EXPECT_FALSE((*keys)[3].ascending);
  EXPECT_EQ((*keys)[4].key, "Day({Sent})");
  // An unknown suffix fails the whole list, and the message quotes it.
  EXPECT_FALSE(ParseKeys("Size:down", &error));
  EXPECT_NE(error.find(":down"), std::string::npos);
}

TEST(ParseJoinTest, TwoFields) {
  auto j = ParseJoin("Sender Email Address = E-mail Address");
  ASSERT_TRUE(j);
  EXPECT_EQ(j->first, "Sender Email Address");
  EXPECT_EQ(j->second, "E-mail Address");
  EXPECT_FALSE(ParseJoin("From"));
  EXPECT_FALSE(ParseJoin("=x"));
}

}  // namespace
}  // namespace qv::cli
