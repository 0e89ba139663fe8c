// The "EDIT" class: a text the user types.  Every change of the text, the program's own
// WM_SETTEXT included, tells the parent EN_CHANGE; focus changes tell it EN_SETFOCUS and
// EN_KILLFOCUS.  What the user types is cut to the limit (EM_LIMITTEXT, by default 30000 bytes)
// without splitting a UTF-8 sequence; a read-only edit takes no typing.
#pragma once

#include <string_view>

#include "win/user.h"

namespace qv::user {

LRESULT CALLBACK EditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam);

// Whether the user can type into the window: an edit that is enabled and not read-only.
bool TakesTyping(HWND edit);
// The user's typing: replaces the text.  FALSE (nothing changed) when it takes no typing.
bool TypeIntoEdit(HWND edit, std::string_view text);

}  // namespace qv::user
