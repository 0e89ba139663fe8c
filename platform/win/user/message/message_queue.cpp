// Thread queues and the message functions: SendMessageA and SendMessageTimeoutA, PostMessageA,
// GetMessageA, PeekMessageA, TranslateMessage, DispatchMessageA, PostQuitMessage.
#include "message/message_queue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <map>
#include <mutex>

#include "desktop/desktop.h"
#include "win/kernel.h"
#include "window/guarded.h"
#include "window/thread_id.h"
#include "window/window_table.h"

namespace qv::user {

namespace {

using Clock = std::chrono::steady_clock;

// How long a message to another process may take before the sender gives up on it.
constexpr int kRemoteSendMilliseconds = 30000;
// Posting and show requests are answered by the other process's listener at once.
constexpr int kRemoteRequestMilliseconds = 5000;

// One thread's queue; shared by the thread (through QueueHolder) and by the senders and the
// desktop listener that deliver to it, freed when the last of them lets go.
struct ThreadQueue {
  // The descriptor is non-blocking because WaitHandlingSent reads it after each wake-up, also when
  // the deadline and not a message ended the wait and there is nothing to read.
  explicit ThreadQueue(DWORD owner)
      : thread(owner), wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~ThreadQueue() {
    if (wake_fd >= 0) ::close(wake_fd);
  }
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;

  const DWORD thread;
  const int wake_fd;  // readable while something was added since the owner last looked
  // Guards the members below it. `thread` and `wake_fd` never change after construction and are
  // read without it. It is not held together with the registry's mutex, so the two have no locking
  // order to respect.
  std::mutex mutex;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<IncomingSend>> sent;
  // A flag and not an entry in `posted`, so WM_QUIT comes out only after the wanted posted
  // messages, wherever in between it was asked for.
  bool quit = false;
  int quit_code = 0;
  // Needed for a sender that fetched the queue from the registry just before the thread ended: it
  // still holds a valid pointer, but what it added would never be handled.
  bool closed = false;  // the thread has ended
};

// Adds to the descriptor's counter, so several wake-ups before the owner looks merge into one.
// Call it after the change is in the queue; woken earlier, the owner could find nothing and go
// back to sleep.
void Wake(ThreadQueue& queue) {
  const std::uint64_t one = 1;
  (void)!::write(queue.wake_fd, &one, sizeof one);
}

struct Registry {
  std::mutex mutex;
  std::map<DWORD, std::shared_ptr<ThreadQueue>> queues;
};

Registry& Queues() {
  static auto* registry = new Registry;  // the listener thread delivers until the process ends
  return *registry;
}

// Makes the calling thread's queue on first use and closes it when the thread ends; the windows
// the thread made go with it, as nothing could handle their messages any more.
class QueueHolder {
 public:
  QueueHolder() = default;
  QueueHolder(const QueueHolder&) = delete;
  QueueHolder& operator=(const QueueHolder&) = delete;
  // The order matters. Leaving the registry stops new senders from finding the queue, and `closed`
  // then turns away those who already hold it. The waiting messages are swapped out so that their
  // callbacks run without the queue's lock, and each sender is told that nothing was delivered
  // instead of waiting on.
  ~QueueHolder() {
    if (!queue_) return;
    {
      auto& registry = Queues();
      std::lock_guard lock(registry.mutex);
      registry.queues.erase(queue_->thread);
    }
    std::deque<std::shared_ptr<IncomingSend>> waiting;
    {
      std::lock_guard lock(queue_->mutex);
      queue_->closed = true;
      waiting.swap(queue_->sent);
    }
    for (auto& incoming : waiting) incoming->complete(false, 0);
    for (HWND window : WindowsOfThread(queue_->thread)) RemoveLocalWindow(window);
  }

  // Only the owning thread comes here, so `queue_` itself needs no lock; the registry does, as
  // other threads search it. The reference stays good until the thread ends.
  ThreadQueue& Get() {
    if (!queue_) {
      queue_ = std::make_shared<ThreadQueue>(CurrentThreadId());
      auto& registry = Queues();
      std::lock_guard lock(registry.mutex);
      registry.queues[queue_->thread] = queue_;
    }
    return *queue_;
  }

 private:
  std::shared_ptr<ThreadQueue> queue_;
};

thread_local QueueHolder current_queue;

// Hands out shared ownership, so the queue and its descriptor stay usable for the caller even if
// the thread ends right afterwards.
std::shared_ptr<ThreadQueue> QueueOf(DWORD thread) {
  auto& registry = Queues();
  std::lock_guard lock(registry.mutex);
  const auto it = registry.queues.find(thread);
  return it != registry.queues.end() ? it->second : nullptr;
}

DWORD MessageTime() {
  static const auto start = Clock::now();
  return static_cast<DWORD>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Runs a sent message's procedure on this (the window's) thread and answers the sender.
void HandleSent(IncomingSend& incoming) {
  int queued = IncomingSend::kQueued;
  // The sender tries to move the same state from kQueued to kWithdrawn, and only one of the two
  // exchanges can succeed. A message is therefore either run or given up, never both.
  if (!incoming.state.compare_exchange_strong(queued, IncomingSend::kRunning)) return;  // withdrawn
  // The window may have been destroyed while the message waited, so it is looked up again here.
  // The sender still gets an answer, or it would wait for ever.
  const auto window = GetLocalWindow(incoming.window);
  if (!window || window->thread != CurrentThreadId()) {
    incoming.complete(false, 0);
    return;
  }
  LPARAM lparam = incoming.lparam;
  // Lives on this stack frame and points into `incoming.data`, so the procedure may use both only
  // until it returns. Five bytes of data arrive as cbData 5; no bytes arrive as a null lpData.
  COPYDATASTRUCT copy{};
  if (incoming.marshalled && incoming.message == WM_COPYDATA) {
    copy.dwData = incoming.data_kind;
    copy.cbData = static_cast<DWORD>(incoming.data.size());
    copy.lpData = incoming.data.empty() ? nullptr : incoming.data.data();
    lparam = reinterpret_cast<LPARAM>(&copy);
  } else if (incoming.marshalled) {
    lparam = reinterpret_cast<LPARAM>(incoming.data.c_str());
  }
  const LRESULT result = window->proc(incoming.window, incoming.message, incoming.wparam, lparam);
  incoming.complete(true, result);
}

// Each message leaves the queue before its procedure runs, and the lock is released first. The
// procedure may itself send and wait, which comes back into this function: it must neither meet
// the same message again nor find the mutex taken. Messages added meanwhile are picked up in the
// same loop.
void HandleAllSent(ThreadQueue& queue) {
  for (;;) {
    std::shared_ptr<IncomingSend> next;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.sent.empty()) return;
      next = std::move(queue.sent.front());
      queue.sent.pop_front();
    }
    HandleSent(*next);
  }
}

bool IsWithin(HWND window, HWND ancestor) {
  for (HWND current = window; current != nullptr;) {
    if (current == ancestor) return true;
    const auto local = GetLocalWindow(current);
    // The walk goes up only through child windows. A top-level window ends it even if it has a
    // parent, so a filter on a main window does not take in the messages of its dialogs.
    if (!local || (local->style & WS_CHILD) == 0) return false;
    current = local->parent;
  }
  return false;
}

// A null `window` accepts all messages, -1 only those posted to no window, and another handle that
// window and its children. The range 0 to 0 means no limit on the message number.
bool Wanted(const MSG& message, HWND window, UINT first, UINT last) {
  if (window == reinterpret_cast<HWND>(-1) && message.hwnd != nullptr) return false;
  if (window != nullptr && window != reinterpret_cast<HWND>(-1) && !IsWithin(message.hwnd, window))
    return false;
  return (first == 0 && last == 0) || (message.message >= first && message.message <= last);
}

// Takes (or, without `remove`, copies) the first wanted posted message; WM_QUIT once nothing
// wanted is left.
bool TakePosted(ThreadQueue& queue, HWND window, UINT first, UINT last, bool remove, MSG* out) {
  std::lock_guard lock(queue.mutex);
  for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
    if (!Wanted(*it, window, first, last)) continue;
    *out = *it;
    if (remove) queue.posted.erase(it);
    return true;
  }
  // Reached when no posted message passes the filter, so WM_QUIT ignores both the window and the
  // range. Taking it clears the flag, so one request is reported once; a look without `remove`
  // leaves it pending.
  if (!queue.quit) return false;
  *out = MSG{};
  out->message = WM_QUIT;
  out->wParam = static_cast<WPARAM>(queue.quit_code);
  out->time = MessageTime();
  if (remove) queue.quit = false;
  return true;
}

// Gives poll its timeout: -1 waits without limit, and a deadline already past gives 0. Fractions
// are cut off, so with 0.4 ms left poll returns at once and the waiting loop goes round until the
// deadline is reached.
int MillisecondsUntil(const Deadline& deadline) {
  if (!deadline) return -1;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Messages with nothing but values in their parameters, which another process can take as
// they are; WM_COPYDATA and WM_SETTEXT travel with their data.
bool ValueOnly(UINT message) {
  return message == WM_NULL || message == WM_CLOSE || message == WM_QUIT || message >= WM_USER;
}

bool Marshalled(UINT message) { return message == WM_COPYDATA || message == WM_SETTEXT; }

struct SendResult {
  bool answered = false;
  LRESULT result = 0;
};

SendResult SendToLocal(const LocalWindow& window, UINT message, WPARAM wparam, LPARAM lparam,
                       Deadline deadline) {
  // A window of the calling thread is called directly, past the queue and without regard to the
  // deadline; waiting for its own thread would never end.
  if (window.thread == CurrentThreadId())
    return {true, window.proc(window.handle, message, wparam, lparam)};
  struct Outcome {
    std::mutex mutex;
    bool done = false;
    SendResult result;
  };
  // Shared with the callback because the sender may withdraw and return while the message is still
  // queued, and the callback can still be called when the receiving thread ends.
  auto outcome = std::make_shared<Outcome>();
  auto incoming = std::make_shared<IncomingSend>();
  incoming->window = window.handle;
  incoming->message = message;
  incoming->wparam = wparam;
  incoming->lparam = lparam;
  // Creates the sender's queue before QueueOf looks for it. The callback needs it to wake this
  // thread when the answer is there.
  ThreadQueue& own = current_queue.Get();
  auto sender = QueueOf(own.thread);
  // Runs on the receiving thread. The result is stored before the wake-up, so the sender finds
  // `done` set when it looks again.
  incoming->complete = [outcome, sender](bool delivered, LRESULT result) {
    {
      std::lock_guard lock(outcome->mutex);
      outcome->done = true;
      outcome->result = {delivered, result};
    }
    if (sender) Wake(*sender);
  };
  if (!DeliverSent(window.thread, incoming)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return {};
  }
  const auto done = [&] {
    std::lock_guard lock(outcome->mutex);
    return outcome->done;
  };
  if (!WaitHandlingSent(-1, done, deadline)) {
    int queued = IncomingSend::kQueued;
    // With a limit of 100 ms, a message not started by then is withdrawn and fails with
    // ERROR_TIMEOUT. If its procedure started at 90 ms and runs for 500, the exchange fails and
    // the call returns its real result after about 590 ms.
    if (incoming->state.compare_exchange_strong(queued, IncomingSend::kWithdrawn)) {
      SetLastError(ERROR_TIMEOUT);
      return {};
    }
    // The procedure has started on the parameters of this call: they must live until it ends.
    (void)WaitHandlingSent(-1, done, std::nullopt);
  }
  std::lock_guard lock(outcome->mutex);
  return outcome->result;
}

SendResult SendToRemote(const RemoteRef& ref, UINT message, WPARAM wparam, LPARAM lparam,
                        int timeout_ms) {
  if (!ValueOnly(message) && !Marshalled(message)) {
    SetLastError(ERROR_INVALID_PARAMETER);  // its pointers would mean nothing over there
    return {};
  }
  desktop::Request request;
  request.operation = desktop::Operation::kSend;
  request.message = message;
  request.wparam = wparam;
  request.lparam = lparam;
  if (message == WM_COPYDATA) {
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    // A null pointer is accepted only with a length of 0; otherwise there would be nothing to read
    // the bytes from.
    if (copy == nullptr || (copy->cbData > 0 && copy->lpData == nullptr)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return {};
    }
    request.marshalled = true;
    request.data_kind = copy->dwData;
    request.data = std::string_view(static_cast<const char*>(copy->lpData), copy->cbData);
    // By convention wParam of WM_COPYDATA is the sending window. It travels in its own field, and
    // the plain parameter is cleared.
    request.sender = reinterpret_cast<HWND>(wparam);
    request.wparam = 0;
  } else if (message == WM_SETTEXT) {
    request.marshalled = true;
    request.data =
        lparam != 0 ? std::string_view(reinterpret_cast<const char*>(lparam)) : std::string_view();
  }
  const desktop::Answer answer = desktop::Call(ref, request, timeout_ms);
  switch (answer.outcome) {
    case desktop::Outcome::kAnswered:
      return {true, answer.result};
    case desktop::Outcome::kTimeout:
      SetLastError(ERROR_TIMEOUT);
      return {};
    case desktop::Outcome::kNoWindow:
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return {};
    case desktop::Outcome::kUnreachable:
      SetLastError(ERROR_ACCESS_DENIED);
      return {};
  }
  return {};
}

// Tries this process's windows first, then those of other processes, then the desktop window,
// which answers 0 without any procedure. Without a timeout a local send waits as long as it takes,
// while a remote one ends after kRemoteSendMilliseconds.
SendResult Send(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                std::optional<int> timeout_ms) {
  if (const auto local = GetLocalWindow(window)) {
    Deadline deadline;
    if (timeout_ms) deadline = Clock::now() + std::chrono::milliseconds(*timeout_ms);
    return SendToLocal(*local, message, wparam, lparam, deadline);
  }
  if (const auto remote = RemoteOf(window)) {
    return SendToRemote(*remote, message, wparam, lparam,
                        timeout_ms.value_or(kRemoteSendMilliseconds));
  }
  if (window == DesktopWindowHandle()) return {true, 0};
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return {};
}

}  // namespace

bool DeliverSent(DWORD thread, std::shared_ptr<IncomingSend> incoming) {
  const auto queue = QueueOf(thread);
  if (!queue) return false;
  {
    std::lock_guard lock(queue->mutex);
    if (queue->closed) return false;
    queue->sent.push_back(std::move(incoming));
  }
  Wake(*queue);
  return true;
}

bool DeliverPosted(DWORD thread, const MSG& message) {
  const auto queue = QueueOf(thread);
  if (!queue) return false;
  {
    std::lock_guard lock(queue->mutex);
    if (queue->closed) return false;
    queue->posted.push_back(message);
    // Stamped on the queued copy at delivery, so the caller's `time` does not matter.
    queue->posted.back().time = MessageTime();
  }
  Wake(*queue);
  return true;
}

// The descriptor is emptied after poll and before the queue is looked at again. Something added
// between that look and the next poll leaves it readable, so poll returns at once; emptying it
// just before poll would lose that wake-up.
bool WaitHandlingSent(int fd, const std::function<bool()>& ready, Deadline deadline) {
  ThreadQueue& queue = current_queue.Get();
  for (;;) {
    HandleAllSent(queue);
    if (ready && ready()) return true;
    pollfd entries[2] = {{queue.wake_fd, POLLIN, 0}, {fd, POLLIN, 0}};
    const int count = ::poll(entries, fd >= 0 ? 2 : 1, MillisecondsUntil(deadline));
    if (count < 0 && errno != EINTR) return false;
    // Any event counts, so a closed or failed connection also ends the wait and the caller's read
    // finds out. The wake-up descriptor is left as it is, and a pending wake-up is kept for the
    // next wait.
    if (fd >= 0 && count > 0 && entries[1].revents != 0) return true;
    std::uint64_t ignored = 0;
    (void)!::read(queue.wake_fd, &ignored, sizeof ignored);
    if (deadline && Clock::now() >= *deadline) {
      // One last look, so that an answer arriving together with the deadline is not reported as a
      // timeout.
      HandleAllSent(queue);
      return ready && ready();
    }
  }
}

bool WaitForPosted(const std::function<bool()>& done, Deadline deadline) {
  ThreadQueue& queue = current_queue.Get();
  return WaitHandlingSent(
      -1,
      [&] {
        // Asked before the mutex is taken, as `done` may itself call functions that lock this
        // queue.
        if (done()) return true;
        std::lock_guard lock(queue.mutex);
        return !queue.posted.empty() || queue.quit;
      },
      deadline);
}

void EnsureThreadQueue() { current_queue.Get(); }

}  // namespace qv::user

using namespace qv::user;

LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  // A failed send and a procedure that returned 0 look alike here; SendMessageTimeoutA tells them
  // apart.
  return Guarded<LRESULT>(
      0, [&] { return Send(window, message, wParam, lParam, std::nullopt).result; });
}

LRESULT WINAPI SendMessageTimeoutA(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT,
                                   UINT timeout, DWORD_PTR* result) noexcept {
  return Guarded<LRESULT>(0, [&]() -> LRESULT {
    // Caps the limit at the largest int: 0xFFFFFFFF, often meant as no limit, would otherwise turn
    // into -1, a deadline already past.
    const int limit = static_cast<int>(timeout > 0x7FFFFFFFu ? 0x7FFFFFFFu : timeout);
    const SendResult sent = Send(window, message, wParam, lParam, limit);
    if (!sent.answered) return 0;
    if (result != nullptr) *result = static_cast<DWORD_PTR>(sent.result);
    return 1;
  });
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  return Guarded(FALSE, [&] {
    // The poster does not wait, so the buffers these messages point to could be gone before they
    // are handled.
    if (Marshalled(message) || message == WM_GETTEXT) {
      SetLastError(ERROR_MESSAGE_SYNC_ONLY);
      return FALSE;
    }
    MSG posted{};
    posted.hwnd = window;
    posted.message = message;
    posted.wParam = wParam;
    posted.lParam = lParam;
    // A message without a window goes to the caller's own queue. DispatchMessageA ignores it, so
    // the loop that takes it has to act on it itself.
    if (window == nullptr) {
      EnsureThreadQueue();
      return DeliverPosted(CurrentThreadId(), posted) ? TRUE : FALSE;
    }
    if (const auto local = GetLocalWindow(window)) {
      if (DeliverPosted(local->thread, posted)) return TRUE;
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (const auto remote = RemoteOf(window)) {
      if (!ValueOnly(message)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      desktop::Request request;
      request.operation = desktop::Operation::kPost;
      request.message = message;
      request.wparam = wParam;
      request.lparam = lParam;
      if (desktop::Call(*remote, request, kRemoteRequestMilliseconds).outcome ==
          desktop::Outcome::kAnswered) {
        return TRUE;
      }
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  });
}

BOOL WINAPI GetMessageA(LPMSG message, HWND window, UINT first, UINT last) noexcept {
  return Guarded(-1, [&] {
    if (message == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    if (window != nullptr && window != reinterpret_cast<HWND>(-1) && !GetLocalWindow(window)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return -1;
    }
    // TakePosted serves as the wait's condition, so finding a message and removing it is one step,
    // and sent messages are handled before each look.
    ThreadQueue& queue = current_queue.Get();
    (void)WaitHandlingSent(
        -1, [&] { return TakePosted(queue, window, first, last, true, message); }, std::nullopt);
    return message->message == WM_QUIT ? 0 : 1;
  });
}

BOOL WINAPI PeekMessageA(LPMSG message, HWND window, UINT first, UINT last,
                         UINT removeFlags) noexcept {
  return Guarded(FALSE, [&] {
    if (message == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Never waits, but still handles the messages sent to this thread, so a loop that only peeks
    // does not hold up its senders.
    ThreadQueue& queue = current_queue.Get();
    HandleAllSent(queue);
    return TakePosted(queue, window, first, last, (removeFlags & PM_REMOVE) != 0, message) ? TRUE
                                                                                           : FALSE;
  });
}

BOOL WINAPI TranslateMessage(const MSG*) noexcept { return FALSE; }

LRESULT WINAPI DispatchMessageA(const MSG* message) noexcept {
  return Guarded<LRESULT>(0, [&]() -> LRESULT {
    if (message == nullptr || message->hwnd == nullptr) return 0;
    const auto window = GetLocalWindow(message->hwnd);
    // A procedure runs only on the thread that owns its window; a message copied to another thread
    // is refused.
    if (!window || window->thread != CurrentThreadId()) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    return window->proc(message->hwnd, message->message, message->wParam, message->lParam);
  });
}

// Only records the request for the calling thread. A second call before WM_QUIT is taken replaces
// the exit code.
void WINAPI PostQuitMessage(int exitCode) noexcept {
  (void)Guarded(0, [&] {
    ThreadQueue& queue = current_queue.Get();
    {
      std::lock_guard lock(queue.mutex);
      queue.quit = true;
      queue.quit_code = exitCode;
    }
    Wake(queue);
    return 0;
  });
}
