#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_fixtures/dialog_fixture.h"
#include "windows.h"

namespace {

using qv::testing::DialogTest;
using qv::testing::Received;
using Strings = std::vector<std::string>;

// Clicks (BM_CLICK) and check messages sent to buttons of each type while the Options dialog
// initialises, and the check state each one is left in.
TEST_F(DialogTest, EachButtonTypeAnswersClicksAndChecks) {
  struct Step {
    int id;
    UINT message;  // BM_CLICK or BM_SETCHECK
    WPARAM check;  // for BM_SETCHECK
    UINT after;    // BM_GETCHECK afterwards
  };
  const Step steps[] = {
      {qv::testing::kTotals, BM_CLICK, 0, BST_CHECKED},  // an automatic check box toggles
      {qv::testing::kTotals, BM_CLICK, 0, BST_UNCHECKED},
      {qv::testing::kTotals, BM_SETCHECK, BST_INDETERMINATE, BST_CHECKED},  // two states only
      {qv::testing::kColor, BM_CLICK, 0, BST_CHECKED},                      // three states, in turn
      {qv::testing::kColor, BM_CLICK, 0, BST_INDETERMINATE},
      {qv::testing::kColor, BM_CLICK, 0, BST_UNCHECKED},
      {qv::testing::kColor, BM_SETCHECK, 7, BST_UNCHECKED},  // not a state: ignored
      {qv::testing::kPortrait, BM_CLICK, 0, BST_CHECKED},
      {qv::testing::kLandscape, BM_CLICK, 0, BST_CHECKED},  // clears Portrait (below)
      {qv::testing::kPortrait, BM_GETCHECK, 0, BST_UNCHECKED},
      {qv::testing::kTotals, BM_GETCHECK, 0, BST_CHECKED},  // another group: untouched
      {IDOK, BM_SETCHECK, BST_CHECKED, BST_UNCHECKED},      // a push button has no check
      {qv::testing::kGroup, BM_CLICK, 0, BST_UNCHECKED},    // a group box takes no click
  };
  qv::testing::Behaviour() = [&](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
    if (message != WM_INITDIALOG) return FALSE;
    for (const Step& step : steps) {
      SCOPED_TRACE(step.id);
      SendDlgItemMessageA(dialog, step.id, step.message, step.check, 0);
      EXPECT_EQ(SendDlgItemMessageA(dialog, step.id, BM_GETCHECK, 0, 0),
                static_cast<LRESULT>(step.after));
    }
    // A disabled button takes no click.
    EnableWindow(GetDlgItem(dialog, qv::testing::kTotals), FALSE);
    SendDlgItemMessageA(dialog, qv::testing::kTotals, BM_CLICK, 0, 0);
    EXPECT_EQ(IsDlgButtonChecked(dialog, qv::testing::kTotals), BST_CHECKED);
    return FALSE;
  };
  Script("Options", "ok");
  ASSERT_EQ(Show(MAKEINTRESOURCEA(200)), IDOK);
  EXPECT_EQ(Received(),
            (Strings{"WM_INITDIALOG", "WM_COMMAND 1003 BN_CLICKED", "WM_COMMAND 1003 BN_CLICKED",
                     "WM_COMMAND 1007 BN_CLICKED", "WM_COMMAND 1007 BN_CLICKED",
                     "WM_COMMAND 1007 BN_CLICKED", "WM_COMMAND 1001 BN_CLICKED",
                     "WM_COMMAND 1002 BN_CLICKED", "WM_COMMAND 1 BN_CLICKED", "WM_DESTROY"}));
}

}  // namespace
