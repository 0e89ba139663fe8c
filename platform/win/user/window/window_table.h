// The window objects of this process: its own windows, and stand-ins (proxies) for the windows
// of other processes that it has seen on the desktop.
//
// Every function locks the table itself and hands out copies, so that no lock is held while a
// window procedure runs.  Changes to a published (top-level) window are republished on the
// desktop.  The table lives until the process ends.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "win/user.h"
#include "window/window_class.h"

namespace qv::user {

// Names a window of another process: the process, its start time (so that a reused process id
// is another process) and the window's number there.
struct RemoteRef {
  int pid = 0;
  std::uint64_t start = 0;
  std::uint64_t id = 0;
  auto operator<=>(const RemoteRef&) const = default;
};

// What the desktop shows of a top-level window: what its window file holds.
struct PublishedState {
  std::string class_name;
  std::string title;
  bool visible = false;
  bool iconic = false;
  std::uint64_t z = 0;  // order on the desktop: larger is nearer the top
  DWORD thread = 0;     // the thread that created it
};

// One entry of a list box: its text and the program's value for it.
struct ListEntry {
  std::string text;
  LPARAM data = 0;
};

struct LocalWindow {
  HWND handle = nullptr;
  WindowClass window_class;
  WNDPROC proc = nullptr;  // the class's procedure unless replaced with SetWindowLongPtrA
  DWORD style = 0;
  DWORD ex_style = 0;
  HWND parent = nullptr;  // a child's parent, or an owned window's owner
  HMENU menu = nullptr;   // a child's identifier, or a top-level window's menu bar
  HINSTANCE instance = nullptr;
  LONG_PTR user_data = 0;
  std::vector<LONG_PTR> extra;  // the class's window bytes
  std::string title;
  RECT rect{};  // where CreateWindowExA put it, in pixels of its parent's client area
  bool visible = false;
  bool iconic = false;
  std::uint64_t z = 0;
  DWORD thread = 0;
  bool top_level = false;   // published on the desktop
  bool destroying = false;  // DestroyWindow has begun
  // The state of a control, kept with its window so that every backend presents one model.
  UINT check = 0;                  // a button's BST_ state
  UINT text_limit = 0;             // an edit's EM_LIMITTEXT; 0: the default
  std::vector<ListEntry> entries;  // a list box's entries, in order
  int selection = -1;              // a list box's selected entry; -1 for none
};

HWND NewWindowHandle();
void AddLocalWindow(LocalWindow window);
void RemoveLocalWindow(HWND handle);
std::optional<LocalWindow> GetLocalWindow(HWND handle);
// Changes a window under the lock; republishes it when it is top-level.  FALSE for no window.
bool UpdateLocalWindow(HWND handle, const std::function<void(LocalWindow&)>& change);
// The window's children, oldest first.
std::vector<HWND> ChildWindows(HWND parent);
// The windows a thread created.
std::vector<HWND> WindowsOfThread(DWORD thread);
// This process's top-level windows with what they show.
std::vector<std::pair<HWND, PublishedState>> LocalTopLevelWindows();
PublishedState StateOf(const LocalWindow& window);
bool ClassHasWindows(ATOM atom);

// The proxy of a window of another process (the same handle every time), and back.
HWND ProxyFor(const RemoteRef& ref);
std::optional<RemoteRef> RemoteOf(HWND handle);

HWND DesktopWindowHandle();

// A z value above every one given before, in this process and (by the clock) in others.
std::uint64_t NextZ();

// The active window of a thread (null for none).
HWND ActiveWindowOf(DWORD thread);
// The window of a thread that has the keyboard focus (null for none), and its change.  A window
// that goes loses the focus.
HWND FocusOf(DWORD thread);
void SetFocusOf(DWORD thread, HWND focus);
// The top-level window a window is part of (itself when it is top-level).
HWND TopLevelOf(HWND window);

// ShowWindow's change of state for a window of this process; answers whether it was visible,
// or std::nullopt for no window or an unknown command.
std::optional<bool> ApplyShow(HWND handle, int command);
// Puts a top-level window of this process on top and makes it its thread's active window.
bool ApplyActivate(HWND handle);

}  // namespace qv::user
