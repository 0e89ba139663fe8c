// Start-up of the viewer QVV32.EXE to a shown report, as the extension starts it: CreateProcessA
// with the quoted report path, then the window looked for among the desktop's top-level windows
// by class and title, as the extension looks for it.  Each run measures, from the start:
//  1. the main window on the desktop (the title's fixed text);
//  2. the report shown (the title names the report: it is set once the result is written);
//  3. with --qt, the report's window shown through Qt under the offscreen platform: the window on
//     the desktop (class "#32770", the viewer's title), then the second of two WM_NULL sent to it
//     answered: the first may be answered as the window's loop starts, before it hands the window
//     to Qt, the second comes while Qt has it shown (the loop answers within Qt's turns);
//  4. the process ended once asked to close (WM_CLOSE, posted once the report is shown).
// The report is a qvreport new of the demo mailbox's Inbox (From, Subject, Received), in a
// QV_HOME of its own that is removed at the end.
// Usage: viewer_startup_bench [--runs N] [--qt]   (default 20 runs, headless); other arguments
// are ignored.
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

constexpr char kClass[] = "QVV32MainFrame";
constexpr char kDialogClass[] = "#32770";
constexpr char kTitle[] = "Quorvel Reports Viewer for Exchange";
constexpr char kReportName[] = "Bench report.rpt";

struct Search {
  const char* className;
  const char* titleText;
  HWND found = nullptr;
};

BOOL CALLBACK Consider(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<Search*>(lParam);
  char className[256] = "", title[256] = "";
  if (GetClassNameA(window, className, sizeof className) == 0 ||
      GetWindowTextA(window, title, sizeof title) == 0)
    return TRUE;
  if (std::strcmp(className, search->className) != 0 ||
      std::strstr(title, search->titleText) == nullptr)
    return TRUE;
  search->found = window;
  return FALSE;
}

HWND WindowWithTitle(const char* text, const char* className = kClass) {
  Search search{className, text};
  EnumWindows(&Consider, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void PrintLine(const char* what, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::printf("  %-28s median %7.1f ms   min %7.1f ms   max %7.1f ms\n", what,
              values[values.size() / 2], values.front(), values.back());
}

std::string ProgramDirectory() {
  char self[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, self, sizeof self);
  return fs::path(self).parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 20;
  bool qt = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--qt") == 0) qt = true;
    if (i + 1 < argc && std::strcmp(argv[i], "--runs") == 0)
      runs = std::max(1, std::atoi(argv[i + 1]));
  }
  if (qt) {
    setenv("QV_UI", "qt", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  } else {
    setenv("QV_UI", "headless", 1);
  }

  char home[] = "/tmp/qv-viewer-bench-XXXXXX";
  if (mkdtemp(home) == nullptr) {
    std::perror("viewer_startup_bench: mkdtemp");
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
  setenv("QV_PROGRAM_EXIT", "idle=30000", 1);
  const fs::path reports = fs::path(home) / "My Reports";
  fs::create_directories(reports);
  setenv("QV_VIEWER_OUTPUT_DIR", (fs::path(home) / "shown").c_str(), 1);
  const std::string bin = ProgramDirectory();
  const std::string report = (reports / kReportName).string();
  const std::string make = "'" + bin + "/qvreport' new --table 'Personal Folders@Inbox' " +
                           "--fields From,Subject,Received -o '" + report + "' 2>/dev/null";
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "viewer_startup_bench: qvreport new failed\n");
    return 1;
  }

  const std::string shownTitle = std::string(kTitle) + " - " + kReportName;
  std::vector<double> window, shown, dialog, presented, ended;
  for (int run = 0; run < runs; ++run) {
    std::string commandLine = "\"" + bin + "/QVV32.EXE\" \"" + report + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION info{};
    const auto start = Clock::now();
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &info)) {
      std::fprintf(stderr, "viewer_startup_bench: cannot start QVV32.EXE\n");
      return 1;
    }
    const auto limit = start + std::chrono::seconds(30);
    bool up = false;
    HWND named = nullptr;
    while (named == nullptr && Clock::now() < limit) {
      if (!up && WindowWithTitle(kTitle) != nullptr) {
        up = true;
        window.push_back(Milliseconds(Clock::now() - start));
      }
      if (up && (named = WindowWithTitle(shownTitle.c_str())) != nullptr)
        shown.push_back(Milliseconds(Clock::now() - start));
      if (named == nullptr) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (named != nullptr && qt) {
      HWND reportWindow = nullptr;
      while (reportWindow == nullptr && Clock::now() < limit) {
        reportWindow = WindowWithTitle(kTitle, kDialogClass);
        if (reportWindow == nullptr) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      if (reportWindow == nullptr) {
        std::fprintf(stderr, "viewer_startup_bench: run %d: no report window\n", run + 1);
        named = nullptr;
      } else {
        dialog.push_back(Milliseconds(Clock::now() - start));
        SendMessageA(reportWindow, WM_NULL, 0, 0);
        SendMessageA(reportWindow, WM_NULL, 0, 0);
        presented.push_back(Milliseconds(Clock::now() - start));
      }
    }
    if (named != nullptr) PostMessageA(named, WM_CLOSE, 0, 0);
    const bool exited = WaitForSingleObject(info.hProcess, 30000) == WAIT_OBJECT_0;
    if (exited) ended.push_back(Milliseconds(Clock::now() - start));
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    if (named == nullptr || !exited) {
      std::fprintf(stderr, "viewer_startup_bench: run %d: the report was not shown\n", run + 1);
      return 1;
    }
  }
  std::printf("viewer_startup_bench: QVV32.EXE on the demo Inbox, %d runs, %s\n", runs,
              qt ? "Qt offscreen" : "headless");
  PrintLine("main window on the desktop", window);
  PrintLine("report shown (title named)", shown);
  if (qt) {
    PrintLine("report window on the desktop", dialog);
    PrintLine("report window shown by Qt", presented);
  }
  PrintLine("process ended on WM_CLOSE", ended);
  return 0;
}
