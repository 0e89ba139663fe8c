// The UI transcript: one line per thing shown to the user, kept in memory for this process and
// appended to the file named by QV_UI_TRANSCRIPT.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qv/ui_script.h"

namespace qv::user {

// "kind name=value ..." with quoted values escaped.
std::string FormatEvent(std::string_view kind, const std::vector<ui::EventField>& fields);

// Keeps the line and appends it (with a line break, in one write) to the QV_UI_TRANSCRIPT file
// when that is set.  A file that cannot be written is reported once on standard error.
void RecordLine(const std::string& line);

}  // namespace qv::user
