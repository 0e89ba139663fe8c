/*
 * Runs WantsQt over a table of made-up environments and checks both the choice and the note. The
 * lookup reads the row's map, not the real environment, so the variables of the machine running
 * the test have no effect.
 */
#include "backend/backend_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

struct Case {
  std::map<std::string, std::string> environment;
  bool qt;
  std::string note;
};

TEST(BackendChoice, TheEnvironmentChoosesTheBackend) {
  const std::string ignored = "QV_UI=gtk is neither \"qt\" nor \"headless\"; ignored";
  const std::vector<Case> cases = {
      {{}, false, ""},
      {{{"DISPLAY", ":0"}}, true, ""},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, true, ""},
      {{{"DISPLAY", ""}}, false, ""},  // set but empty: no display
      {{{"QT_QPA_PLATFORM", "xcb"}}, true, ""},
      {{{"QT_QPA_PLATFORM", "vnc:size=800x600"}}, true, ""},
      // Platforms that show nobody leave a batch run headless ...
      {{{"QT_QPA_PLATFORM", "offscreen"}}, false, ""},
      {{{"QT_QPA_PLATFORM", "minimal:enable_fonts"}}, false, ""},
      // ... unless Qt is asked for.
      {{{"QT_QPA_PLATFORM", "offscreen"}, {"QV_UI", "qt"}}, true, ""},
      {{{"QV_UI", "qt"}}, true, ""},
      {{{"DISPLAY", ":0"}, {"QV_UI", "headless"}}, false, ""},
      {{{"DISPLAY", ":0"}, {"QV_UI", "gtk"}}, true, ignored},
      {{{"QV_UI", "gtk"}}, false, ignored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.environment));
    // Starts non-empty so that the rows expecting "" prove that WantsQt clears it.
    std::string note = "left over";
    const bool qt = qv::user::WantsQt(
        [&](const char* name) {
          const auto found = c.environment.find(name);
          // A name absent from the map gives null, like an unset variable, while an empty entry
          // gives "". The pointer stays valid because the map outlives the call.
          return found != c.environment.end() ? found->second.c_str() : nullptr;
        },
        &note);
    EXPECT_EQ(qt, c.qt);
    EXPECT_EQ(note, c.note);
  }
}

}  // namespace
