/*
 * Decides from environment variables and file checks alone which Qt platform could start, without
 * touching Qt. StartablePlatform picks the name, requires its plugin file, then asks the X or
 * Wayland check where the name calls for one; the first failed step gives an empty string.
 */
#include "platform_probe.h"

#include <cctype>
#include <string_view>

namespace qv::qt {

namespace {

// An unset variable and an empty one read the same to the callers.
std::string Value(const PlatformProbe& probe, const char* name) {
  const char* value = probe.environment(name);
  return value != nullptr ? value : "";
}

// DISPLAY is [host]:number[.screen]; a local display has no host (or "unix") and a socket.
bool XReachable(const PlatformProbe& probe) {
  const std::string display = Value(probe, "DISPLAY");
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = display.substr(0, colon);
  std::string number;
  // Stops at the first non-digit, so ":1.0" gives "1" and the socket path ends in X1.
  for (std::size_t i = colon + 1;
       i < display.size() && std::isdigit(static_cast<unsigned char>(display[i])); ++i) {
    number += display[i];
  }
  if (number.empty()) return false;
  if (!host.empty() && host != "unix") return true;
  return probe.exists("/tmp/.X11-unix/X" + number);
}

bool WaylandReachable(const PlatformProbe& probe) {
  const std::string display = Value(probe, "WAYLAND_DISPLAY");
  const std::string name = display.empty() ? "wayland-0" : display;
  // An absolute path is the socket itself and needs no XDG_RUNTIME_DIR.
  if (name.front() == '/') return probe.exists(name);
  const std::string runtime = Value(probe, "XDG_RUNTIME_DIR");
  return !runtime.empty() && probe.exists(runtime + "/" + name);
}

}  // namespace

std::string StartablePlatform(const PlatformProbe& probe) {
  const std::string asked = Value(probe, "QT_QPA_PLATFORM");
  // "name:options" or a list "first;second": Qt starts the first name.
  std::string name = asked.substr(0, asked.find_first_of(":;"));
  if (name.empty()) name = "xcb";
  if (!probe.exists(probe.plugin_dir + "/libq" + name + ".so")) return "";
  if (name == "xcb" && !XReachable(probe)) return "";
  // Matches every name that begins with "wayland", not just the bare one.
  if (name.rfind("wayland", 0) == 0 && !WaylandReachable(probe)) return "";
  return name;
}

}  // namespace qv::qt
