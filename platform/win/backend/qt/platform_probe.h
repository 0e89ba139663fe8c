// Whether Qt's platform can start in this process.  Qt ends the process when its platform
// cannot start (no plugin, no display server behind DISPLAY), so the backend asks first and the
// layer stays headless instead.
#pragma once

#include <functional>
#include <string>

namespace qv::qt {

struct PlatformProbe {
  std::function<const char*(const char* name)> environment;  // a variable's value, or null
  std::function<bool(const std::string& path)> exists;       // whether a file or socket is there
  std::string plugin_dir;                                    // Qt's "platforms" plugin folder
};

// The platform Qt would start (QT_QPA_PLATFORM's first name, else "xcb") when its plugin is
// installed and, for "xcb" and "wayland", its display server's local socket is there (a display
// on another host is taken as reachable); "" when it cannot start.
std::string StartablePlatform(const PlatformProbe& probe);

}  // namespace qv::qt
