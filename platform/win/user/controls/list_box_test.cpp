/*
 * Exercises list boxes through window messages and scripted user actions, on a dialog that holds a
 * sorted list and a plain one. During installs a dialog behaviour that passes both lists to the
 * test's body at WM_INITDIALOG, sets the script and shows the dialog until the script's ok ends
 * it. The body checks the answers to messages; what the dialog received and what the transcript
 * holds are compared after During returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_fixtures/dialog_fixture.h"
#include "windows.h"

namespace {

using qv::testing::DialogTest;
using qv::testing::Received;
using Strings = std::vector<std::string>;

// Control ids in dialog 204. The tests expect 1001 to sort and to notify its parent, and 1002 to
// do neither.
constexpr int kSorted = 1001;
constexpr int kPlain = 1002;

Strings Entries(HWND list) {
  Strings entries;
  const auto count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    // Sized for the text alone: the NUL that LB_GETTEXT also writes lands on the string's own
    // terminator.
    std::string text(
        static_cast<std::size_t>(SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0)),
        '\0');
    SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    entries.push_back(text);
  }
  return entries;
}

LRESULT Send(HWND list, UINT message, WPARAM wParam, const char* text) {
  return SendMessageA(list, message, wParam, reinterpret_cast<LPARAM>(text));
}

// Runs `body` with the two lists of the Reports dialog while it initialises.
class ListBoxTest : public DialogTest {
 protected:
  // The behaviour refers to body instead of copying it, which works because the dialog runs inside
  // Show, before During returns.
  void During(const std::function<void(HWND sorted, HWND plain)>& body,
              const std::string& actions = "ok") {
    qv::testing::Behaviour() = [&](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
      if (message == WM_INITDIALOG) body(GetDlgItem(dialog, kSorted), GetDlgItem(dialog, kPlain));
      return FALSE;
    };
    Script("Reports", actions);
    // A failed ASSERT_EQ leaves only During; the calling test goes on after it.
    ASSERT_EQ(Show(MAKEINTRESOURCEA(204)), IDOK);
  }
};

TEST_F(ListBoxTest, SortedListKeepsItsOrderWithoutRegardToCase) {
  During([](HWND sorted, HWND plain) {
    EXPECT_EQ(Send(sorted, LB_ADDSTRING, 0, "weekly"), 0);
    EXPECT_EQ(Send(sorted, LB_ADDSTRING, 0, "Annual"), 0);
    EXPECT_EQ(Send(sorted, LB_ADDSTRING, 0, "monthly"), 1);
    EXPECT_EQ(Send(sorted, LB_ADDSTRING, 0, "annual"), 1);  // after its equal
    // Compared as "zeta", it goes last. By plain byte value, Z (0x5A) would come before the
    // lower-case entries.
    EXPECT_EQ(Send(sorted, LB_ADDSTRING, 0, "Zeta"), 4);
    EXPECT_EQ(Entries(sorted), (Strings{"Annual", "annual", "monthly", "weekly", "Zeta"}));
    EXPECT_EQ(Send(sorted, LB_INSERTSTRING, 0, "first"), 0);  // inserting does not sort
    // The list has 6 entries by now, so 6 would still append and 7 is the first index refused.
    EXPECT_EQ(Send(sorted, LB_INSERTSTRING, 7, "beyond"), LB_ERR);

    EXPECT_EQ(Send(plain, LB_ADDSTRING, 0, "weekly"), 0);
    EXPECT_EQ(Send(plain, LB_ADDSTRING, 0, "Annual"), 1);  // an unsorted list appends
    EXPECT_EQ(Send(plain, LB_INSERTSTRING, static_cast<WPARAM>(-1), "last"), 2);
    EXPECT_EQ(Entries(plain), (Strings{"weekly", "Annual", "last"}));
  });
}

// The steps build on one another: each deletion changes the indexes and the selection that the
// later lines expect.
TEST_F(ListBoxTest, SelectionFindingAndItemData) {
  During([](HWND list, HWND) {
    for (const char* name : {"Annual", "Monthly", "Weekly", "Weekend"})
      Send(list, LB_ADDSTRING, 0, name);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);
    // Sorted: Annual, Monthly, Weekend, Weekly.
    EXPECT_EQ(SendMessageA(list, LB_SETCURSEL, 2, 0), 2);
    EXPECT_EQ(SendMessageA(list, LB_SETCURSEL, 9, 0), LB_ERR);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 2);  // a bad index leaves it
    // The answer is the number of entries left, not the index deleted.
    EXPECT_EQ(SendMessageA(list, LB_DELETESTRING, 0, 0), 3);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1);  // "Weekend" moved up
    EXPECT_EQ(SendMessageA(list, LB_DELETESTRING, 1, 0), 2);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);  // the selected entry went
    EXPECT_EQ(SendMessageA(list, LB_DELETESTRING, 5, 0), LB_ERR);

    // Monthly, Weekly: prefixes, from the entry after the start, round the end.
    EXPECT_EQ(Send(list, LB_FINDSTRING, static_cast<WPARAM>(-1), "week"), 1);
    // With 2 entries and start 1, the search tries 0 (Monthly) and then 1 (Weekly), the start
    // itself.
    EXPECT_EQ(Send(list, LB_FINDSTRING, 1, "WEEK"), 1);  // round to itself
    EXPECT_EQ(Send(list, LB_FINDSTRING, 0, "M"), 0);
    EXPECT_EQ(Send(list, LB_FINDSTRING, 0, "x"), LB_ERR);
    EXPECT_EQ(Send(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), "WEEKLY"), 1);
    // The exact search compares whole texts, so a prefix that LB_FINDSTRING accepts finds nothing
    // here.
    EXPECT_EQ(Send(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), "week"), LB_ERR);
    EXPECT_EQ(Send(list, LB_SELECTSTRING, static_cast<WPARAM>(-1), "mon"), 0);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 0);

    EXPECT_EQ(SendMessageA(list, LB_SETITEMDATA, 1, 77), TRUE);
    EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, 1, 0), 77);
    // Entry 0 was not given a value, and a new entry starts with 0.
    EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, 0, 0), 0);
    EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, 2, 0), LB_ERR);
    EXPECT_EQ(SendMessageA(list, LB_GETTEXTLEN, 2, 0), LB_ERR);
    EXPECT_EQ(SendMessageA(list, LB_RESETCONTENT, 0, 0), 0);
    EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);
    // An empty prefix would match the first entry tried, but after the reset there is none.
    EXPECT_EQ(Send(list, LB_FINDSTRING, static_cast<WPARAM>(-1), ""), LB_ERR);
  });
  // The program's own selection tells the dialog nothing.
  EXPECT_EQ(Received(), (Strings{"WM_INITDIALOG", "WM_COMMAND 1 BN_CLICKED", "WM_DESTROY"}));
}

// The user's selection notifies a notifying list's dialog, every time; a silent list's not.
TEST_F(ListBoxTest, TheUsersSelectionNotifies) {
  // The sorted list puts Annual ahead of Weekly, so Weekly ends at 1 there. In the plain list
  // Annual is at 1, because it was added second.
  During(
      [](HWND sorted, HWND plain) {
        for (HWND list : {sorted, plain}) {
          Send(list, LB_ADDSTRING, 0, "Weekly");
          Send(list, LB_ADDSTRING, 0, "Annual");
        }
      },
      "select 1001 \"Weekly\"; select 1001 \"Weekly\"; select 1002 \"Annual\"; select 1001 "
      "\"weekly\"; "
      "select 1004 \"Weekly\"; ok");
  // Weekly is selected twice and notifies twice, although the second time changes nothing. List
  // 1002 changes its selection without a notification, and the two refused actions send none.
  EXPECT_EQ(Received(),
            (Strings{"WM_INITDIALOG", "WM_COMMAND 1001 LBN_SELCHANGE",
                     "WM_COMMAND 1001 LBN_SELCHANGE", "WM_COMMAND 1 BN_CLICKED", "WM_DESTROY"}));
  // An action's line comes before the control line it causes. The second selection of Weekly has
  // an action line only, since Select records nothing when the index stays the same. "weekly" is
  // refused because the user's path matches case exactly.
  EXPECT_EQ(
      Lines({"control", "action"}),
      (Strings{
          R"(control dialog="Reports" id=1001 add="Weekly" at=0)",
          R"(control dialog="Reports" id=1001 add="Annual" at=0)",
          R"(control dialog="Reports" id=1002 add="Weekly" at=0)",
          R"(control dialog="Reports" id=1002 add="Annual" at=1)",
          R"(action window="Reports" do=select id=1001 text="Weekly" by=script)",
          R"(control dialog="Reports" id=1001 selection=1)",
          R"(action window="Reports" do=select id=1001 text="Weekly" by=script)",
          R"(action window="Reports" do=select id=1002 text="Annual" by=script)",
          R"(control dialog="Reports" id=1002 selection=1)",
          R"(action window="Reports" do=select id=1001 text="weekly" by=script refused="no such entry")",
          R"(action window="Reports" do=select id=1004 text="Weekly" by=script refused="no such control")",
          R"(action window="Reports" do=ok by=script)",
      }));
}

}  // namespace
