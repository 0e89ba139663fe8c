/*
 * Checks how a path splits into components, without opening any MAPI object. A helper drains one
 * cursor into a list, and a table of paths compares that list with the expected one.
 */
#include "driver/table_path.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Components(const char* path) {
  std::vector<std::string> components;
  PathCursor cursor;
  std::string component;
  while (NextPathComponent(path, cursor, component)) components.push_back(component);
  // Once ended, the parse stays ended.
  EXPECT_FALSE(NextPathComponent(path, cursor, component)) << path;
  return components;
}

struct ComponentCase {
  const char* path;
  std::vector<std::string> components;
};

// In "@Inbox" and "Personal Folders@@Inbox" the empty component ends the path before "Inbox" is
// reached.
TEST(NextPathComponent, SplitsAtSeparatorsAndEndsAtAnEmptyComponent) {
  const std::string longName(120, 'x');
  // Held in a named string because its case stores only the c_str() pointer, which must stay valid
  // until the loop ends.
  const std::string longPath = "Store@" + longName;
  const ComponentCase cases[] = {
      {"", {}},
      {"@", {}},
      {"@Inbox", {}},
      {"Personal Folders", {"Personal Folders"}},
      {"Personal Folders@Inbox@Projects", {"Personal Folders", "Inbox", "Projects"}},
      {"Personal Folders@Inbox@", {"Personal Folders", "Inbox"}},
      {"Personal Folders@@Inbox", {"Personal Folders"}},
      {"Address Book@Global Address List", {"Address Book", "Global Address List"}},
      {"a@b@c@", {"a", "b", "c"}},
      {longPath.c_str(), {"Store", longName}},
  };
  for (const ComponentCase& c : cases) EXPECT_EQ(Components(c.path), c.components) << c.path;
}

}  // namespace
