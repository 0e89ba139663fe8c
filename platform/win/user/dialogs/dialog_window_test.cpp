#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_fixtures/dialog_fixture.h"
#include "windows.h"

namespace {

using qv::testing::DialogTest;

// A procedure's own result reaches the sender through DWLP_MSGRESULT when it handled the message,
// and a result left from an earlier message is never taken for a later one's.
TEST_F(DialogTest, MessageResultsTravelThroughDwlpMsgResult) {
  std::vector<LRESULT> results;
  qv::testing::Behaviour() = [&](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrA(dialog, DWLP_USER, 1234);
      results.push_back(SendMessageA(dialog, WM_NOTIFY, 1, 0));  // handled, result 42
      results.push_back(SendMessageA(dialog, WM_NOTIFY, 2, 0));  // not handled
      results.push_back(SendMessageA(dialog, WM_NOTIFY, 3, 0));  // handled, no result set
      results.push_back(GetWindowLongPtrA(dialog, DWLP_USER));
      return FALSE;
    }
    if (message != WM_NOTIFY) return FALSE;
    if (wParam == 1) SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 42);
    if (wParam == 2) SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 43);
    return wParam == 2 ? FALSE : TRUE;
  };
  Script("Options", "ok");
  EXPECT_EQ(Show(MAKEINTRESOURCEA(200)), IDOK);
  EXPECT_EQ(results, (std::vector<LRESULT>{42, 0, 0, 1234}));
}

// Dialog units: a quarter of the base width across, an eighth of the base height down; the base
// is 6 by 13 pixels for an 8-point font and grows with the font.
TEST_F(DialogTest, MapDialogRectUsesTheDialogsFont) {
  struct Case {
    LPCSTR name;
    RECT expected;
  };
  const Case cases[] = {
      {MAKEINTRESOURCEA(200), {6, 13, 300, 130}},   // 8 points: 6 x 13
      {MAKEINTRESOURCEA(203), {12, 26, 600, 260}},  // 16 points: 12 x 26
  };
  for (const Case& c : cases) {
    RECT mapped{};
    qv::testing::Behaviour() = [&](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
      if (message != WM_INITDIALOG) return FALSE;
      mapped = {4, 8, 200, 80};
      EXPECT_TRUE(MapDialogRect(dialog, &mapped));
      EXPECT_FALSE(MapDialogRect(dialog, nullptr));
      EndDialog(dialog, IDOK);
      return FALSE;
    };
    EXPECT_EQ(Show(c.name), IDOK);
    EXPECT_EQ(mapped.left, c.expected.left);
    EXPECT_EQ(mapped.top, c.expected.top);
    EXPECT_EQ(mapped.right, c.expected.right);
    EXPECT_EQ(mapped.bottom, c.expected.bottom);
  }
  RECT rect{1, 1, 1, 1};
  EXPECT_FALSE(MapDialogRect(nullptr, &rect));
}

// WM_CLOSE (the window's close box) is the Cancel command.
TEST_F(DialogTest, CloseIsCancel) {
  qv::testing::Behaviour() = [](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
    if (message == WM_INITDIALOG) PostMessageA(dialog, WM_CLOSE, 0, 0);
    return FALSE;
  };
  Script("Options", "wait 10000");
  EXPECT_EQ(Show(MAKEINTRESOURCEA(200)), IDCANCEL);
  EXPECT_EQ(qv::testing::Received(),
            (std::vector<std::string>{"WM_INITDIALOG", "WM_COMMAND 2 BN_CLICKED", "WM_DESTROY"}));
}

}  // namespace
