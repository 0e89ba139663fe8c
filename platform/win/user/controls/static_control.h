// The "STATIC" class: a text (or, with SS_ICON / SS_BITMAP, an image) that takes no input.  Its
// text changes are recorded like every control's.
#pragma once

#include "win/user.h"

namespace qv::user {

LRESULT CALLBACK StaticProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace qv::user
