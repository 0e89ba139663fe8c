/*
 * Chooses between Qt and headless by asking the lookup in a fixed order: QV_UI first, then the two
 * display variables, and QT_QPA_PLATFORM only when both displays are unset or empty.
 */
#include "backend/backend_choice.h"

#include <string_view>

namespace qv::user {

namespace {

std::string_view Value(const EnvironmentLookup& environment, const char* name) {
  const char* value = environment(name);
  return value != nullptr ? value : "";
}

}  // namespace

bool WantsQt(const EnvironmentLookup& environment, std::string* note) {
  note->clear();
  const std::string_view ui = Value(environment, "QV_UI");
  if (ui == "qt") return true;
  if (ui == "headless") return false;
  if (!ui.empty())
    *note = "QV_UI=" + std::string(ui) + " is neither \"qt\" nor \"headless\"; ignored";
  if (!Value(environment, "WAYLAND_DISPLAY").empty() || !Value(environment, "DISPLAY").empty())
    return true;
  const std::string_view platform = Value(environment, "QT_QPA_PLATFORM");
  // Drops the options after a colon: "minimal:enable_fonts" becomes "minimal". Without a colon,
  // find gives npos and substr keeps the whole text.
  const std::string_view name = platform.substr(0, platform.find(':'));
  return !name.empty() && name != "offscreen" && name != "minimal";
}

}  // namespace qv::user
