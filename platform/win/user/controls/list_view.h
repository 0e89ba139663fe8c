// The list view "SysListView32" in report style: columns with a heading, a width and an
// alignment, and items that hold one text per column (the first column's is the item's own text,
// the others its sub-items), the program's value and a state.
//
// Changing an item's LVIS_SELECTED or LVIS_FOCUSED state (LVM_SETITEMSTATE, LVM_SETITEMA, or the
// user's click) tells the parent LVN_ITEMCHANGED for every item whose state changed, with the old
// and new states; under LVS_SINGLESEL selecting an item lets the other go first.  A click on a
// column's heading tells the parent LVN_COLUMNCLICK with the column; sorting is the program's.
// Changes are recorded in the transcript: "control ... column=HEADING width=N", "add=TEXT",
// "selection=TEXT" (the first selected item, "" for none), "delete=TEXT" ("*" for all).
#pragma once

#include <string_view>

#include "win/commctrl.h"

namespace qv::user {

LRESULT CALLBACK ListViewProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam);

bool IsListView(HWND window);
// The index of the first item whose own text is `text`, or -1.
int FindListViewItem(HWND list, std::string_view text);
// The index of the first column whose heading is `heading`, or -1.
int FindListViewColumn(HWND list, std::string_view heading);
// The user's click on an item: it alone is selected and focused.  FALSE for a disabled list or
// an item that is not there.
bool SelectListViewItemAsUser(HWND list, int item);
// The user's click on a column's heading (LVN_COLUMNCLICK).  FALSE for a disabled list or a
// column that is not there.
bool ClickListViewColumnAsUser(HWND list, int column);

}  // namespace qv::user
