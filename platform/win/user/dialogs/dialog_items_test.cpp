/*
 * Exercises the calls that reach a dialog's controls by id, along with enabling and focus, on a
 * live dialog. Each test passes its checks as a function that runs inside WM_INITDIALOG, and a
 * scripted "ok" then ends the dialog. After that the test compares the messages the procedure
 * received and the lines in the transcript, which therefore also hold what happened after the
 * checks, such as the click on OK.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_fixtures/dialog_fixture.h"
#include "windows.h"

namespace {

using qv::testing::DialogTest;
using qv::testing::kLandscape;
using qv::testing::kPortrait;
using qv::testing::kTitle;
using qv::testing::kTotals;
using qv::testing::Received;
using Strings = std::vector<std::string>;

// Runs `body` on the Options dialog during its WM_INITDIALOG, as a dialog procedure would.
class DialogItemsTest : public DialogTest {
 protected:
  // The handler holds `body` by reference, which works because Show returns only after the modal
  // dialog has ended. Checks that fail inside `body` don't stop the dialog, and a failed ASSERT_EQ
  // leaves just this helper, so the calling test goes on to its own expectations.
  void During(const std::function<void(HWND)>& body) {
    qv::testing::Behaviour() = [&](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
      if (message == WM_INITDIALOG) body(dialog);
      return FALSE;
    };
    Script("Options", "ok");
    ASSERT_EQ(Show(MAKEINTRESOURCEA(200)), IDOK);
  }
};

TEST_F(DialogItemsTest, TextsOfControlsByIdAndEnChangeForTheProgramsOwnText) {
  During([](HWND dialog) {
    EXPECT_EQ(GetDlgCtrlID(GetDlgItem(dialog, kTitle)), kTitle);
    EXPECT_EQ(GetDlgItem(dialog, 4711), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
    // The dialog is a top-level window without a control id, so it answers 0.
    EXPECT_EQ(GetDlgCtrlID(dialog), 0);

    // The literal is split because a hex escape would otherwise take the "e" as one more digit.
    EXPECT_TRUE(SetDlgItemTextA(dialog, kTitle,
                                "Gr\xC3\xBC\xC3\x9F"
                                "e"));
    // Five bytes leave room for four and the terminator, just enough for "Gr" and the two bytes of
    // the third letter. The filler shows that the terminator is really written.
    char buffer[5] = "####";
    EXPECT_EQ(GetDlgItemTextA(dialog, kTitle, buffer, sizeof buffer),
              4u);  // never half a UTF-8 sequence
    EXPECT_STREQ(buffer, "Gr\xC3\xBC");
    EXPECT_FALSE(SetDlgItemTextA(dialog, 4711, "x"));
    EXPECT_EQ(GetDlgItemTextA(dialog, 4711, buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "");
    // Lengths count bytes, not letters: two letters of one byte, two of two bytes and a last one
    // of one byte make 7.
    EXPECT_EQ(SendDlgItemMessageA(dialog, kTitle, WM_GETTEXTLENGTH, 0, 0), 7);
    EXPECT_EQ(SendDlgItemMessageA(dialog, 4711, WM_GETTEXTLENGTH, 0, 0), 0);
  });
  // Setting the same text again changes nothing but still tells the dialog.
  EXPECT_EQ(Received(), (Strings{"WM_INITDIALOG", "WM_COMMAND 1004 EN_CHANGE",
                                 "WM_COMMAND 1 BN_CLICKED", "WM_DESTROY"}));
  // A single line, since the text was set once; the failed call on 4711 leaves no trace.
  EXPECT_EQ(Lines({"control"}),
            (Strings{"control dialog=\"Options\" id=1004 text=\"Gr\xC3\xBC\xC3\x9F"
                     "e\""}));
}

TEST_F(DialogItemsTest, RadioButtonsAndCheckBoxes) {
  During([](HWND dialog) {
    EXPECT_TRUE(CheckRadioButton(dialog, kPortrait, kLandscape, kLandscape));
    EXPECT_EQ(IsDlgButtonChecked(dialog, kLandscape), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, kPortrait), BST_UNCHECKED);
    EXPECT_TRUE(CheckRadioButton(dialog, kPortrait, kLandscape, kPortrait));
    EXPECT_EQ(IsDlgButtonChecked(dialog, kLandscape), BST_UNCHECKED);
    // No control has the id 4711, so nothing is checked afterwards, although the portrait button
    // was checked before the call.
    EXPECT_FALSE(CheckRadioButton(dialog, kPortrait, kLandscape, 4711));
    EXPECT_EQ(IsDlgButtonChecked(dialog, kPortrait),
              BST_UNCHECKED);  // the range is cleared all the same

    EXPECT_TRUE(CheckDlgButton(dialog, kTotals, BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog, kTotals), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 4711), 0u);
    EXPECT_FALSE(CheckDlgButton(dialog, 4711, BST_CHECKED));
  });
  // Only real changes leave a line. The first call also clears 1001, which was not checked, and
  // nothing is written for it. The second call's clearing of 1002 comes before its checking of
  // 1001.
  EXPECT_EQ(Lines({"control"}), (Strings{
                                    R"(control dialog="Options" id=1002 check=1)",
                                    R"(control dialog="Options" id=1002 check=0)",
                                    R"(control dialog="Options" id=1001 check=1)",
                                    R"(control dialog="Options" id=1001 check=0)",
                                    R"(control dialog="Options" id=1003 check=1)",
                                }));
}

TEST_F(DialogItemsTest, EnablingAndFocus) {
  During([](HWND dialog) {
    const HWND title = GetDlgItem(dialog, kTitle);
    const HWND ok = GetDlgItem(dialog, IDOK);
    EXPECT_EQ(GetFocus(), nullptr);  // the focus goes to the first tab stop after WM_INITDIALOG
    // SetFocus answers the window that had the focus before, so null here means that none had it.
    EXPECT_EQ(SetFocus(title), nullptr);
    EXPECT_EQ(GetFocus(), title);
    EXPECT_TRUE(IsWindowEnabled(title));
    // EnableWindow answers whether the window was disabled before the call, not whether the call
    // worked.
    EXPECT_FALSE(EnableWindow(title, FALSE));  // was enabled
    EXPECT_FALSE(IsWindowEnabled(title));
    EXPECT_EQ(GetFocus(), nullptr);  // a disabled window loses the focus
    // Null would be the answer either way, as nothing had the focus; the GetFocus that follows
    // shows the refusal.
    EXPECT_EQ(SetFocus(title), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);           // and cannot take it
    EXPECT_TRUE(EnableWindow(title, FALSE));  // was disabled: no change, no event
    EXPECT_TRUE(EnableWindow(title, TRUE));
    // Enabling the edit again did not give it back the focus, so the previous holder is still
    // null.
    EXPECT_EQ(SetFocus(ok), nullptr);
    EXPECT_EQ(SetFocus(title), ok);
    // A handle that belongs to no window counts as not enabled.
    EXPECT_FALSE(IsWindowEnabled(reinterpret_cast<HWND>(0x7FFE)));
  });
  // After WM_INITDIALOG answers TRUE the focus goes to the first tab stop, the OK button.
  EXPECT_EQ(Received(),
            (Strings{"WM_INITDIALOG", "WM_COMMAND 1004 EN_SETFOCUS", "WM_COMMAND 1004 EN_KILLFOCUS",
                     "WM_COMMAND 1004 EN_SETFOCUS", "WM_COMMAND 1004 EN_KILLFOCUS",
                     "WM_COMMAND 1 BN_CLICKED", "WM_DESTROY"}));
  // Losing the focus writes no line; only gaining it does. The last line comes after the checks,
  // when the focus moves from the edit to OK, which also explains the second EN_KILLFOCUS above.
  EXPECT_EQ(Lines({"focus", "enable"}), (Strings{
                                            R"(focus dialog="Options" id=1004)",
                                            R"(enable dialog="Options" id=1004 value=0)",
                                            R"(enable dialog="Options" id=1004 value=1)",
                                            R"(focus dialog="Options" id=1)",
                                            R"(focus dialog="Options" id=1004)",
                                            R"(focus dialog="Options" id=1)",
                                        }));
}

}  // namespace
