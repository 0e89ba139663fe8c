// Transcript events about windows and controls: each names the window it is about the same way,
// so that a test can follow one control through a dialog's life.
//
// A top-level window is named by its title (window="Options"); a control by the title of the
// top-level window it belongs to and its control id (dialog="Options" id=1003).
#pragma once

#include <string_view>
#include <vector>

#include "qv/ui_script.h"
#include "win/user.h"

namespace qv::user {

// The fields that name `window`, as above; none for a window that does not exist.
std::vector<ui::EventField> WindowFields(HWND window);

// Records "KIND <the window's fields> <fields>...".
void RecordWindowEvent(std::string_view kind, HWND window, std::vector<ui::EventField> fields);

}  // namespace qv::user
