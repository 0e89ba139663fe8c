// The toolbar "ToolbarWindow32": a row of buttons, each showing one of the toolbar's images and
// sending its command to the toolbar's parent.  Images come in by TB_ADDBITMAP (copied, so the
// bitmap may go at once), buttons by TB_ADDBUTTONSA (copied).  Added images and buttons are
// recorded in the transcript ("control ... images=N at=FIRST", "control ... button=ID image=N").
#pragma once

#include <vector>

#include "win/commctrl.h"

namespace qv::user {

LRESULT CALLBACK ToolbarProc(HWND toolbar, UINT message, WPARAM wParam, LPARAM lParam);

// One of a toolbar's images, as TB_ADDBITMAP cut it out of its bitmap.
struct ToolbarImage {
  int cx = 0;
  int cy = 0;
  std::vector<DWORD> pixels;  // cx * cy values, 0x00RRGGBB, rows top to bottom
};

// A copy of the toolbar's images, in order (empty for a window that is no toolbar).
std::vector<ToolbarImage> ToolbarImagesOf(HWND toolbar);

}  // namespace qv::user
