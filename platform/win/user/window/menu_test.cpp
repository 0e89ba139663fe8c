/*
 * Checks the menu functions through the public API alone: building menus, finding items by
 * position and by command, changing their state, and removing or destroying them. The first two
 * tests work on menus without a window, and the third attaches a menu bar to a window. Each test
 * runs as one sequence in which later expectations rest on the items and handles left by earlier
 * steps, so reordering the calls changes the expected positions and counts. The helper that lists
 * a menu as strings lets whole menus be compared at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "windows.h"

namespace {

// A menu's items as "label#id" ("-" a separator, "label>" a popup), by position.
std::vector<std::string> Items(HMENU menu) {
  std::vector<std::string> items;
  // A destroyed menu has a count of -1, so the loop does not run and the list comes back empty.
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    char label[64];
    GetMenuStringA(menu, static_cast<UINT>(i), label, sizeof label, MF_BYPOSITION);
    if ((state & MF_SEPARATOR) != 0) {
      items.push_back("-");
    } else if ((state & MF_POPUP) != 0) {
      items.push_back(std::string(label) + ">");
    } else {
      items.push_back(std::string(label) + "#" + std::to_string(GetMenuItemID(menu, i)));
    }
  }
  return items;
}

// A host's Tools menu, and the extension's group inserted by position before the host's item,
// as the report commands install theirs.
TEST(Menus, ItemsInsertedByPosition) {
  HMENU tools = CreatePopupMenu();
  ASSERT_NE(tools, nullptr);
  ASSERT_TRUE(AppendMenuA(tools, MF_STRING, 135, "&Options..."));
  ASSERT_TRUE(AppendMenuA(tools, MF_STRING, 136, "&Customize..."));
  // Each insertion uses the next position, so the five new items keep their order at 0 to 4 and
  // push the two existing ones to 5 and 6.
  UINT at = 0;
  for (const auto& [flags, id, text] :
       std::vector<std::tuple<UINT, UINT, const char*>>{{MF_SEPARATOR, 0, nullptr},
                                                        {MF_STRING, 1000, "Designer"},
                                                        {MF_STRING, 1001, "Viewer"},
                                                        {MF_STRING, 1002, "Scheduler"},
                                                        {MF_SEPARATOR, 0, nullptr}}) {
    ASSERT_TRUE(InsertMenuA(tools, at++, MF_BYPOSITION | flags, id, text));
  }
  EXPECT_EQ(Items(tools),
            (std::vector<std::string>{"-", "Designer#1000", "Viewer#1001", "Scheduler#1002", "-",
                                      "&Options...#135", "&Customize...#136"}));
  // Past the end appends; by command inserts before that item.
  ASSERT_TRUE(InsertMenuA(tools, 99, MF_BYPOSITION | MF_STRING, 137, "Last"));
  // Command 136 stands at position 6, so the new item takes that place and "&Customize..." moves
  // to 7, with "Last" behind it at 8.
  ASSERT_TRUE(InsertMenuA(tools, 136, MF_BYCOMMAND | MF_STRING, 138, "Before"));
  EXPECT_EQ(Items(tools)[6], "Before#138");
  EXPECT_EQ(Items(tools).back(), "Last#137");
  // Unlike a position past the end, a command that is not found does not append; the call fails.
  EXPECT_FALSE(InsertMenuA(tools, 4711, MF_BYCOMMAND | MF_STRING, 139, "Nowhere"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MENU_ITEM_NOT_FOUND));
  EXPECT_TRUE(DestroyMenu(tools));
  EXPECT_EQ(GetMenuItemCount(tools), -1);
}

TEST(Menus, PopupsStringsStatesAndRemoval) {
  // The three menus form a chain: the bar holds Reports, which holds Personal Reports with command
  // 1024 and, after it, command 1003. The searches by command below start from the bar and have to
  // descend one or two levels.
  HMENU bar = CreateMenu();
  HMENU reports = CreatePopupMenu();
  HMENU personal = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(reports), "&Reports"));
  ASSERT_TRUE(
      AppendMenuA(reports, MF_POPUP, reinterpret_cast<UINT_PTR>(personal), "Personal Reports"));
  ASSERT_TRUE(AppendMenuA(personal, MF_STRING | MF_GRAYED, 1024, "None"));
  ASSERT_TRUE(AppendMenuA(reports, MF_STRING, 1003, "Define Reports..."));
  // 0x12 was never handed out as a menu handle, so the popup is refused and the bar keeps its
  // single item.
  EXPECT_FALSE(AppendMenuA(bar, MF_POPUP, 0x12, "no submenu"));

  EXPECT_EQ(GetSubMenu(bar, 0), reports);
  EXPECT_EQ(GetSubMenu(reports, 0), personal);
  // Position 1 exists but holds a plain command, so there is no submenu to answer.
  EXPECT_EQ(GetSubMenu(reports, 1), nullptr);
  EXPECT_EQ(GetMenuItemID(reports, 0), static_cast<UINT>(-1));  // a popup
  EXPECT_EQ(GetMenuItemID(reports, 5), static_cast<UINT>(-1));

  // By command, the search goes through the submenus; a popup answers to its handle.
  char label[8];
  EXPECT_EQ(GetMenuStringA(bar, 1024, label, sizeof label, MF_BYCOMMAND), 4);
  EXPECT_STREQ(label, "None");
  // The buffer of 8 bytes leaves room for 7 and the terminator, while the full text has 17 bytes,
  // as the call with a null buffer shows.
  EXPECT_EQ(GetMenuStringA(bar, 1003, label, sizeof label, MF_BYCOMMAND), 7);  // cut to the buffer
  EXPECT_STREQ(label, "Define ");
  EXPECT_EQ(GetMenuStringA(bar, 1003, nullptr, 0, MF_BYCOMMAND), 17);
  // The handle serves as the command id here and finds the popup item itself. Its text, "Personal
  // Reports", is also cut to 7 bytes.
  EXPECT_EQ(GetMenuStringA(bar, static_cast<UINT>(reinterpret_cast<UINT_PTR>(personal)), label,
                           sizeof label, MF_BYCOMMAND),
            7);
  EXPECT_EQ(GetMenuStringA(bar, 4711, label, sizeof label, MF_BYCOMMAND), 0);
  EXPECT_STREQ(label, "");

  // Each call answers the state before it: the item was appended grayed, so the first answer is
  // MF_GRAYED and the second shows that the first call enabled it.
  EXPECT_EQ(EnableMenuItem(bar, 1024, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(EnableMenuItem(bar, 1024, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
  // Position 1 of this menu is command 1003, which the next line reads back by its id.
  EXPECT_EQ(EnableMenuItem(reports, 1, MF_BYPOSITION | MF_DISABLED), MF_ENABLED);
  EXPECT_EQ(GetMenuState(reports, 1003, MF_BYCOMMAND), MF_DISABLED);
  EXPECT_EQ(EnableMenuItem(bar, 4711, MF_BYCOMMAND | MF_GRAYED), static_cast<UINT>(-1));

  // RemoveMenu leaves the submenu alive; DeleteMenu destroys it.
  EXPECT_TRUE(RemoveMenu(reports, 0, MF_BYPOSITION));
  // The submenu still has its item after its popup was removed, so the same handle can be inserted
  // again below.
  EXPECT_EQ(GetMenuItemCount(personal), 1);
  ASSERT_TRUE(InsertMenuA(reports, 0, MF_BYPOSITION | MF_POPUP,
                          reinterpret_cast<UINT_PTR>(personal), "Again"));
  EXPECT_TRUE(DeleteMenu(reports, 0, MF_BYPOSITION));
  EXPECT_EQ(GetMenuItemCount(personal), -1);
  EXPECT_EQ(GetMenuItemCount(reports), 1);
  EXPECT_FALSE(DeleteMenu(reports, 3, MF_BYPOSITION));
  // The search starts at the bar, but the item is erased from the Reports menu, which is then
  // empty.
  EXPECT_TRUE(DeleteMenu(bar, 1003, MF_BYCOMMAND));  // found in the submenu
  EXPECT_EQ(GetMenuItemCount(reports), 0);
  EXPECT_TRUE(DestroyMenu(bar));
  EXPECT_EQ(GetMenuItemCount(reports), -1);  // went with its popup
  EXPECT_FALSE(DestroyMenu(bar));
}

}  // namespace

namespace {

// Passing everything on matters at creation: DefWindowProcA answers TRUE to WM_NCCREATE, and a
// procedure answering 0 there would make CreateWindowExA fail.
LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

// The menu bar of a top-level window: set, read, taken away; a child has none (its identifier
// is no menu), and the window's end leaves the menu to its owner.
TEST(Menus, ATopLevelWindowsMenuBar) {
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = &PlainProc;
  window_class.lpszClassName = "MenuBarTestWindow";
  ASSERT_NE(RegisterClassA(&window_class), 0);
  HWND top = CreateWindowExA(0, "MenuBarTestWindow", "Top", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                             nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  // For a child window the menu argument carries its identifier, here 42, which is read back
  // through GWLP_ID below.
  HWND child = CreateWindowExA(0, "MenuBarTestWindow", "", WS_CHILD, 0, 0, 10, 10, top,
                               reinterpret_cast<HMENU>(UINT_PTR{42}), nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  HMENU bar = CreateMenu();
  ASSERT_TRUE(AppendMenuA(bar, MF_STRING, 7, "&File"));

  EXPECT_EQ(GetMenu(top), nullptr);
  EXPECT_TRUE(SetMenu(top, bar));
  EXPECT_EQ(GetMenu(top), bar);
  EXPECT_EQ(GetMenu(child), nullptr);
  // Clearing the last error first makes sure that the code checked below was set by this SetMenu
  // call.
  SetLastError(0);
  EXPECT_FALSE(SetMenu(child, bar));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CHILD_WINDOW_MENU));
  // A window keeps its identifier and its menu in the same field, so this shows that the refused
  // SetMenu did not overwrite the 42.
  EXPECT_EQ(GetWindowLongPtrA(child, GWLP_ID), 42);
  EXPECT_TRUE(SetMenu(top, nullptr));
  EXPECT_EQ(GetMenu(top), nullptr);

  EXPECT_TRUE(SetMenu(top, bar));
  EXPECT_TRUE(DestroyWindow(top));
  // The handle no longer names a window, so it has no menu to answer and cannot be given one.
  EXPECT_EQ(GetMenu(top), nullptr);
  EXPECT_FALSE(SetMenu(top, bar));
  // The window did not own the bar, so the items are intact and the test has to destroy the menu
  // itself.
  EXPECT_EQ(Items(bar), (std::vector<std::string>{"&File#7"}));
  EXPECT_TRUE(DestroyMenu(bar));
}

}  // namespace
