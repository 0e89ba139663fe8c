/*
 * Runs StartablePlatform over a table of made-up environments and file sets, so the result depends
 * on neither the machine's displays nor its installed plugins. Each case becomes a PlatformProbe
 * whose two lambdas look things up in that case's data.
 */
#include "platform_probe.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// One row of the table: the variables that are set, the sockets that exist, and the expected
// answer, empty where the platform cannot start.
struct Case {
  std::map<std::string, std::string> environment;
  std::set<std::string> files;  // besides the xcb, wayland and offscreen plugins
  std::string platform;
};

TEST(PlatformProbe, QtStartsOnlyWhereItsPlatformCan) {
  // In the case with WAYLAND_DISPLAY "wayland-1", only /r/wayland-0 exists; the probe looks for
  // /r/wayland-1 and answers "", so a named display does not fall back to the default one.
  const std::vector<Case> cases = {
      {{}, {}, ""},                                           // no DISPLAY: xcb cannot start
      {{{"DISPLAY", ":0"}}, {"/tmp/.X11-unix/X0"}, "xcb"},    // a local display server
      {{{"DISPLAY", ":1.0"}}, {"/tmp/.X11-unix/X1"}, "xcb"},  // with a screen number
      {{{"DISPLAY", ":7"}}, {"/tmp/.X11-unix/X0"}, ""},       // a stale DISPLAY
      {{{"DISPLAY", "unix:3"}}, {}, ""},                      // local, no socket
      {{{"DISPLAY", "build-host:10.0"}}, {}, "xcb"},          // another host: taken as there
      {{{"DISPLAY", "nonsense"}}, {}, ""},
      {{{"QT_QPA_PLATFORM", "offscreen"}}, {}, "offscreen"},
      {{{"QT_QPA_PLATFORM", "offscreen:fontengine=freetype"}}, {}, "offscreen"},
      {{{"QT_QPA_PLATFORM", "eglfs"}}, {}, ""},  // no plugin installed for it
      {{{"QT_QPA_PLATFORM", "wayland;xcb"}, {"XDG_RUNTIME_DIR", "/run/user/1"}},
       {"/run/user/1/wayland-0"},
       "wayland"},
      {{{"QT_QPA_PLATFORM", "wayland"},
        {"WAYLAND_DISPLAY", "wayland-1"},
        {"XDG_RUNTIME_DIR", "/r"}},
       {"/r/wayland-0"},
       ""},
      {{{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "/s/wl"}}, {"/s/wl"}, "wayland"},
  };
  for (const Case& c : cases) {
    // Names the failing case by its environment, as all cases share one EXPECT_EQ.
    SCOPED_TRACE(::testing::PrintToString(c.environment));
    std::set<std::string> files = c.files;
    for (const char* plugin : {"xcb", "wayland", "offscreen"}) {
      files.insert(std::string("/qt/platforms/libq") + plugin + ".so");
    }
    // The lambdas refer to `c` and `files`, so the probe must not outlive this pass of the loop.
    const qv::qt::PlatformProbe probe{
        [&](const char* name) {
          const auto found = c.environment.find(name);
          return found != c.environment.end() ? found->second.c_str() : nullptr;
        },
        [&](const std::string& path) { return files.count(path) != 0; }, "/qt/platforms"};
    EXPECT_EQ(qv::qt::StartablePlatform(probe), c.platform);
  }
}

}  // namespace
