/*
 * Puts a toolbar in a plain host window, gives it bitmaps by resource id and by handle, then two
 * buttons, and checks the returned values and the transcript. The steps build on each other: each
 * image index expected depends on the images added before it.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "commctrl.h"
#include "qv/ui_script.h"

namespace {

// The button layout of a 64-bit platform: the padding puts dwData on a pointer boundary.
static_assert(sizeof(void*) != 8 || (offsetof(TBBUTTON, dwData) == 16 && sizeof(TBBUTTON) == 32));

// Two button images of 24 x 23 pixels, as the extension's bitmaps 116 and 118 hold them, and a
// strip of three 8 x 23 images.
const std::vector<DWORD> kPixels(24 * 23, 0x00C0C0C0);
// Must stay below kPixels: both are set up at start-up in order of definition, and data() needs
// the finished vector.
const QvBitmapResource kBitmaps[] = {{116, 24, 23, kPixels.data()}, {118, 24, 23, kPixels.data()}};
// The 2 is the number of entries in kBitmaps and has to change with it.
const QvResourceTable kResources = {nullptr, 0, nullptr, 0, kBitmaps, 2, nullptr, 0};

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST(Toolbar, TakesBitmapsAndButtons) {
  const HINSTANCE program = GetModuleHandleA(nullptr);
  ASSERT_TRUE(QvRegisterResources(program, &kResources));
  // Drops what earlier tests recorded, since the whole transcript is compared at the end.
  qv::ui::ClearTranscript();
  WNDCLASSA host_class{};
  host_class.lpfnWndProc = HostProc;
  host_class.lpszClassName = "QvToolbarHost";
  ASSERT_NE(RegisterClassA(&host_class), 0);
  const HWND host = CreateWindowExA(0, "QvToolbarHost", "Viewer", WS_OVERLAPPEDWINDOW, 0, 0, 400,
                                    300, nullptr, nullptr, program, nullptr);
  // For a child window the menu argument is its id, hence id=1 in the transcript.
  const HWND toolbar = CreateWindowExA(0, TOOLBARCLASSNAMEA, "", WS_CHILD | WS_VISIBLE, 0, 0, 400,
                                       28, host, reinterpret_cast<HMENU>(1), program, nullptr);
  ASSERT_NE(toolbar, nullptr);

  TBADDBITMAP designer{program, 116};
  TBADDBITMAP viewer{program, 118};
  // The table has no bitmap 117, so this one cannot be loaded. It adds nothing, and the next
  // images still start at 2.
  TBADDBITMAP missing{program, 117};
  EXPECT_EQ(SendMessageA(toolbar, TB_ADDBITMAP, 1, reinterpret_cast<LPARAM>(&designer)), 0);
  EXPECT_EQ(SendMessageA(toolbar, TB_ADDBITMAP, 1, reinterpret_cast<LPARAM>(&viewer)), 1);
  EXPECT_EQ(SendMessageA(toolbar, TB_ADDBITMAP, 1, reinterpret_cast<LPARAM>(&missing)), -1);
  // 24 pixels cut in three give images 8 wide.
  HBITMAP strip = QvCreateBitmap(24, 23, kPixels.data());
  TBADDBITMAP by_handle{nullptr, reinterpret_cast<UINT_PTR>(strip)};
  EXPECT_EQ(SendMessageA(toolbar, TB_ADDBITMAP, 3, reinterpret_cast<LPARAM>(&by_handle)),
            2);  // three images
  EXPECT_EQ(SendMessageA(toolbar, TB_ADDBITMAP, 0, reinterpret_cast<LPARAM>(&by_handle)), -1);
  // The toolbar holds copies of the pixels, so the strip is no longer needed.
  DeleteObject(strip);

  TBBUTTON buttons[2] = {};
  // In order: image, command id, state, style, padding, the program's value and the string index.
  buttons[0] = {0, 1000, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, -1};
  buttons[1] = {1, 1001, TBSTATE_ENABLED, BTNS_BUTTON, {}, 42, -1};
  EXPECT_TRUE(SendMessageA(toolbar, TB_ADDBUTTONSA, 2, reinterpret_cast<LPARAM>(buttons)));
  EXPECT_EQ(SendMessageA(toolbar, TB_BUTTONCOUNT, 0, 0), 2);
  TBBUTTON read{};
  EXPECT_TRUE(SendMessageA(toolbar, TB_GETBUTTON, 1, reinterpret_cast<LPARAM>(&read)));
  EXPECT_EQ(read.idCommand, 1001);
  EXPECT_EQ(read.iBitmap, 1);
  EXPECT_EQ(read.dwData, 42u);
  EXPECT_EQ(read.iString, -1);
  // Position 2 is one past the last button.
  EXPECT_FALSE(SendMessageA(toolbar, TB_GETBUTTON, 2, reinterpret_cast<LPARAM>(&read)));
  // Enabling goes by command id, not by position. Button 1000 must keep its state, and 4711
  // belongs to no button.
  EXPECT_TRUE(SendMessageA(toolbar, TB_ENABLEBUTTON, 1001, FALSE));
  EXPECT_FALSE(SendMessageA(toolbar, TB_ISBUTTONENABLED, 1001, 0));
  EXPECT_TRUE(SendMessageA(toolbar, TB_ISBUTTONENABLED, 1000, 0));
  EXPECT_FALSE(SendMessageA(toolbar, TB_ENABLEBUTTON, 4711, TRUE));

  // The refused bitmaps and the change of the enabled state leave no line.
  EXPECT_EQ(qv::ui::Transcript(), (std::vector<std::string>{
                                      R"(control dialog="Viewer" id=1 images=1 at=0)",
                                      R"(control dialog="Viewer" id=1 images=1 at=1)",
                                      R"(control dialog="Viewer" id=1 images=3 at=2)",
                                      R"(control dialog="Viewer" id=1 button=1000 image=0)",
                                      R"(control dialog="Viewer" id=1 button=1001 image=1)",
                                  }));
  // Destroying the host destroys its child as well, and the toolbar's WM_NCDESTROY drops its
  // stored images and buttons.
  EXPECT_TRUE(DestroyWindow(host));
  QvUnregisterResources(program);
}

}  // namespace
