// Filling a report submenu: the case-insensitive order, the last id kept for "More Reports...",
// the greyed "None", and the next free id after each.
#include "extension/shell/report_submenus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "extension/shell/report_commands.h"

namespace {

struct Item {
  std::string label;
  UINT id;
  bool greyed;
  bool operator==(const Item&) const = default;
};

std::vector<Item> Items(HMENU menu) {
  std::vector<Item> items;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    char label[256] = {};
    GetMenuStringA(menu, static_cast<UINT>(i), label, sizeof label, MF_BYPOSITION);
    UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    items.push_back({label, GetMenuItemID(menu, i), (state & MF_GRAYED) != 0});
  }
  return items;
}

// "Report NN" for NN from `count` down to 1, so that the order read is the reverse of the sorted.
std::vector<std::string> Numbered(int count) {
  std::vector<std::string> names;
  for (int i = count; i >= 1; --i)
    names.push_back((i < 10 ? "Report 0" : "Report ") + std::to_string(i));
  return names;
}

class ReportSubmenu : public ::testing::Test {
 protected:
  void TearDown() override { DestroyMenu(menu_); }
  HMENU menu_ = CreatePopupMenu();
  ReportIdRange ids_{1004, 1023, 0};
};

TEST_F(ReportSubmenu, KeepsNamesInCaseInsensitiveOrderAndTheLaterOfEqualsFirst) {
  FillReportSubmenu(menu_, ids_, {"monthly", "Alpha", "beta", "ALPHA", "Zeta"});
  // Ids follow the reading order; "ALPHA", read after "Alpha", goes before it.
  std::vector<Item> expected = {{"ALPHA", 1007, false},
                                {"Alpha", 1005, false},
                                {"beta", 1006, false},
                                {"monthly", 1004, false},
                                {"Zeta", 1008, false}};
  EXPECT_EQ(Items(menu_), expected);
  EXPECT_EQ(ids_.next, 1009u);
}

TEST_F(ReportSubmenu, ListsNineteenAndEndsMoreWithMoreReportsOnTheLastId) {
  struct Case {
    int reports;
    size_t items;  // items in the submenu
    bool more;     // the last one is "More Reports..."
    UINT next;     // ids.next afterwards
  } cases[] = {
      {1, 1, false, 1005}, {19, 19, false, 1023}, {20, 20, true, 1023}, {25, 20, true, 1023}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reports);
    FillReportSubmenu(menu_, ids_, Numbered(c.reports));
    std::vector<Item> items = Items(menu_);
    ASSERT_EQ(items.size(), c.items);
    EXPECT_EQ(ids_.next, c.next);
    EXPECT_EQ(items.back() == (Item{"More Reports...", 1023, false}), c.more);
    // The reports listed are the first read, sorted among themselves.
    std::vector<std::string> read = Numbered(c.reports);
    read.resize(c.more ? items.size() - 1 : items.size());
    std::sort(read.begin(), read.end());
    for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(items[i].label, read[i]);
  }
}

TEST_F(ReportSubmenu, NoReportGivesOneGreyedNoneAndReplacesWhatWasThere) {
  FillReportSubmenu(menu_, ids_, {"Old"});
  FillReportSubmenu(menu_, ids_, {});
  EXPECT_EQ(Items(menu_), (std::vector<Item>{{"None", 1004, true}}));
  EXPECT_EQ(ids_.next, 1005u);
}

}  // namespace
