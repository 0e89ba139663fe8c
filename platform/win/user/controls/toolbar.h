// The toolbar "ToolbarWindow32": a row of buttons, each showing one of the toolbar's images and
// sending its command to the toolbar's parent.  Images come in by TB_ADDBITMAP (copied, so the
// bitmap may go at once), buttons by TB_ADDBUTTONSA (copied).  Added images and buttons are
// recorded in the transcript ("control ... images=N at=FIRST", "control ... button=ID image=N").
#pragma once

#include "win/commctrl.h"

namespace qv::user {

LRESULT CALLBACK ToolbarProc(HWND toolbar, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace qv::user
