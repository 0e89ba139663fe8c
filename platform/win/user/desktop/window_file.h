// The file that publishes one top-level window on the desktop (RuntimeDir/desktop/PID/ID.window):
//
//   class "QVV32MainFrame"
//   title "Quorvel Reports Viewer for Exchange"
//   visible 1
//   iconic 0
//   z 1766053512000000000
//   thread 4242
//
// Texts are quoted (quoted_text.h); z orders the windows of all processes, larger on top.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "window/window_table.h"

namespace qv::user {

std::string FormatWindowFile(const PublishedState& state);
// std::nullopt for a file that lacks a line or holds a malformed one.
std::optional<PublishedState> ParseWindowFile(std::string_view contents);

}  // namespace qv::user
