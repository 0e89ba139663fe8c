// A program's own top-level window shown to a person: the window with its controls, presented by
// the process's user interface backend as its dialogs are, and the user's input fed into it the
// same way (clicks, selections, typing, recorded with by=user).  Closing the window (its close
// button or Escape) sends it WM_COMMAND IDCANCEL; the program decides what ends.
#pragma once

#include <functional>

#include "win/types.h"

namespace qv::ui {

// Shows `window` and serves its input and the thread's posted messages until `ended` answers
// true (true), or WM_QUIT comes (true; the quit is posted again for the caller's loop).  False at
// once when the backend cannot show windows (headless): the program then has no person to wait for.
QV_EXPORT bool PresentWindow(HWND window, const std::function<bool()>& ended);

}  // namespace qv::ui
