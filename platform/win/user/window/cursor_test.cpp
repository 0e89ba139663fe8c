/*
 * Checks that system cursors load as stable, distinct handles, that other names fail with an error
 * code, and that SetCursor returns the previous cursor and records real changes only. The current
 * cursor belongs to the whole process, so the last test puts the arrow back, which the first one
 * expects to find.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qv/ui_script.h"
#include "windows.h"

namespace {

TEST(CursorTest, SystemCursorsAreSharedAndDistinct) {
  const HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  const HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
  ASSERT_NE(arrow, nullptr);
  ASSERT_NE(wait, nullptr);
  EXPECT_NE(arrow, wait);
  EXPECT_EQ(LoadCursorA(nullptr, IDC_WAIT), wait);
  EXPECT_EQ(GetCursor(), arrow);  // a process starts with the arrow
}

TEST(CursorTest, UnknownCursorsAreNotFound) {
  struct Case {
    HINSTANCE instance;
    LPCSTR name;
  };
  HINSTANCE module = reinterpret_cast<HINSTANCE>(0x1000);
  // One case for each way to miss: a number not in the table, a string instead of a number, and a
  // known number with a non-null module.
  const Case cases[] = {{nullptr, MAKEINTRESOURCEA(1)}, {nullptr, "WAIT"}, {module, IDC_WAIT}};
  for (const auto& c : cases) {
    // Clears the code left by the previous case, which would otherwise satisfy the check.
    SetLastError(0);
    EXPECT_EQ(LoadCursorA(c.instance, c.name), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  }
}

// The pattern every long MAPI call follows: show the wait cursor, restore what was there.
TEST(CursorTest, SetCursorAnswersThePreviousCursorAndRecordsChanges) {
  qv::ui::ClearTranscript();
  const HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  const HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);

  const HCURSOR before_outer = SetCursor(wait);
  EXPECT_EQ(before_outer, arrow);
  const HCURSOR before_inner = SetCursor(wait);  // nested: no change, nothing recorded
  EXPECT_EQ(before_inner, wait);
  EXPECT_EQ(SetCursor(before_inner), wait);
  EXPECT_EQ(SetCursor(before_outer), wait);
  EXPECT_EQ(GetCursor(), arrow);
  // Null is a valid cursor and appears in the transcript as NONE.
  EXPECT_EQ(SetCursor(nullptr), arrow);
  EXPECT_EQ(SetCursor(arrow), nullptr);

  const std::vector<std::string> expected = {
      "cursor from=ARROW to=WAIT",
      "cursor from=WAIT to=ARROW",
      "cursor from=ARROW to=NONE",
      "cursor from=NONE to=ARROW",
  };
  EXPECT_EQ(qv::ui::Transcript(), expected);
}

}  // namespace
