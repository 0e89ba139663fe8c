// What every control of the layer does the same way: tell its parent of a notification, keep
// and record its text, and know its control id.
#pragma once

#include <string_view>

#include "win/user.h"

namespace qv::user {

// The control id of a child window (its "menu" slot), 0 for none.
int ControlId(HWND control);
// Sends WM_COMMAND(MAKEWPARAM(id, code), control) to the control's parent.
void NotifyParent(HWND control, UINT code);
// WM_SETTEXT for a control: keeps the text and records "control ... text=" when it changed.
LRESULT SetControlText(HWND control, LPARAM text);
// The default handling of a control's messages (text, creation, destruction).
LRESULT DefControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace qv::user
