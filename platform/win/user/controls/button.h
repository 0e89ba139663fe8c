// The "BUTTON" class: push buttons, check boxes, radio buttons and group boxes, as the BS_ type
// in the low bits of the style says.
//
// A click (BM_CLICK: the user's, or the program's) on an enabled button changes an automatic
// check box or radio button first (an automatic radio button clears the other automatic radio
// buttons of its group: the siblings from the last one with WS_GROUP up to the next one), then
// tells the parent BN_CLICKED.  A group box takes no clicks.  Changes of the check state are
// recorded in the transcript as "control ... check=N".
#pragma once

#include "win/user.h"

namespace qv::user {

LRESULT CALLBACK ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam);

// The button's BS_ type.
UINT ButtonType(HWND button);

}  // namespace qv::user
