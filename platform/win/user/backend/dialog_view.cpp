/*
 * Copies the state of a dialog or other top-level window into plain view structures. ViewOfDialog
 * takes the frame from the local window and the dialog record, then ControlsOf walks the child
 * windows and calls itself for nested dialogs. The contents of trees, lists and toolbars are not
 * in the window record used here, so they are asked for with the controls' own messages. Menus are
 * read separately, by position, through the menu functions.
 */
#include "backend/dialog_view.h"

#include <algorithm>

#include "dialogs/dialog_window.h"
#include "dialogs/property_sheet.h"
#include "window/window_class.h"
#include "window/window_table.h"

namespace qv::user {

namespace {

// Reads one item and, by recursion, the whole subtree below it. If the tree does not answer for
// the item, the view carries just the handle and no children are looked for.
TreeItemView ItemView(HWND tree, HTREEITEM handle) {
  char text[512] = {};
  TVITEMA item{};
  item.mask =
      TVIF_HANDLE | TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE | TVIF_CHILDREN;
  item.hItem = handle;
  item.stateMask = TVIS_EXPANDED | TVIS_SELECTED;
  item.pszText = text;
  item.cchTextMax = static_cast<int>(sizeof text);
  TreeItemView view;
  view.handle = handle;
  if (SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)) == 0) return view;
  view.text = text;
  view.image = item.iImage;
  view.selected_image = item.iSelectedImage;
  view.expanded = (item.state & TVIS_EXPANDED) != 0;
  // TVGN_CHILD gives the first child and TVGN_NEXT the following siblings until null. The expanded
  // state is not consulted, so children of a collapsed item are in the view too.
  for (auto child = reinterpret_cast<HTREEITEM>(
           SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(handle)));
       child != nullptr; child = reinterpret_cast<HTREEITEM>(SendMessageA(
                             tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)))) {
    view.children.push_back(ItemView(tree, child));
  }
  // A program can set cChildren on an item before inserting its children, so either sign is enough
  // to make it expandable.
  view.expandable = item.cChildren != 0 || !view.children.empty();
  return view;
}

void ReadTree(HWND tree, ControlView& view) {
  for (auto item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
       item != nullptr; item = reinterpret_cast<HTREEITEM>(SendMessageA(
                            tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
    view.items.push_back(ItemView(tree, item));
  }
  // The caret item is the tree's selected item.
  view.tree_selection =
      reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  const auto list = reinterpret_cast<HIMAGELIST>(SendMessageA(tree, TVM_GETIMAGELIST, 0, 0));
  if (const auto images = ImageListOf(list)) view.images = *images;
}

void ReadListView(HWND list, ControlView& view) {
  char text[512] = {};
  // There is no count to go by: columns are asked for from 0 upwards until the control refuses
  // one. The structure is fresh on each pass because the control writes its answer into it.
  for (WPARAM at = 0;; ++at) {
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.pszText = text;
    column.cchTextMax = static_cast<int>(sizeof text);
    if (SendMessageA(list, LVM_GETCOLUMNA, at, reinterpret_cast<LPARAM>(&column)) == 0) break;
    view.columns.push_back({text, column.cx, column.fmt});
  }
  const auto count = SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
  for (LRESULT at = 0; at < count; ++at) {
    ListItemView row;
    // A list without columns still has a text per item, so sub-item 0 is read even then; with
    // three columns, sub-items 0 to 2 are read.
    for (std::size_t column = 0; column < std::max<std::size_t>(1, view.columns.size()); ++column) {
      LVITEMA item{};
      item.iSubItem = static_cast<int>(column);
      item.pszText = text;
      item.cchTextMax = static_cast<int>(sizeof text);
      SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(at),
                   reinterpret_cast<LPARAM>(&item));
      row.texts.emplace_back(text);
    }
    // LVIS_SELECTED is the mask of states asked for, so a non-zero answer means selected.
    row.selected =
        SendMessageA(list, LVM_GETITEMSTATE, static_cast<WPARAM>(at), LVIS_SELECTED) != 0;
    view.rows.push_back(std::move(row));
  }
}

void ReadToolbar(HWND toolbar, ControlView& view) {
  const auto count = SendMessageA(toolbar, TB_BUTTONCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    TBBUTTON button{};
    if (SendMessageA(toolbar, TB_GETBUTTON, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(&button)) == 0) {
      // A button that cannot be read is left out, so an index into view.buttons need not equal the
      // button's position in the toolbar.
      continue;
    }
    view.buttons.push_back({button.idCommand, button.iBitmap,
                            (button.fsState & TBSTATE_ENABLED) != 0,
                            (button.fsStyle & BTNS_SEP) != 0});
  }
  view.toolbar_images = ToolbarImagesOf(toolbar);
}

std::vector<ControlView> ControlsOf(HWND parent) {
  std::vector<ControlView> controls;
  for (HWND child : ChildWindows(parent)) {
    const auto local = GetLocalWindow(child);
    // A child that has no local window or is already being destroyed is left out of the view.
    if (!local || local->destroying) continue;
    ControlView view;
    view.window = child;
    // A child window has no menu; the same field holds its control ID.
    view.id = static_cast<int>(reinterpret_cast<INT_PTR>(local->menu));
    view.class_name = local->window_class.name;
    view.style = local->style;
    view.rect = local->rect;
    view.text = local->title;
    // Looks at the control's own style only: a disabled parent does not make its children read as
    // disabled here.
    view.enabled = (local->style & WS_DISABLED) == 0;
    view.visible = local->visible;
    view.check = local->check;
    for (const auto& entry : local->entries) view.entries.push_back(entry.text);
    view.selection = local->selection;
    if (EqualsIgnoringCase(view.class_name, WC_TREEVIEWA)) {
      ReadTree(child, view);
    } else if (EqualsIgnoringCase(view.class_name, WC_LISTVIEWA)) {
      ReadListView(child, view);
    } else if (EqualsIgnoringCase(view.class_name, TOOLBARCLASSNAMEA)) {
      ReadToolbar(child, view);
    } else if (EqualsIgnoringCase(view.class_name, kDialogClassName)) {
      // A child of the dialog class has controls of its own, so the view becomes a tree. Children
      // of controls of other classes are not collected.
      view.children = ControlsOf(child);
    }
    controls.push_back(std::move(view));
  }
  return controls;
}

// The depth past which a menu's submenus are not read (a popup that holds itself).
constexpr int kMenuDepth = 16;

std::vector<MenuItemView> ItemsOf(HMENU menu, int depth) {
  std::vector<MenuItemView> items;
  // GetMenuItemCount answers -1 on failure, in which case the loop does not run and the result is
  // empty.
  const int count = GetMenuItemCount(menu);
  for (int at = 0; at < count; ++at) {
    const UINT position = static_cast<UINT>(at);
    MenuItemView item;
    item.flags = GetMenuState(menu, position, MF_BYPOSITION);
    // Must come before the flag tests: -1 has every bit set and would pass for both a separator
    // and a popup.
    if (item.flags == static_cast<UINT>(-1)) continue;
    if ((item.flags & MF_SEPARATOR) == 0) {
      // The first call, without a buffer, gives the length, and one byte is added for the
      // terminating null. For "Open" that makes 5 bytes; the second call returns 4, and the resize
      // drops the null.
      std::string text(
          static_cast<std::size_t>(GetMenuStringA(menu, position, nullptr, 0, MF_BYPOSITION)) + 1,
          '\0');
      text.resize(static_cast<std::size_t>(GetMenuStringA(
          menu, position, text.data(), static_cast<int>(text.size()), MF_BYPOSITION)));
      item.text = std::move(text);
    }
    if ((item.flags & MF_POPUP) != 0) {
      item.submenu = GetSubMenu(menu, at);
      // Depth starts at 0, so submenus are followed down to depth 16. Below that the item still
      // carries its submenu handle, but no items.
      if (depth < kMenuDepth) item.items = ItemsOf(item.submenu, depth + 1);
    } else if ((item.flags & MF_SEPARATOR) == 0) {
      // Popups and separators have no command ID to ask for, so their id keeps its default.
      item.id = GetMenuItemID(menu, at);
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

std::vector<MenuItemView> MenuItemsOf(HMENU menu) { return ItemsOf(menu, 0); }

DialogView ViewOfDialog(HWND dialog) {
  DialogView view;
  const auto local = GetLocalWindow(dialog);
  // A handle with no local window gives a default view.
  if (!local) return view;
  view.window = dialog;
  const auto record = DialogOf(dialog);
  if (!record) {
    // A program's own top-level window (qv/present_window.h): its class stands for the template,
    // in the system font.
    view.caption = local->title;
    view.template_name = local->window_class.name;
    view.rect = local->rect;
    view.enabled = (local->style & WS_DISABLED) == 0;
    view.focus = FocusOf(local->thread);
    view.controls = ControlsOf(dialog);
    view.menu = GetMenu(dialog);
    view.menu_bar = MenuItemsOf(view.menu);
    return view;
  }
  view.caption = local->title;
  view.template_name = record->template_name;
  view.font_name = record->font_name;
  view.point_size = record->point_size;
  view.base_x = record->base_x;
  view.base_y = record->base_y;
  view.rect = local->rect;
  view.enabled = (local->style & WS_DISABLED) == 0;
  view.focus = FocusOf(local->thread);
  view.controls = ControlsOf(dialog);
  // Tabs are filled in only when SheetTabsOf has an answer for this window; otherwise they keep
  // their defaults.
  if (auto tabs = SheetTabsOf(dialog)) {
    view.tabs = std::move(tabs->titles);
    view.active_tab = tabs->active;
  }
  return view;
}

}  // namespace qv::user
