// The "LISTBOX" class: a list of texts, each with a value of the program's, and one selected
// entry.  With LBS_SORT, LB_ADDSTRING puts an entry in order (ASCII letters compared without
// regard to case, ties after their equals); LB_INSERTSTRING puts it where it is told.  The
// program's own selection (LB_SETCURSEL, LB_SELECTSTRING) tells the parent nothing; the user's
// tells it LBN_SELCHANGE when the list has LBS_NOTIFY.  Every change is recorded in the transcript:
// "control ... add=TEXT at=N", "delete=N", "reset=1", "selection=N".
#pragma once

#include <string_view>

#include "win/user.h"

namespace qv::user {

LRESULT CALLBACK ListBoxProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam);

bool IsListBox(HWND window);
// The index of the first entry whose text is `text` (exactly), or -1.
int FindListEntry(HWND list, std::string_view text);
// The user's selection of the first entry whose text is `text` (exactly); FALSE, with nothing
// changed, when there is none or the list is disabled.
bool SelectListEntry(HWND list, std::string_view text);

}  // namespace qv::user
