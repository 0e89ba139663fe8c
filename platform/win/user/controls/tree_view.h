// The tree view "SysTreeView32": items with a text, two image indexes, a children indicator and
// the program's value, under one another; one selected item; an image list it borrows.
//
// Expanding an item whose children indicator is set, or that has children, first tells the
// parent TVN_ITEMEXPANDINGA (its answer TRUE stops it), so the program can insert the children
// only then; the item is expanded only when it has children afterwards.  An item without children
// and with the indicator 0 has no expand button: expanding it does nothing and tells nothing.
// Selecting an item (the program's TVM_SELECTITEM or the user's click) tells the parent
// TVN_SELCHANGEDA with the old and new items; collapsed ancestors are expanded first.
// Changes are recorded in the transcript: "control ... add=TEXT [under=PARENT]", "expand=TEXT",
// "collapse=TEXT", "selection=TEXT", "delete=TEXT".
#pragma once

#include <string_view>

#include "win/commctrl.h"

namespace qv::user {

LRESULT CALLBACK TreeViewProc(HWND tree, UINT message, WPARAM wParam, LPARAM lParam);

bool IsTreeView(HWND window);
// The first item, in the order shown, whose text is `text` and which the user can see (all its
// ancestors expanded); null for none.
HTREEITEM FindVisibleItem(HWND tree, std::string_view text);
// The user's click on an item: selects it (TVN_SELCHANGEDA with TVC_BYMOUSE).  FALSE for a
// disabled tree or an item that is not there.
bool SelectTreeItemAsUser(HWND tree, HTREEITEM item);

}  // namespace qv::user
