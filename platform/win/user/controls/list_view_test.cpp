/*
 * Drives a report-style list view in dialog 208 with the messages a program would send and checks
 * what they return, what the dialog is told and what the transcript records. Small helpers add
 * columns and items and read the texts back. ListViewTest::Run fills the list at WM_INITDIALOG,
 * turns each selection change and heading click into a line of notices_, and plays scripted user
 * actions until the dialog closes. Texts and indexes are checked while the dialog starts; notices_
 * and the transcript are compared after it has ended, so they cover the program's changes and the
 * user's in one sequence.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commctrl.h"
#include "test_fixtures/dialog_fixture.h"

namespace {

using qv::testing::DialogTest;
using Strings = std::vector<std::string>;

constexpr int kList = 1000;

// Returns the index the list gave the column, which need not be `at`: with one column present, 9
// gives 1. The right alignment is not the default (LVCFMT_LEFT is 0), so reading it back proves
// that the format was stored.
int AddColumn(HWND list, int at, const char* heading, int width) {
  LVCOLUMNA column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
  // The field is not const because the same structure serves LVM_GETCOLUMNA, which writes through
  // it; inserting only reads the heading.
  column.pszText = const_cast<LPSTR>(heading);
  column.cx = width;
  column.fmt = LVCFMT_RIGHT;
  return static_cast<int>(SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(at),
                                       reinterpret_cast<LPARAM>(&column)));
}

// Inserts an item at `at` with its texts (the first the item's, then its sub-items).
int AddItem(HWND list, int at, const Strings& texts, LPARAM param) {
  LVITEMA item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = at;
  item.pszText = const_cast<LPSTR>(texts[0].c_str());
  item.lParam = param;
  // The sub-items must go to the index the list returns, not to `at`: an item inserted at 99 into
  // a list of one lands at 1.
  const int index =
      static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
  // Text 0 went in with the item, so this starts at 1. An item may have fewer texts than there are
  // columns; the others read back empty.
  for (std::size_t column = 1; column < texts.size(); ++column) {
    LVITEMA sub{};
    sub.iSubItem = static_cast<int>(column);
    sub.pszText = const_cast<LPSTR>(texts[column].c_str());
    // The list refuses a sub-item without a column, so the columns have to be added before the
    // items.
    EXPECT_TRUE(SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(index),
                             reinterpret_cast<LPARAM>(&sub)));
  }
  return index;
}

std::string TextOf(HWND list, int index, int column) {
  // Starts as an empty string, so a call that writes nothing yields "" and not stray memory. Texts
  // longer than 63 characters would not fit.
  char buffer[64] = "";
  LVITEMA item{};
  item.iSubItem = column;
  item.pszText = buffer;
  item.cchTextMax = sizeof buffer;
  SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  return buffer;
}

// Every item as "text|sub|sub".
Strings Rows(HWND list, int columns) {
  Strings rows;
  const auto count = SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
  for (int at = 0; at < count; ++at) {
    std::string row = TextOf(list, at, 0);
    // The caller gives the number of columns, as the list is not asked for it. With 3, an item
    // without its last text still ends in a bar: "Bob|Minutes|".
    for (int column = 1; column < columns; ++column) row += "|" + TextOf(list, at, column);
    rows.push_back(row);
  }
  return rows;
}

void SetSelected(HWND list, int index, bool selected) {
  LVITEMA state{};
  // stateMask names the bits to change and state gives their new values, so a 0 here clears the
  // selection and the focus bit is left alone either way.
  state.state = selected ? LVIS_SELECTED : 0;
  state.stateMask = LVIS_SELECTED;
  SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(&state));
}

// Notifications the dialog got from the list: "CHANGED item old->new param", "COLUMN n".
class ListViewTest : public DialogTest {
 protected:
  // Shows the dialog with `init` run on its list, then plays `actions`, which must end in "ok" for
  // the IDOK check to hold. The behaviour holds `init` and the fixture by reference, so it may be
  // called only while Run is active.
  void Run(const std::function<void(HWND list)>& init, const std::string& actions = "ok") {
    qv::testing::Behaviour() = [&](HWND dialog, UINT message, WPARAM, LPARAM lParam) -> INT_PTR {
      // A selection made inside `init` comes back into this lambda as WM_NOTIFY before `init`
      // returns, so its notices precede those of the script.
      if (message == WM_INITDIALOG) init(GetDlgItem(dialog, kList));
      if (message != WM_NOTIFY) return FALSE;
      // NMLISTVIEW begins with the NMHDR, so the sender and the code can be read before it is
      // known which notification this is.
      const auto* notice = reinterpret_cast<const NMLISTVIEW*>(lParam);
      EXPECT_EQ(notice->hdr.idFrom, static_cast<UINT_PTR>(kList));
      if (notice->hdr.code == LVN_ITEMCHANGED) {
        EXPECT_EQ(notice->uChanged, LVIF_STATE);
        notices_.push_back(
            "CHANGED " + std::to_string(notice->iItem) + " " + std::to_string(notice->uOldState) +
            "->" + std::to_string(notice->uNewState) + " " + std::to_string(notice->lParam));
      } else if (notice->hdr.code == LVN_COLUMNCLICK) {
        notices_.push_back("COLUMN " + std::to_string(notice->iSubItem));
      }
      return FALSE;
    };
    Script("Messages", actions);
    // A failed ASSERT leaves Run only; the checks after it in the test still run.
    ASSERT_EQ(Show(MAKEINTRESOURCEA(208)), IDOK);
  }
  Strings notices_;
};

TEST_F(ListViewTest, ColumnsItemsAndSubItems) {
  Run([](HWND list) {
    EXPECT_EQ(AddColumn(list, 0, "From", 120), 0);
    EXPECT_EQ(AddColumn(list, 9, "Received", 80), 1);  // past the end: appended
    // Goes in before "Received", which moves from 1 to 2; that is why column 2 is read below.
    EXPECT_EQ(AddColumn(list, 1, "Subject", 200), 1);
    LVCOLUMNA column{};
    // Room for three characters and the terminator.
    char heading[4];
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    column.pszText = heading;
    column.cchTextMax = sizeof heading;
    ASSERT_TRUE(SendMessageA(list, LVM_GETCOLUMNA, 2, reinterpret_cast<LPARAM>(&column)));
    EXPECT_STREQ(heading, "Rec");  // cut to the buffer
    EXPECT_EQ(column.cx, 80);
    EXPECT_EQ(column.fmt, LVCFMT_RIGHT);
    // AddColumn never sets LVCF_SUBITEM, so this number is the list's own and matches the column's
    // present position, not the 1 it was inserted at.
    EXPECT_EQ(column.iSubItem, 2);
    EXPECT_EQ(SendMessageA(list, LVM_GETCOLUMNWIDTH, 1, 0), 200);
    EXPECT_FALSE(SendMessageA(list, LVM_GETCOLUMNA, 3, reinterpret_cast<LPARAM>(&column)));

    EXPECT_EQ(AddItem(list, 0, {"Ann", "Budget", "Mon"}, 11), 0);
    EXPECT_EQ(AddItem(list, 99, {"Bob", "Minutes"}, 12), 1);  // appended
    // Pushes the others down: Cat is 0, Ann 1 and Bob 2 from here on.
    EXPECT_EQ(AddItem(list, 0, {"Cat", "Agenda", "Wed"}, 13), 0);
    EXPECT_EQ(Rows(list, 3), (Strings{"Cat|Agenda|Wed", "Ann|Budget|Mon", "Bob|Minutes|"}));
    LVITEMA sub{};
    sub.iSubItem = 3;  // no such column
    sub.pszText = const_cast<LPSTR>("x");
    EXPECT_FALSE(SendMessageA(list, LVM_SETITEMTEXTA, 0, reinterpret_cast<LPARAM>(&sub)));
    // Now the column exists and the item does not: with three items, index 3 is one past the last.
    sub.iSubItem = 1;
    EXPECT_FALSE(SendMessageA(list, LVM_SETITEMTEXTA, 3, reinterpret_cast<LPARAM>(&sub)));

    LVITEMA item{};
    // Only the value is asked for, so no text buffer is needed. Finding 12 at index 2 shows that
    // the value moved along with Bob.
    item.mask = LVIF_PARAM;
    item.iItem = 2;
    ASSERT_TRUE(SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(item.lParam, 12);
    item.iItem = 3;
    EXPECT_FALSE(SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)));

    // Removing a column takes its texts from every item.
    EXPECT_TRUE(SendMessageA(list, LVM_DELETECOLUMN, 1, 0));
    EXPECT_EQ(Rows(list, 2), (Strings{"Cat|Wed", "Ann|Mon", "Bob|"}));
    // Index 1 is Ann. Two items are left after her, so the next call's index 2 is out of range.
    EXPECT_TRUE(SendMessageA(list, LVM_DELETEITEM, 1, 0));
    EXPECT_FALSE(SendMessageA(list, LVM_DELETEITEM, 2, 0));
    EXPECT_EQ(Rows(list, 2), (Strings{"Cat|Wed", "Bob|"}));
    EXPECT_TRUE(SendMessageA(list, LVM_DELETEALLITEMS, 0, 0));
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 0);
  });
  // Lines come in the order of the calls, not of the columns. Setting sub-item texts, reading and
  // the refused calls leave none, and "add" names the item's own text only.
  EXPECT_EQ(Lines({"control"}),
            (Strings{
                R"(control dialog="Messages" id=1000 column="From" width=120)",
                R"(control dialog="Messages" id=1000 column="Received" width=80)",
                R"(control dialog="Messages" id=1000 column="Subject" width=200)",
                R"(control dialog="Messages" id=1000 add="Ann")",
                R"(control dialog="Messages" id=1000 add="Bob")",
                R"(control dialog="Messages" id=1000 add="Cat")",
                R"(control dialog="Messages" id=1000 delete-column="Subject")",
                R"(control dialog="Messages" id=1000 delete="Ann")",
                R"(control dialog="Messages" id=1000 delete="*")",
            }));
}

// In a single-selection list selecting an item lets the selected one go first; each change tells
// the item, its old and new states and its value.  The user's click selects and focuses.
TEST_F(ListViewTest, SelectionChangesNotifyEveryItemThatChanged) {
  Run(
      [](HWND list) {
        AddColumn(list, 0, "From", 120);
        AddColumn(list, 1, "Subject", 200);
        AddItem(list, 0, {"Ann", "Budget"}, 11);
        AddItem(list, 1, {"Bob", "Minutes"}, 12);
        AddItem(list, 2, {"Cat", "Agenda"}, 13);
        SetSelected(list, 0, true);
        SetSelected(list, 2, true);
        // The search begins after the given index: -1 covers the whole list, and starting from 2,
        // the selected item itself, finds nothing more.
        EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
        EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, 2, LVNI_SELECTED), -1);
        SetSelected(list, 2, true);  // no change, no notice
        // No call here cleared Ann's bit; selecting Cat did.
        EXPECT_EQ(SendMessageA(list, LVM_GETITEMSTATE, 0, LVIS_SELECTED), 0);
        LVITEMA bad{};
        bad.stateMask = LVIS_SELECTED;
        EXPECT_FALSE(SendMessageA(list, LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&bad)));
      },
      "select 1000 \"Bob\"; heading 1000 \"Subject\"; select 1000 \"Zed\"; "
      "heading 1000 \"Size\"; ok");
  // States are sums of bits, LVIS_FOCUSED being 1 and LVIS_SELECTED 2. The program's calls touch
  // the selection alone and give 2, while the click on Bob sets both and gives 3. The refused
  // actions on "Zed" and "Size" add no notice.
  EXPECT_EQ(notices_, (Strings{
                          "CHANGED 0 0->2 11",  // Ann selected
                          "CHANGED 0 2->0 11",  // ... then let go for Cat
                          "CHANGED 2 0->2 13",
                          "CHANGED 2 2->0 13",  // the user's click on Bob
                          "CHANGED 1 0->3 12",
                          "COLUMN 1",
                      }));
  // Each action is recorded before its effects. When the program moves the selection from Ann to
  // Cat only the outcome is recorded, whereas the click on Bob also leaves a line for the moment
  // when nothing is selected.
  EXPECT_EQ(
      Lines({"control", "action"}),
      (Strings{
          R"(control dialog="Messages" id=1000 column="From" width=120)",
          R"(control dialog="Messages" id=1000 column="Subject" width=200)",
          R"(control dialog="Messages" id=1000 add="Ann")",
          R"(control dialog="Messages" id=1000 add="Bob")",
          R"(control dialog="Messages" id=1000 add="Cat")",
          R"(control dialog="Messages" id=1000 selection="Ann")",
          R"(control dialog="Messages" id=1000 selection="Cat")",
          R"(action window="Messages" do=select id=1000 text="Bob" by=script)",
          R"(control dialog="Messages" id=1000 selection="")",
          R"(control dialog="Messages" id=1000 selection="Bob")",
          R"(action window="Messages" do=heading id=1000 text="Subject" by=script)",
          R"(action window="Messages" do=select id=1000 text="Zed" by=script refused="no such item")",
          R"(action window="Messages" do=heading id=1000 text="Size" by=script refused="no such column")",
          R"(action window="Messages" do=ok by=script)",
      }));
}

}  // namespace
