// A dialog as the retained model holds it at one moment: what a backend reads to present it.
// A view is a copy made on the dialog's thread; nothing in it points into the model, so a backend
// keeps no state of its own and reads a new view after every input.
#pragma once

#include <string>
#include <vector>

#include "controls/image_list.h"
#include "controls/toolbar.h"
#include "win/commctrl.h"
#include "win/user.h"

namespace qv::user {

// One item of a tree view, with the items under it.
struct TreeItemView {
  HTREEITEM handle = nullptr;
  std::string text;
  int image = 0;           // index in the tree's image list
  int selected_image = 0;  // the same while the item is selected
  bool expanded = false;
  bool expandable = false;  // has an expand button: children, or the children indicator set
  std::vector<TreeItemView> children;
};

// One column of a list view.
struct ListColumnView {
  std::string heading;
  int width = 0;   // in pixels
  int format = 0;  // LVCFMT_ alignment
};

// One item of a list view: a text per column.
struct ListItemView {
  std::vector<std::string> texts;
  bool selected = false;
};

// One button of a toolbar.
struct ToolbarButtonView {
  int command = 0;  // what a click sends to the toolbar's parent
  int image = 0;    // index among the toolbar's images
  bool enabled = true;
  bool separator = false;
};

// One item of a menu: a command, a separator, or a popup with its submenu's items.
struct MenuItemView {
  std::string text;  // the label, with its "&" marks
  UINT id = 0;       // the command; 0 for a separator or a popup
  UINT flags = 0;    // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP, MF_SEPARATOR
  HMENU submenu = nullptr;
  std::vector<MenuItemView> items;  // a popup's
  bool operator==(const MenuItemView&) const = default;
};

// The items of `menu` with those of its submenus, in order; empty for no menu.
std::vector<MenuItemView> MenuItemsOf(HMENU menu);

// One child window of a dialog.  Which members count depends on the class.
struct ControlView {
  HWND window = nullptr;
  int id = 0;
  std::string class_name;  // "BUTTON", "STATIC", "EDIT", "LISTBOX", "SysTreeView32",
                           // "SysListView32", "ToolbarWindow32", "#32770" (a property page) ...
  DWORD style = 0;
  RECT rect{};  // in pixels of the dialog's client area
  std::string text;
  bool enabled = true;
  bool visible = true;
  UINT check = 0;  // a button's BST_ state
  // A list box.
  std::vector<std::string> entries;
  int selection = -1;
  // A tree view.
  std::vector<TreeItemView> items;
  HTREEITEM tree_selection = nullptr;
  ImageListState images;  // empty without an image list
  // A list view.
  std::vector<ListColumnView> columns;
  std::vector<ListItemView> rows;
  // A toolbar.
  std::vector<ToolbarButtonView> buttons;
  std::vector<ToolbarImage> toolbar_images;
  // A child dialog (a property page): its controls, in pixels of its own client area.
  std::vector<ControlView> children;
};

struct DialogView {
  HWND window = nullptr;
  std::string caption;
  std::string template_name;
  std::string font_name;  // the template's typeface; "" for the system font
  int point_size = 0;     // 0 with the system font
  int base_x = 6;         // the dialog's base units, in pixels
  int base_y = 13;
  RECT rect{};          // its size in pixels (left and top as the template put them)
  bool enabled = true;  // false while a dialog it owns is open
  HWND focus = nullptr;
  std::vector<ControlView> controls;  // in creation (tab) order
  // A top-level window's menu bar (GetMenu) and its items; none for a dialog.
  HMENU menu = nullptr;
  std::vector<MenuItemView> menu_bar;
  // A property sheet's page titles, for its tab strip, and the page shown; empty for a dialog.
  std::vector<std::string> tabs;
  int active_tab = -1;
};

// A view of a dialog of this process, or of a top-level window that is not a dialog (its class
// name as the template's, the system font); one with no window when `dialog` is none.
DialogView ViewOfDialog(HWND dialog);

}  // namespace qv::user
