/*
 * Holds the process's windows, its proxies for other processes' windows and each thread's active
 * and focused window in one table under one mutex. A window enters through AddLocalWindow under a
 * handle from NewWindowHandle, is changed in place by UpdateLocalWindow, ApplyShow or
 * ApplyActivate, and leaves through RemoveLocalWindow. For a top-level window these note under the
 * lock that the desktop must be told, and tell it only after releasing the lock, so desktop code
 * may call back into the table without deadlock.
 */
#include "window/window_table.h"

#include <time.h>

#include <map>
#include <mutex>

#include "desktop/desktop.h"

namespace qv::user {

namespace {

// Handles are even numbers from 0x10000 up, clear of the special values (null, 1, -1 .. -3,
// HWND_BROADCAST 0xFFFF); the first is the desktop window.
constexpr std::uintptr_t kFirstHandle = 0x10000;

struct Table {
  std::mutex mutex;
  // Starts just past the desktop's handle and serves both local windows and proxies, so no value
  // is given out twice, not even after its window is gone.
  std::uintptr_t next_handle = kFirstHandle + 2;
  std::map<HWND, LocalWindow> local;
  std::map<HWND, RemoteRef> remote;
  // The reverse of remote; ProxyFor fills both in one locked step, and they must stay in
  // agreement.
  std::map<RemoteRef, HWND> proxies;
  std::map<DWORD, HWND> active;  // thread -> its active window
  std::map<DWORD, HWND> focus;   // thread -> the window with its keyboard focus
  std::uint64_t last_z = 0;
};

Table& TheTable() {
  static auto* table = new Table;  // windows are looked up until the very end of the process
  return *table;
}

std::uint64_t NowNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(now.tv_nsec);
}

// The caller must hold the lock. Clock time makes values comparable between processes; when the
// clock stands still or goes back, counting on from the last value keeps them rising: with last_z
// at 500 and the clock at 480 the answer is 501.
std::uint64_t NextZLocked(Table& table) {
  const std::uint64_t now = NowNanoseconds();
  table.last_z = now > table.last_z ? now : table.last_z + 1;
  return table.last_z;
}

void Republish(const LocalWindow& window) {
  if (window.top_level) desktop::Publish(window.handle);
}

}  // namespace

HWND NewWindowHandle() {
  auto& table = TheTable();
  std::lock_guard lock(table.mutex);
  const std::uintptr_t value = table.next_handle;
  table.next_handle += 2;
  return reinterpret_cast<HWND>(value);
}

// The handle must be new, because emplace leaves an existing entry untouched. The handle and the
// top-level flag are copied out first, since the window is then moved into the map.
void AddLocalWindow(LocalWindow window) {
  const HWND handle = window.handle;
  bool top_level = false;
  {
    auto& table = TheTable();
    std::lock_guard lock(table.mutex);
    top_level = window.top_level;
    table.local.emplace(handle, std::move(window));
  }
  if (top_level) desktop::Publish(handle);
}

void RemoveLocalWindow(HWND handle) {
  bool top_level = false;
  {
    auto& table = TheTable();
    std::lock_guard lock(table.mutex);
    const auto it = table.local.find(handle);
    if (it == table.local.end()) return;
    top_level = it->second.top_level;
    // The entries of the window's thread are cleared only if they name this window. Without this,
    // ActiveWindowOf and FocusOf would go on answering a handle that no longer exists.
    const auto active = table.active.find(it->second.thread);
    if (active != table.active.end() && active->second == handle) table.active.erase(active);
    const auto focus = table.focus.find(it->second.thread);
    if (focus != table.focus.end() && focus->second == handle) table.focus.erase(focus);
    table.local.erase(it);
  }
  if (top_level) desktop::Withdraw(handle);
}

std::optional<LocalWindow> GetLocalWindow(HWND handle) {
  auto& table = TheTable();
  std::lock_guard lock(table.mutex);
  const auto it = table.local.find(handle);
  if (it == table.local.end()) return std::nullopt;
  return it->second;
}

// The callback runs with the mutex held, so it must not call a function that locks this table, nor
// keep the reference after it returns.
bool UpdateLocalWindow(HWND handle, const std::function<void(LocalWindow&)>& change) {
  LocalWindow changed;
  {
    auto& table = TheTable();
    std::lock_guard lock(table.mutex);
    const auto it = table.local.find(handle);
    if (it == table.local.end()) return false;
    change(it->second);
    // Read after the change, so a window that the callback has just made top-level is published
    // too.
    if (!it->second.top_level) return true;
    // Republish reads just these two members, so the rest of the window need not be copied out.
    changed.handle = handle;
    changed.top_level = true;
  }
  Republish(changed);
  return true;
}

std::vector<HWND> ChildWindows(HWND parent) {
  auto& table = TheTable();
  std::lock_guard lock(table.mutex);
  std::vector<HWND> children;
  for (const auto& [handle, window] : table.local) {
    // An owned window has its owner in parent as well; WS_CHILD is what tells a child from it.
    if (window.parent == parent && (window.style & WS_CHILD) != 0) children.push_back(handle);
  }
  return children;  // handles grow with age, and the map is ordered by handle
}

std::vector<HWND> WindowsOfThread(DWORD thread) {
  auto& table = TheTable();
  std::lock_guard lock(table.mutex);
  std::vector<HWND> windows;
  for (const auto& [handle, window] : table.local) {
    if (window.thread == thread) windows.push_back(handle);
  }
  return windows;
}

PublishedState StateOf(const LocalWindow& window) {
  return PublishedState{window.window_class.name,
                        window.title,
                        window.visible,
                        window.iconic,
                        window.z,
                        window.thread};
}

// The result is ordered by handle, not by z, so a caller that wants the topmost window first must
// sort it.
std::vector<std::pair<HWND, PublishedState>> LocalTopLevelWindows() {
  auto& table = TheTable();
  std::lock_guard lock(table.mutex);
  std::vector<std::pair<HWND, PublishedState>> windows;
  for (const auto& [handle, window] : table.local) {
    if (window.top_level) windows.emplace_back(handle, StateOf(window));
  }
  return windows;
}

// Each window carries a copy of its class, so the atom can be compared here without the class
// table or its lock.
bool ClassHasWindows(ATOM atom) {
  auto& table = TheTable();
  std::lock_guard lock(table.mutex);
  for (const auto& [handle, window] : table.local) {
    if (window.window_class.atom == atom) return true;
  }
  return false;
}

// The lookup and the insertion share one lock, so two threads that ask for the same window at once
// get the same proxy.
HWND ProxyFor(const RemoteRef& ref) {
  auto& table = TheTable();
  std::lock_guard lock(table.mutex);
  const auto it = table.proxies.find(ref);
  if (it != table.proxies.end()) return it->second;
  const HWND handle = reinterpret_cast<HWND>(table.next_handle);
  table.next_handle += 2;
  table.proxies.emplace(ref, handle);
  table.remote.emplace(handle, ref);
  return handle;
}

std::optional<RemoteRef> RemoteOf(HWND handle) {
  auto& table = TheTable();
  std::lock_guard lock(table.mutex);
  const auto it = table.remote.find(handle);
  if (it == table.remote.end()) return std::nullopt;
  return it->second;
}

HWND DesktopWindowHandle() { return reinterpret_cast<HWND>(kFirstHandle); }

std::uint64_t NextZ() {
  auto& table = TheTable();
  std::lock_guard lock(table.mutex);
  return NextZLocked(table);
}

HWND ActiveWindowOf(DWORD thread) {
  auto& table = TheTable();
  std::lock_guard lock(table.mutex);
  const auto it = table.active.find(thread);
  return it != table.active.end() ? it->second : nullptr;
}

std::optional<bool> ApplyShow(HWND handle, int command) {
  // SW_HIDE is 0 and SW_FORCEMINIMIZE is 11, so -1 and 12 are refused before the table is touched.
  if (command < SW_HIDE || command > SW_FORCEMINIMIZE) return std::nullopt;
  bool top_level = false;
  bool was_visible = false;
  {
    auto& table = TheTable();
    std::lock_guard lock(table.mutex);
    const auto it = table.local.find(handle);
    if (it == table.local.end()) return std::nullopt;
    LocalWindow& window = it->second;
    was_visible = window.visible;
    top_level = window.top_level;
    bool activate = false;
    switch (command) {
      case SW_HIDE:
        window.visible = false;
        if (table.active[window.thread] == handle) table.active.erase(window.thread);
        break;
      case SW_SHOWNORMAL:
      case SW_RESTORE:
      case SW_SHOWDEFAULT:
      case SW_SHOWMAXIMIZED:
        window.visible = true;
        window.iconic = false;
        activate = true;
        break;
      case SW_SHOWMINIMIZED:
        window.visible = true;
        window.iconic = true;
        activate = true;
        break;
      case SW_MINIMIZE:
      case SW_SHOWMINNOACTIVE:
      case SW_FORCEMINIMIZE:
        window.visible = true;
        window.iconic = true;
        break;
      // Leaves iconic alone: a minimized window stays minimized under SW_SHOW, while SW_RESTORE
      // opens it again.
      case SW_SHOW:
        window.visible = true;
        activate = true;
        break;
      default:  // SW_SHOWNOACTIVATE, SW_SHOWNA
        window.visible = true;
        break;
    }
    // The style bits repeat the two flags, so they are rebuilt after each command; code that reads
    // the style and code that reads the flags then see the same state.
    window.style = (window.style & ~(WS_VISIBLE | WS_MINIMIZE)) |
                   (window.visible ? WS_VISIBLE : 0u) | (window.iconic ? WS_MINIMIZE : 0u);
    // A child changes only its flags and style here. A top-level window also gets a fresh z, which
    // puts it on top, and becomes its thread's active window.
    if (activate && window.top_level) {
      window.z = NextZLocked(table);
      table.active[window.thread] = handle;
    }
  }
  if (top_level) desktop::Publish(handle);
  return was_visible;
}

HWND FocusOf(DWORD thread) {
  auto& table = TheTable();
  std::lock_guard lock(table.mutex);
  const auto it = table.focus.find(thread);
  return it != table.focus.end() ? it->second : nullptr;
}

void SetFocusOf(DWORD thread, HWND focus) {
  auto& table = TheTable();
  std::lock_guard lock(table.mutex);
  if (focus == nullptr) {
    table.focus.erase(thread);
  } else {
    table.focus[thread] = focus;
  }
}

// Climbs from parent to parent for as long as WS_CHILD is set. A handle missing from the table, at
// the start or on the way up, gives null. An owned window without WS_CHILD answers itself, not its
// owner.
HWND TopLevelOf(HWND window) {
  auto& table = TheTable();
  std::lock_guard lock(table.mutex);
  for (HWND current = window;;) {
    const auto it = table.local.find(current);
    if (it == table.local.end()) return nullptr;
    if ((it->second.style & WS_CHILD) == 0) return current;
    current = it->second.parent;
  }
}

// Unlike ApplyShow, this leaves the visible and iconic flags as they are, so activating a hidden
// window does not show it.
bool ApplyActivate(HWND handle) {
  {
    auto& table = TheTable();
    std::lock_guard lock(table.mutex);
    const auto it = table.local.find(handle);
    if (it == table.local.end() || !it->second.top_level) return false;
    it->second.z = NextZLocked(table);
    table.active[it->second.thread] = handle;
  }
  desktop::Publish(handle);
  return true;
}

}  // namespace qv::user
