// Performs a scripted action on a dialog as the user would (a click reaches a button as
// BM_CLICK, typing an edit as its new text), and records it in the transcript:
//
//   action dialog="Options" do=click id=1003 by=script
//   action dialog="Options" do=type id=1004 text="Weekly" by=script
//   action dialog="Options" do=click control="Landscape" by=script refused="disabled"
//
// An action on a control that does not exist, is disabled, or is of the wrong kind is refused:
// it is recorded with refused=, and nothing else happens.  kWait is the modal loop's own.
// `by` names who acted: "script", or "user" for the input a backend feeds in.
#pragma once

#include <string_view>

#include "script/dialog_actions.h"
#include "win/user.h"

namespace qv::user {

void PerformDialogAction(HWND dialog, const DialogAction& action, std::string_view by = "script");

}  // namespace qv::user
