/*
 * Pins down the exact wording of TablePathHint for paths that fail at the top, in the middle or
 * below a leaf, its silence for paths that exist, and the cut in a long list of siblings.
 */
#include "table_hint.h"

#include <gtest/gtest.h>

namespace qv::cli {
namespace {

TEST(TableHintTest, NamesTheFirstMissingPartItsSiblingsAndACloseName) {
  // The order matters, because siblings are quoted in order of first appearance: "Inbox" comes
  // before "Archive", and once only, though four paths go through it. "Address Book" has no entry
  // of its own and must still count as existing through "Address Book@Contacts".
  const std::vector<std::string> paths = {"Personal Folders",
                                          "Personal Folders@Inbox",
                                          "Personal Folders@Inbox@Projects",
                                          "Personal Folders@Archive",
                                          "Personal Folders@Inbox@News",
                                          "Address Book@Contacts",
                                          "Personal Folders@Inbox@Projects@Alpha"};
  const std::string tail = " (`qvreport tables` lists every table)";
  struct {
    const char* wanted;
    std::string message;
  } cases[] = {
      {"Personal Folders@inbox",
       "no table \"Personal Folders@inbox\": \"Personal Folders\" holds no \"inbox\"; it holds "
       "\"Inbox\", \"Archive\"; did you mean \"Inbox\"?" +
           tail},
      {"Personal Folders@Inbox@Projectz@Alpha",
       "no table \"Personal Folders@Inbox@Projectz@Alpha\": \"Personal Folders@Inbox\" holds no "
       "\"Projectz\"; it holds \"Projects\", \"News\"; did you mean \"Projects\"?" +
           tail},
      {"Personal Folder@Inbox",
       "no table \"Personal Folder@Inbox\": the profile has no store or address book \"Personal "
       "Folder\"; there are \"Personal Folders\", \"Address Book\"; did you mean \"Personal "
       "Folders\"?" +
           tail},
      {"Personal Folders@Inbox@Projects@Alpha@Deep",
       "no table \"Personal Folders@Inbox@Projects@Alpha@Deep\": \"Personal "
       "Folders@Inbox@Projects@Alpha\" holds no \"Deep\" (it holds no tables)" +
           tail},
      {"Address Book@Nowhere",
       "no table \"Address Book@Nowhere\": \"Address Book\" holds no \"Nowhere\"; it holds "
       "\"Contacts\"" +
           tail},
      {"Personal Folders@Inbox@Projects", ""},
      {"Address Book", ""},
  };
  // An empty expected message means that each part of the path was found.
  for (auto& c : cases) EXPECT_EQ(TablePathHint(c.wanted, paths), c.message) << c.wanted;
}

TEST(TableHintTest, ManySiblingsAreCounted) {
  std::vector<std::string> paths = {"S"};
  // Twelve children, F0 to F11, against a limit of eight: F0 to F7 are named and 12 - 8 = 4 are
  // counted, so F8 is the first name left out.
  for (int i = 0; i < 12; ++i) paths.push_back("S@F" + std::to_string(i));
  std::string hint = TablePathHint("S@G", paths);
  EXPECT_NE(hint.find("\"F7\" and 4 more"), std::string::npos) << hint;
  EXPECT_EQ(hint.find("\"F8\""), std::string::npos) << hint;
}

}  // namespace
}  // namespace qv::cli
