// The desktop shared by the processes of one user: each process publishes its top-level windows
// as files under RuntimeDir()/desktop/PID/ and answers requests for them on the local socket
// RuntimeDir()/desktop/PID/socket.
//
// The directories are 0700 and each end of a connection checks that the other runs as the same
// user.  A process's entry goes when it exits; the entry of a process that died without removing
// it is ignored and removed by the next process that looks at the desktop.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "win/user.h"
#include "window/window_table.h"

namespace qv::user::desktop {

// Writes the current state of a top-level window of this process to its file; the first call
// makes this process's entry and starts its listener.  Without a usable runtime directory the
// windows stay private to the process (said once on standard error).
void Publish(HWND window);
// Removes a window's file.
void Withdraw(HWND window);

struct RemoteWindow {
  RemoteRef ref;
  PublishedState state;
};

// The published windows of the other live processes (stale entries are removed on the way).
std::vector<RemoteWindow> OtherWindows();
// The current state of one, or std::nullopt when it or its process has gone.
std::optional<PublishedState> ReadRemote(const RemoteRef& ref);

// What a request asks of the window's process.
enum class Operation : std::uint16_t {
  kSend = 1,      // send a message and wait for the procedure's result
  kPost = 2,      // queue a message
  kShow = 3,      // ShowWindow with the command in `message`
  kActivate = 4,  // bring to the top and activate (SetForegroundWindow, BringWindowToTop)
};

struct Request {
  Operation operation = Operation::kSend;
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;        // sent as a value unless `marshalled`
  bool marshalled = false;  // WM_COPYDATA or WM_SETTEXT: `data` travels instead of lparam
  ULONG_PTR data_kind = 0;  // WM_COPYDATA's dwData
  std::string_view data;
  HWND sender = nullptr;  // a top-level window of this process that the receiver may see
};

enum class [[nodiscard]] Outcome{
    kAnswered,     // result holds the answer
    kNoWindow,     // the window or its process has gone
    kTimeout,      // no answer in time
    kUnreachable,  // the process could not be reached (or is not the same user's)
};

struct Answer {
  Outcome outcome = Outcome::kUnreachable;
  LRESULT result = 0;
};

// Delivers a request to a window of another process and waits for the answer until the
// deadline, handling messages sent to the calling thread meanwhile.
Answer Call(const RemoteRef& target, const Request& request, int timeout_ms);

}  // namespace qv::user::desktop
