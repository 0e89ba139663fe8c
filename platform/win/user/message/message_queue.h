// The message queues of this process's threads: posted messages, sent messages waiting to be
// handled by the thread that owns their window, and the quit request.
//
// A thread's queue is made when it first needs one (creating a window, posting, waiting) and
// goes with the thread; sent messages still waiting then are answered as not delivered.  A
// thread waits on its queue's wake-up descriptor, together with a socket when it waits for the
// answer of another process, and handles the messages sent to it meanwhile, as a window's thread
// must so that two threads sending to each other never wait for ever.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "win/user.h"

namespace qv::user {

// A message sent to a window of another thread, or from another process, waiting to be handled
// by the window's thread.  Created by the sender (or the desktop listener); shared until answered.
struct IncomingSend {
  HWND window = nullptr;
  UINT message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;        // a value, or filled in from the data below for marshalled messages
  std::string data;         // WM_COPYDATA's bytes or WM_SETTEXT's text, from another process
  ULONG_PTR data_kind = 0;  // WM_COPYDATA's dwData
  bool marshalled = false;  // lparam is to point at a copy of data
  // kQueued until the window's thread starts it (kRunning) or the sender gives up first
  // (kWithdrawn): a withdrawn message is never handled, since its parameters may point into the
  // sender's memory.
  enum State { kQueued, kRunning, kWithdrawn };
  std::atomic<int> state{kQueued};
  // Called once on the handling thread with whether the procedure ran and its result.
  std::function<void(bool delivered, LRESULT result)> complete;
};

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Hands a sent message to a thread's queue; FALSE when the thread has no queue (it has ended).
bool DeliverSent(DWORD thread, std::shared_ptr<IncomingSend> incoming);
// Queues a posted message for a thread; FALSE when the thread has no queue.
bool DeliverPosted(DWORD thread, const MSG& message);

// Makes the calling thread's queue (before it creates a window, so the window can be reached).
void EnsureThreadQueue();

// Waits until `fd` is readable (or, with fd -1, until `ready` answers true) or the deadline
// passes, handling the messages sent to the calling thread meanwhile.  Answers whether it was
// ready.  `ready` is asked after every wake-up.
bool WaitHandlingSent(int fd, const std::function<bool()>& ready, Deadline deadline);

// Waits until a message is posted to the calling thread (or it is asked to quit), `done` answers
// true or the deadline passes, handling sent messages meanwhile: a modal loop's idle wait.
// Answers whether it stopped before the deadline.
bool WaitForPosted(const std::function<bool()>& done, Deadline deadline);

}  // namespace qv::user
