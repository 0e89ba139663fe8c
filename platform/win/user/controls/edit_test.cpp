#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_fixtures/dialog_fixture.h"
#include "windows.h"

namespace {

using qv::testing::DialogTest;
using qv::testing::kTitle;

// Typing is cut at the limit, never inside a UTF-8 sequence; the program's own text is not.
TEST_F(DialogTest, TypingIsCutToTheLimit) {
  struct Case {
    WPARAM limit;
    const char* typed;
    const char* kept;
  };
  const Case cases[] = {
      {5, "Weekly", "Weekl"},
      {3,
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       "Gr"},  // the ü would be cut in two
      {4,
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       "Gr\xC3\xBC"},
      {0, "Weekly", "Weekly"},  // the default limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::string kept;
    LRESULT limit = 0;
    qv::testing::Behaviour() = [&](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
      if (message == WM_INITDIALOG) {
        SendDlgItemMessageA(dialog, kTitle, EM_LIMITTEXT, c.limit, 0);
        limit = SendDlgItemMessageA(dialog, kTitle, EM_GETLIMITTEXT, 0, 0);
      }
      if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        char buffer[64];
        GetDlgItemTextA(dialog, kTitle, buffer, sizeof buffer);
        kept = buffer;
      }
      return FALSE;
    };
    Script("Options", std::string("type 1004 \"") + c.typed + "\"; ok");
    ASSERT_EQ(Show(MAKEINTRESOURCEA(200)), IDOK);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(limit, c.limit != 0 ? static_cast<LRESULT>(c.limit) : 30000);
  }

  qv::testing::Behaviour() = [](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
    if (message != WM_INITDIALOG) return FALSE;
    SendDlgItemMessageA(dialog, kTitle, EM_LIMITTEXT, 2, 0);
    SetDlgItemTextA(dialog, kTitle, "longer than two");
    char buffer[64];
    EXPECT_EQ(GetDlgItemTextA(dialog, kTitle, buffer, sizeof buffer), 15u);
    return FALSE;
  };
  // A read-only edit takes no typing; the program can still set its text.
  qv::ui::ClearTranscript();
  Script("Options", "type 1008 \"x\"; ok");
  EXPECT_EQ(Show(MAKEINTRESOURCEA(200)), IDOK);
  EXPECT_EQ(
      Lines({"action"}).front(),
      R"(action window="Options" do=type id=1008 text="x" by=script refused="not an edit that takes typing")");
}

}  // namespace
