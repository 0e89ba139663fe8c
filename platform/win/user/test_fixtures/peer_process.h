// Starts win_desktop_peer (desktop_peer.cpp) for a test and ends it with the test.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "temp_home.h"
#include "windows.h"

namespace qv::testing {

// A running peer process; terminated (if still running) and its handles closed when it goes.
class PeerProcess {
 public:
  explicit PeerProcess(const std::vector<std::string>& arguments) {
    const std::string program = (BuildDir() / "tests" / "win_desktop_peer").string();
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::string command_line = qv::JoinCommandLine(words);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                              nullptr, nullptr, &startup, &info_) != FALSE;
  }
  ~PeerProcess() {
    if (!started_) return;
    if (WaitForSingleObject(info_.hProcess, 0) != WAIT_OBJECT_0) Kill();
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool started() const { return started_; }
  DWORD pid() const { return info_.dwProcessId; }

  // The exit code once the process has ended within `milliseconds`, else STILL_ACTIVE.
  DWORD Wait(DWORD milliseconds) {
    if (WaitForSingleObject(info_.hProcess, milliseconds) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }
  // Ends the process at once, as a crash would (nothing of it cleans up), and waits for it.
  void Kill() {
    TerminateProcess(info_.hProcess, 9);
    WaitForSingleObject(info_.hProcess, 10000);
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION info_{};
};

// Asks `condition` until it holds or `limit` passes; answers whether it held.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace qv::testing
