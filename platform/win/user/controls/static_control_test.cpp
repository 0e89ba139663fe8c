/*
 * Changes the text of a label in the "Options" dialog, lets a script click it, and checks the
 * transcript and the messages that reached the dialog.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_fixtures/dialog_fixture.h"
#include "windows.h"

namespace {

using qv::testing::DialogTest;

// A static text keeps the texts the program gives it and records each change once; it takes no
// clicks and tells its dialog nothing.
TEST_F(DialogTest, StaticTextKeepsItsTextAndTakesNoInput) {
  qv::testing::Behaviour() = [](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
    if (message != WM_INITDIALOG) return FALSE;
    // IDC_STATIC as a 16-bit id, which the transcript shows as 65535.
    const HWND label = GetDlgItem(dialog, 0xFFFF);
    EXPECT_NE(label, nullptr);
    char buffer[32];
    EXPECT_EQ(GetWindowTextA(label, buffer, sizeof buffer), 6);
    EXPECT_STREQ(buffer, "Title:");
    SetWindowTextA(label, "Report title:");
    // The same text again is no change and must not add a second line.
    SetWindowTextA(label, "Report title:");
    // A button would answer this with WM_COMMAND; the only one expected below comes from the
    // script's "ok".
    SendMessageA(label, BM_CLICK, 0, 0);
    return FALSE;
  };
  // The script finds the label by its new text, as the change was made before the actions run.
  Script("Options", "click \"Report title:\"; ok");
  ASSERT_EQ(Show(MAKEINTRESOURCEA(200)), IDOK);
  EXPECT_EQ(
      Lines({"control", "action"}),
      (std::vector<std::string>{
          R"(control dialog="Options" id=65535 text="Report title:")",
          R"(action window="Options" do=click control="Report title:" by=script refused="not a button")",
          R"(action window="Options" do=ok by=script)",
      }));
  EXPECT_EQ(qv::testing::Received(),
            (std::vector<std::string>{"WM_INITDIALOG", "WM_COMMAND 1 BN_CLICKED", "WM_DESTROY"}));
}

}  // namespace
