// Which backend a process wants, from its environment: QV_UI=qt or QV_UI=headless forces one;
// otherwise Qt when a person can see its windows (WAYLAND_DISPLAY or DISPLAY set, or
// QT_QPA_PLATFORM naming a platform other than "offscreen" and "minimal", which draw for nobody,
// so that a batch run under them never waits for a click that cannot come).
#pragma once

#include <functional>
#include <string>

namespace qv::user {

// An environment variable's value, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// Whether the process wants the Qt backend.  *note receives what the environment got wrong (a
// QV_UI value that names no backend, then ignored), or "" when nothing.
bool WantsQt(const EnvironmentLookup& environment, std::string* note);

}  // namespace qv::user
