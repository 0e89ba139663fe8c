/*
 * Registers the built-in control classes and the dialog class from one table on the first call.
 * Threads that arrive meanwhile wait in std::call_once until the table is done, so each caller
 * finds the classes registered.
 */
#include "controls/system_classes.h"

#include <mutex>

#include "controls/button.h"
#include "controls/edit.h"
#include "controls/list_box.h"
#include "controls/list_view.h"
#include "controls/static_control.h"
#include "controls/toolbar.h"
#include "controls/tree_view.h"
#include "dialogs/dialog_window.h"
#include "win/dialogs.h"
#include "window/window_class.h"

namespace qv::user {

void EnsureSystemClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    const WindowClass classes[] = {
        {0, "BUTTON", ButtonProc, 0, 0, nullptr},
        {0, "STATIC", StaticProc, 0, 0, nullptr},
        {0, "EDIT", EditProc, 0, 0, nullptr},
        {0, "LISTBOX", ListBoxProc, 0, 0, nullptr},
        {0, WC_TREEVIEWA, TreeViewProc, 0, 0, nullptr},
        {0, WC_LISTVIEWA, ListViewProc, 0, 0, nullptr},
        {0, TOOLBARCLASSNAMEA, ToolbarProc, 0, 0, nullptr},
        {0, kDialogClassName, DialogWindowProc, 0, DLGWINDOWEXTRA, nullptr},
    };
    // RegisterWindowClass must not call EnsureSystemClasses itself: a nested call_once on the same
    // flag would deadlock.
    for (const WindowClass& window_class : classes) (void)RegisterWindowClass(window_class);
  });
}

}  // namespace qv::user
