/*
 * Checks ClosestName with a table of wanted names against two lists, then the message text that
 * DidYouMean makes from the result.
 */
#include "close_names.h"

#include <gtest/gtest.h>

namespace qv::formula {
namespace {

TEST(CloseNamesTest, CaseFirstThenTheFewestEditsWithinReach) {
  const std::vector<std::string> folders = {"Inbox", "Sent Items", "Deleted Items", "Drafts",
                                            "Archive"};
  const std::vector<std::string> fields = {"Subject", "Size", "Sent", "Received", "From"};
  struct {
    const char* wanted;
    // Rows share a list by reference; the row with {} binds to a temporary that lives as long as
    // the array.
    const std::vector<std::string>& names;
    const char* closest;  // null: none is close enough
  } cases[] = {
      {"inbox", folders, "Inbox"},
      {"INBOX", folders, "Inbox"},
      {"Inbx", folders, "Inbox"},
      {"Sent Itmes", folders, "Sent Items"},  // two neighbours swapped
      {"Draft", folders, "Drafts"},
      {"Subjet", fields, "Subject"},
      {"recieved", fields, "Received"},
      {"Sise", fields, "Size"},
      {"Projects", folders, nullptr},
      {"x", fields, nullptr},
      {"", fields, nullptr},
      {"Subject", {}, nullptr},
  };
  // An empty wanted name finds nothing because the limit is 1 and the shortest field has 4
  // letters. "Draft" has a limit of 1 as well, just enough for the missing "s".
  for (auto& c : cases) {
    auto closest = ClosestName(c.wanted, c.names);
    if (c.closest)
      EXPECT_EQ(closest, std::optional<std::string>(c.closest)) << c.wanted;
    else
      EXPECT_EQ(closest, std::nullopt) << c.wanted << " -> " << closest.value_or("");
  }
  EXPECT_EQ(DidYouMean("inbox", folders), " did you mean \"Inbox\"?");
  // No close name gives an empty text, so a caller can append the result without a test.
  EXPECT_EQ(DidYouMean("Nothing", folders), "");
}

}  // namespace
}  // namespace qv::formula
