/*
 * Starts a built program as a child process, finds its window, sends it messages and reads the
 * transcript it leaves. A test constructs a ProgramProcess, looks for the window, sends to it and
 * then waits for the exit code; the destructor ends a child that is still running. The window
 * functions work on bare handles and share no state with the process object, so the search goes by
 * class and title and not by process.
 */
#include "program_process.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "temp_home.h"

namespace qv::testing {

ProgramProcess::ProgramProcess(const std::string& program,
                               const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment) {
  // The child's environment: this process's own, with the test's settings in place of any of
  // the same name.
  std::vector<std::string> settings = environment;
  settings.push_back("TZ=UTC");
  std::string block;
  for (const std::string& setting : settings) {
    block += setting;
    block += '\0';
  }
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string existing = *variable;
    // The name keeps its equals sign, so a setting TZ=UTC replaces TZ=CET but leaves TZDIR=/x
    // alone. An entry without an equals sign gives an empty name, which matches any setting, and
    // is left out.
    const std::string name = existing.substr(0, existing.find('=') + 1);
    bool replaced = false;
    for (const std::string& setting : settings) replaced |= setting.rfind(name, 0) == 0;
    if (replaced) continue;
    block += existing;
    block += '\0';
  }
  block += '\0';

  std::string commandLine = "\"" + (BuildDir() / "bin" / program).string() + "\"";
  for (const std::string& argument : arguments) commandLine += " \"" + argument + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  started_ =
      CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                     block.data(), nullptr, &startup, &info_) != FALSE;
}

ProgramProcess::~ProgramProcess() {
  if (!started_) return;
  if (WaitForSingleObject(info_.hProcess, 0) != WAIT_OBJECT_0) {
    // Termination is not finished when the call returns, so the process is given up to ten seconds
    // to be gone before its handles are closed.
    TerminateProcess(info_.hProcess, 9);
    WaitForSingleObject(info_.hProcess, 10000);
  }
  CloseHandle(info_.hThread);
  CloseHandle(info_.hProcess);
}

// A timeout returns STILL_ACTIVE and leaves the child running, so a test that expects 0 fails and
// the destructor does the ending.
DWORD ProgramProcess::Wait(DWORD milliseconds) {
  if (WaitForSingleObject(info_.hProcess, milliseconds) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(info_.hProcess, &code);
  return code;
}

namespace {

struct Search {
  const std::string* className;
  const std::string* titleText;
  HWND found = nullptr;
};

BOOL CALLBACK Consider(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<Search*>(lParam);
  char className[256] = "";
  char title[256] = "";
  if (GetClassNameA(window, className, sizeof className) == 0) return TRUE;
  if (GetWindowTextA(window, title, sizeof title) == 0) return TRUE;
  if (*search->className != className) return TRUE;
  if (std::string(title).find(*search->titleText) == std::string::npos) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

// Searches at least once and then every 10 ms, since a program just started may not have its
// window yet. After ten seconds without a match the result is null, which callers must check.
HWND FindProgramWindow(const std::string& className, const std::string& titleText) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    Search search{&className, &titleText};
    EnumWindows(&Consider, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr || std::chrono::steady_clock::now() >= deadline)
      return search.found;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string WindowTitle(HWND window) {
  char title[256] = "";
  GetWindowTextA(window, title, sizeof title);
  return title;
}

LRESULT SendCopyData(HWND window, ULONG_PTR kind, const std::string& data) {
  // The structure needs a pointer to writable bytes, hence the copy. It lives long enough because
  // SendMessageA returns only after the receiver has handled the message.
  std::string bytes = data;
  COPYDATASTRUCT copy{kind, static_cast<DWORD>(bytes.size()), bytes.data()};
  return SendMessageA(window, WM_COPYDATA, reinterpret_cast<WPARAM>(GetActiveWindow()),
                      reinterpret_cast<LPARAM>(&copy));
}

LRESULT SendOpenFile(HWND window, const std::string& path) {
  if (path.size() > 259) return 0;
  // The block is 2 bytes of length, up to 259 of path and at least one zero to end it, 262 in all.
  // The length is its own size, low byte first: 0x06 + 0x01 * 256 = 262.
  std::string block(262, '\0');
  block[0] = 0x06;
  block[1] = 0x01;
  block.replace(2, path.size(), path);
  return SendCopyData(window, 2, block);
}

// The blank after the kind keeps a longer word with the same beginning from matching. A transcript
// not yet written gives an empty list, so tests can poll with this.
std::vector<std::string> TranscriptLines(const std::filesystem::path& transcript,
                                         const std::string& kind) {
  std::vector<std::string> lines;
  std::ifstream in(transcript);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(kind + " ", 0) == 0) lines.push_back(line);
  return lines;
}

}  // namespace qv::testing
