// Start-up of the mail client's window for a person: `qvclient window` started as a person's
// desktop would start it, under Qt's offscreen platform, with the build's extension loaded.  Each
// run measures, from the start:
//  1. the viewer window on the desktop (its class, found with FindWindowA);
//  2. the window shown through Qt: the second of two WM_NULL sent to it answered (the first may be
//     answered before the window's loop hands it to Qt, the second comes while Qt shows it);
//  3. the process ended once asked to close (WM_CLOSE, posted once the window is shown).
// A first run, not counted, makes the demo profile in a QV_HOME of its own, removed at the end.
// Usage: client_startup_bench [--runs N]   (default 20 runs).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kViewerClass[] = "Microsoft Exchange 4.0 Viewer";

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void PrintLine(const char* what, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::printf("  %-28s median %7.1f ms   min %7.1f ms   max %7.1f ms\n", what,
              values[values.size() / 2], values.front(), values.back());
}

struct Times {
  double window = 0;
  double shown = 0;
  double ended = 0;
};

// One start of the client; false when its window never came or it did not end.
bool RunOnce(const std::string& commandLine, Times& times) {
  std::string line = commandLine;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const auto start = Clock::now();
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                      nullptr, nullptr, &startup, &info)) {
    std::fprintf(stderr, "client_startup_bench: cannot start qvclient\n");
    return false;
  }
  const auto limit = start + std::chrono::seconds(30);
  HWND window = nullptr;
  while (window == nullptr && Clock::now() < limit) {
    window = FindWindowA(kViewerClass, nullptr);
    if (window == nullptr) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (window != nullptr) {
    times.window = Milliseconds(Clock::now() - start);
    SendMessageA(window, WM_NULL, 0, 0);
    SendMessageA(window, WM_NULL, 0, 0);
    times.shown = Milliseconds(Clock::now() - start);
    PostMessageA(window, WM_CLOSE, 0, 0);
  }
  const bool exited = WaitForSingleObject(info.hProcess, 30000) == WAIT_OBJECT_0;
  if (exited) times.ended = Milliseconds(Clock::now() - start);
  if (window == nullptr) std::fprintf(stderr, "client_startup_bench: no window came\n");
  if (!exited) {
    std::fprintf(stderr, "client_startup_bench: the client did not end\n");
    TerminateProcess(info.hProcess, 1);
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return window != nullptr && exited;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 20;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  setenv("QV_UI", "qt", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  char home[] = "/tmp/qv-client-bench-XXXXXX";
  if (mkdtemp(home) == nullptr) {
    std::perror("client_startup_bench: mkdtemp");
    return 1;
  }
  setenv("QV_HOME", home, 1);
  // The home goes however the run ends.
  struct RemoveHome {
    const char* path;
    ~RemoveHome() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } removeHome{home};

  char self[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, self, sizeof self);
  const std::string commandLine = "\"" + (fs::path(self).parent_path() / "qvclient").string() +
                                  "\" window --folder \"Personal Folders@Inbox\"";
  Times warmUp;
  if (!RunOnce(commandLine, warmUp)) {
    std::fprintf(stderr, "client_startup_bench: the first start failed\n");
    return 1;
  }
  std::vector<double> window, shown, ended;
  for (int run = 0; run < runs; ++run) {
    Times times;
    if (!RunOnce(commandLine, times)) {
      std::fprintf(stderr, "client_startup_bench: run %d: the window was not shown\n", run + 1);
      return 1;
    }
    window.push_back(times.window);
    shown.push_back(times.shown);
    ended.push_back(times.ended);
  }
  std::printf("client_startup_bench: qvclient window on the demo Inbox, %d runs, Qt offscreen\n",
              runs);
  PrintLine("window on the desktop", window);
  PrintLine("window shown by Qt", shown);
  PrintLine("process ended on WM_CLOSE", ended);
  return 0;
}
