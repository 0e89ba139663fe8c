// Window classes and windows: creation and destruction, the default procedure, names and titles,
// window data, show state and order, and the desktop's enumeration and search, which see the
// windows of this process and of the user's other processes alike.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "message/message_queue.h"
#include "win/kernel.h"
#include "win/user.h"
#include "window/guarded.h"
#include "window/thread_id.h"
#include "window/window_class.h"
#include "window/window_rect.h"
#include "window/window_table.h"

namespace qv::user {

namespace {

// Copies a text into a caller's buffer of `capacity` bytes: at most capacity - 1 bytes, cut
// before a UTF-8 sequence rather than inside it, always terminated.  Answers the bytes copied.
int CopyOut(std::string_view text, LPSTR buffer, int capacity) {
  // Without room for even the terminator nothing is written, and the caller's buffer stays as it
  // was.
  if (buffer == nullptr || capacity <= 0) return 0;
  std::size_t length = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
  // Only a cut text needs the step back, and the test also keeps the index inside the text. A
  // two-byte character with capacity 2 starts at length 1, finds a continuation byte there and
  // ends at 0, which gives an empty string.
  if (length < text.size()) {
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

// Pairs a handle that this process can use with the state read when the list was made; later
// changes to the window do not show in it.
struct DesktopEntry {
  HWND handle;
  PublishedState state;
};

// Every top-level window of the desktop, topmost first.
std::vector<DesktopEntry> DesktopWindows() {
  // Windows of other processes get a proxy handle, so callers can pass it to the functions here
  // like one of their own.
  std::vector<DesktopEntry> entries;
  for (auto& [handle, state] : LocalTopLevelWindows())
    entries.push_back({handle, std::move(state)});
  for (auto& remote : desktop::OtherWindows())
    entries.push_back({ProxyFor(remote.ref), std::move(remote.state)});
  // A higher z is nearer the top. The stable sort keeps windows of equal z in the order they were
  // gathered, this process's own first.
  std::stable_sort(
      entries.begin(), entries.end(),
      [](const DesktopEntry& a, const DesktopEntry& b) { return a.state.z > b.state.z; });
  return entries;
}

// What any window shows (class, title, visibility), of this process or another.
std::optional<PublishedState> StateOfAny(HWND window) {
  // The window table is asked first, then the proxies, and last the desktop window, which is
  // answered with a fixed state. No value means that the handle names no window that can be read
  // now.
  if (const auto local = GetLocalWindow(window)) return StateOf(*local);
  if (const auto remote = RemoteOf(window)) return desktop::ReadRemote(*remote);
  if (window == DesktopWindowHandle()) return PublishedState{"#32769", "", true, false, 0, 0};
  return std::nullopt;
}

// Sets the error and passes the failure value through, so a caller can do both in one return.
// Where the value is nullptr the result type has to be named, or it would be deduced as the type
// of nullptr.
template <typename Result>
Result NoWindow(Result failure) {
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return failure;
}

std::string ClassNameOf(LPCSTR name_or_atom) {
  if (name_or_atom == nullptr) return {};
  // An atom is a small number in place of a pointer and must not be read as text. A real string is
  // answered as it stands, without asking whether the class is registered here, because it may
  // belong to another process.
  if (!IS_INTRESOURCE(name_or_atom)) return name_or_atom;
  const auto found = FindWindowClass(name_or_atom);
  return found ? found->name : std::string();
}

// A window with a parent but without WS_CHILD still counts as top-level; a message-only window
// does not.
bool IsTopLevel(DWORD style, HWND parent) {
  return parent != HWND_MESSAGE && (style & WS_CHILD) == 0;
}

// A request for a window of another process that changes how it shows.
BOOL AskOwner(const RemoteRef& ref, desktop::Operation operation, int command) {
  desktop::Request request;
  request.operation = operation;
  // The show command travels in the request's message field, and activation, which needs none,
  // passes 0.
  request.message = static_cast<UINT>(command);
  const auto answer = desktop::Call(ref, request, 5000);
  // Anything but an answer from the owning process is reported to the caller as an invalid window
  // handle.
  if (answer.outcome != desktop::Outcome::kAnswered) return NoWindow(FALSE);
  return static_cast<BOOL>(answer.result);
}

}  // namespace

}  // namespace qv::user

using namespace qv::user;

ATOM WINAPI RegisterClassA(const WNDCLASSA* window_class) noexcept {
  return Guarded<ATOM>(0, [&]() -> ATOM {
    // The pointer is tested before its fields are read, and an atom is refused because a new class
    // needs a name in text.
    if (window_class == nullptr || window_class->lpszClassName == nullptr ||
        IS_INTRESOURCE(window_class->lpszClassName)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    return RegisterWindowClass({0, window_class->lpszClassName, window_class->lpfnWndProc,
                                window_class->style, window_class->cbWndExtra,
                                window_class->hInstance});
  });
}

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* window_class) noexcept {
  return Guarded<ATOM>(0, [&]() -> ATOM {
    // The size must match the structure exactly, and it is checked before the remaining fields are
    // read. After that the class is registered from the same fields as in RegisterClassA.
    if (window_class == nullptr || window_class->cbSize != sizeof(WNDCLASSEXA) ||
        window_class->lpszClassName == nullptr || IS_INTRESOURCE(window_class->lpszClassName)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    return RegisterWindowClass({0, window_class->lpszClassName, window_class->lpfnWndProc,
                                window_class->style, window_class->cbWndExtra,
                                window_class->hInstance});
  });
}

BOOL WINAPI UnregisterClassA(LPCSTR class_name, HINSTANCE) noexcept {
  return Guarded(FALSE, [&] {
    const auto found = FindWindowClass(class_name);
    if (!found) {
      SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
      return FALSE;
    }
    // A class stays registered as long as windows of it exist, so their owner has to destroy them
    // first.
    if (ClassHasWindows(found->atom)) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
    return UnregisterWindowClass(class_name);
  });
}

HWND WINAPI CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param) noexcept {
  return Guarded<HWND>(nullptr, [&]() -> HWND {
    const auto window_class = FindWindowClass(class_name);
    if (!window_class) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // Naming the desktop as parent is the same as naming none. This has to come before the next
    // check, so that a child of the desktop is refused like a child without a parent.
    if (parent == DesktopWindowHandle()) parent = nullptr;
    if ((style & WS_CHILD) != 0 && (parent == nullptr || parent == HWND_MESSAGE)) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    // The parent must be a window of this process, so a proxy handle fails here. HWND_MESSAGE is a
    // marker and not a window, and is let through.
    if (parent != nullptr && parent != HWND_MESSAGE && !GetLocalWindow(parent))
      return NoWindow<HWND>(nullptr);
    EnsureThreadQueue();

    LocalWindow window;
    window.handle = NewWindowHandle();
    window.window_class = *window_class;
    window.proc = window_class->proc;
    // The window starts hidden and not minimized whatever the caller asked for, and the show step
    // at the end applies these two bits. The creation messages still carry the full style in
    // CREATESTRUCTA.
    window.style = style & ~(WS_VISIBLE | WS_MINIMIZE);
    window.ex_style = ex_style;
    window.parent = parent == HWND_MESSAGE ? nullptr : parent;
    window.menu = menu;
    window.instance = instance;
    // The extra bytes are rounded up to whole LONG_PTR slots and start as zero. With slots of 8
    // bytes, a class asking for 12 gets (12 + 7) / 8 = 2 slots, and one asking for 0 gets none.
    window.extra.assign(
        (static_cast<std::size_t>(window_class->window_extra) + sizeof(LONG_PTR) - 1) /
            sizeof(LONG_PTR),
        0);
    window.title = window_name != nullptr ? window_name : "";
    window.rect = CreationRect(x, y, width, height);
    window.z = NextZ();
    window.thread = CurrentThreadId();
    // This is worked out from the argument because the stored parent is null both for a
    // message-only window and for one without a parent.
    window.top_level = IsTopLevel(style, parent);
    // Handle and procedure are copied out because the window is moved into the table just below.
    const HWND handle = window.handle;
    const WNDPROC proc = window.proc;
    // The window must be in the table before its procedure first runs, so that a handler can
    // already use the handle, for instance to store its user data.
    AddLocalWindow(std::move(window));

    CREATESTRUCTA create{
        param,       instance,   menu,    parent, height, width, y, x, static_cast<LONG>(style),
        window_name, class_name, ex_style};
    // A window that refuses WM_NCCREATE is just taken out of the table and gets no destroy
    // messages. One that answers -1 to WM_CREATE goes through DestroyWindow and does get them.
    if (!proc(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
      RemoveLocalWindow(handle);
      return nullptr;
    }
    if (proc(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
      DestroyWindow(handle);
      return nullptr;
    }
    // Showing waits until both creation messages have succeeded, so a window that fails to be
    // created never appears.
    if ((style & WS_VISIBLE) != 0) {
      (void)ApplyShow(handle, (style & WS_MINIMIZE) != 0 ? SW_SHOWMINIMIZED : SW_SHOW);
    }
    return handle;
  });
}

BOOL WINAPI DestroyWindow(HWND window) noexcept {
  return Guarded(FALSE, [&] {
    const auto local = GetLocalWindow(window);
    if (!local) {
      SetLastError(RemoteOf(window) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // Only the thread that created a window may destroy it, which keeps the destroy messages on
    // that thread.
    if (local->thread != CurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // A handler may call DestroyWindow again for the same window while it is going. The mark, set
    // before the first message, turns that call into a plain success and keeps the messages from
    // being sent twice.
    if (local->destroying) return TRUE;
    UpdateLocalWindow(window, [](LocalWindow& w) { w.destroying = true; });
    local->proc(window, WM_DESTROY, 0, 0);
    // The parent hears WM_DESTROY while its children still exist, and WM_NCDESTROY once they have
    // been dealt with. Each child runs the same sequence, so deeper levels go first.
    for (HWND child : ChildWindows(window)) DestroyWindow(child);
    local->proc(window, WM_NCDESTROY, 0, 0);
    // The entry is removed last, so handlers can read the window's data until WM_NCDESTROY has
    // returned.
    RemoveLocalWindow(window);
    return TRUE;
  });
}

LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  return Guarded<LRESULT>(0, [&]() -> LRESULT {
    switch (message) {
      case WM_NCCREATE:
        // Creation goes on only if this is not zero. WM_CREATE falls to the default answer of 0,
        // which also lets it go on.
        return TRUE;
      case WM_CLOSE:
        DestroyWindow(window);
        return 0;
      case WM_SETTEXT: {
        // A null text becomes an empty title.
        const std::string text = lParam != 0 ? reinterpret_cast<LPCSTR>(lParam) : "";
        return UpdateLocalWindow(window, [&](LocalWindow& w) { w.title = text; }) ? TRUE : FALSE;
      }
      case WM_GETTEXT: {
        const auto local = GetLocalWindow(window);
        // For WM_GETTEXT, wParam is the size of the buffer and lParam its address; the answer is
        // the number of bytes copied.
        return local ? CopyOut(local->title, reinterpret_cast<LPSTR>(lParam),
                               static_cast<int>(wParam))
                     : 0;
      }
      case WM_GETTEXTLENGTH: {
        const auto local = GetLocalWindow(window);
        return local ? static_cast<LRESULT>(local->title.size()) : 0;
      }
      default:
        return 0;
    }
  });
}

BOOL WINAPI EnumWindows(WNDENUMPROC proc, LPARAM lParam) noexcept {
  return Guarded(FALSE, [&] {
    if (proc == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // The list is complete before the first callback, so a callback may create or destroy windows
    // without upsetting the walk. It can still be handed a window that has gone in the meantime.
    for (const auto& entry : DesktopWindows()) {
      if (!proc(entry.handle, lParam)) return FALSE;
    }
    return TRUE;
  });
}

HWND WINAPI FindWindowA(LPCSTR class_name, LPCSTR window_name) noexcept {
  return Guarded<HWND>(nullptr, [&]() -> HWND {
    const bool any_class = class_name == nullptr;
    // A null class and an atom of no class both give an empty name here, so the null case is
    // remembered separately as a match for any class.
    const std::string wanted_class = ClassNameOf(class_name);
    if (!any_class && wanted_class.empty()) return nullptr;  // an atom of no class
    // The list runs from the top down, so the first match is the topmost window. Class and title
    // are compared without regard to case.
    for (const auto& entry : DesktopWindows()) {
      if (!any_class && !EqualsIgnoringCase(entry.state.class_name, wanted_class)) continue;
      if (window_name != nullptr && !EqualsIgnoringCase(entry.state.title, window_name)) continue;
      return entry.handle;
    }
    return nullptr;
  });
}

int WINAPI GetClassNameA(HWND window, LPSTR buffer, int capacity) noexcept {
  return Guarded(0, [&] {
    const auto state = StateOfAny(window);
    if (!state) return NoWindow(0);
    return CopyOut(state->class_name, buffer, capacity);
  });
}

int WINAPI GetWindowTextA(HWND window, LPSTR buffer, int capacity) noexcept {
  return Guarded(0, [&]() -> int {
    if (buffer == nullptr || capacity <= 0) return 0;
    // A window of the calling thread answers for itself, so that a control can keep its text.
    const auto local = GetLocalWindow(window);
    if (local && local->thread == CurrentThreadId()) {
      // A procedure that does not handle WM_GETTEXT leaves the buffer alone, so it is made an
      // empty string beforehand.
      buffer[0] = '\0';
      return static_cast<int>(SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(capacity),
                                           reinterpret_cast<LPARAM>(buffer)));
    }
    // Windows of other threads and processes are read from their recorded title without a message,
    // so the call does not wait for them to answer.
    const auto state = StateOfAny(window);
    if (!state) {
      buffer[0] = '\0';
      return NoWindow(0);
    }
    return CopyOut(state->title, buffer, capacity);
  });
}

int WINAPI GetWindowTextLengthA(HWND window) noexcept {
  return Guarded(0, [&]() -> int {
    const auto local = GetLocalWindow(window);
    // The choice is the same as in GetWindowTextA, so the length belongs to the text that function
    // would copy.
    if (local && local->thread == CurrentThreadId()) {
      return static_cast<int>(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0));
    }
    const auto state = StateOfAny(window);
    return state ? static_cast<int>(state->title.size()) : NoWindow(0);
  });
}

BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text) noexcept {
  // The window's procedure decides: DefWindowProcA stores the title and answers TRUE, while a
  // procedure that handles WM_SETTEXT itself may keep the text elsewhere or refuse it with 0.
  return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}

BOOL WINAPI IsWindow(HWND window) noexcept {
  return Guarded(FALSE, [&] {
    // A window being destroyed stays in the table until its last message, but from the moment it
    // is marked it no longer counts as a window here.
    if (const auto local = GetLocalWindow(window)) return local->destroying ? FALSE : TRUE;
    return StateOfAny(window) ? TRUE : FALSE;
  });
}

BOOL WINAPI IsWindowVisible(HWND window) noexcept {
  return Guarded(FALSE, [&] {
    const auto state = StateOfAny(window);
    return state && state->visible ? TRUE : FALSE;
  });
}

BOOL WINAPI IsIconic(HWND window) noexcept {
  return Guarded(FALSE, [&] {
    const auto state = StateOfAny(window);
    return state && state->iconic ? TRUE : FALSE;
  });
}

DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD process_id) noexcept {
  return Guarded<DWORD>(0, [&]() -> DWORD {
    DWORD process = 0;
    DWORD thread = 0;
    if (const auto local = GetLocalWindow(window)) {
      process = CurrentProcessId();
      thread = local->thread;
    } else if (const auto remote = RemoteOf(window)) {
      const auto state = desktop::ReadRemote(*remote);
      if (state) {
        process = static_cast<DWORD>(remote->pid);
        thread = state->thread;
      }
    }
    // Thread 0 marks that no window was found. The caller's process id is then left unwritten.
    if (thread == 0) return NoWindow<DWORD>(0);
    if (process_id != nullptr) *process_id = process;
    return thread;
  });
}

HWND WINAPI GetParent(HWND window) noexcept {
  return Guarded<HWND>(nullptr, [&]() -> HWND {
    const auto local = GetLocalWindow(window);
    // A window of another process has no parent to report and gives null without an error; an
    // unknown handle gives null with one.
    if (!local) return RemoteOf(window) ? nullptr : NoWindow<HWND>(nullptr);
    return local->parent;
  });
}

BOOL WINAPI SetMenu(HWND window, HMENU menu) noexcept {
  return Guarded(FALSE, [&]() -> BOOL {
    const auto local = GetLocalWindow(window);
    if (!local) return NoWindow<BOOL>(FALSE);
    // A child keeps its identifier in the field that holds the menu, so storing a menu there would
    // overwrite it.
    if ((local->style & WS_CHILD) != 0) {
      SetLastError(ERROR_CHILD_WINDOW_MENU);
      return FALSE;
    }
    // The window merely notes the handle. The menu it had before is not destroyed, and null takes
    // the menu bar away.
    return UpdateLocalWindow(window, [menu](LocalWindow& w) { w.menu = menu; }) ? TRUE : FALSE;
  });
}

HMENU WINAPI GetMenu(HWND window) noexcept {
  return Guarded<HMENU>(nullptr, [&]() -> HMENU {
    const auto local = GetLocalWindow(window);
    if (!local || (local->style & WS_CHILD) != 0) return nullptr;
    return local->menu;
  });
}

HWND WINAPI GetDesktopWindow(void) noexcept { return DesktopWindowHandle(); }

HWND WINAPI GetActiveWindow(void) noexcept {
  return Guarded<HWND>(nullptr, [] {
    const HWND active = ActiveWindowOf(CurrentThreadId());
    // The recorded window may have been destroyed since, so it is answered only while the table
    // still has it.
    return active != nullptr && GetLocalWindow(active) ? active : nullptr;
  });
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND window, int index) noexcept {
  return Guarded<LONG_PTR>(0, [&]() -> LONG_PTR {
    const auto local = GetLocalWindow(window);
    if (!local) return NoWindow<LONG_PTR>(0);
    switch (index) {
      case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(local->proc);
      case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(local->instance);
      case GWLP_ID:
        return reinterpret_cast<LONG_PTR>(local->menu);
      case GWL_STYLE:
        return static_cast<LONG_PTR>(local->style);
      case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(local->ex_style);
      case GWLP_USERDATA:
        return local->user_data;
      default:
        // Other indexes are byte offsets into the extra data and must fall on a slot: with slots
        // of 8 bytes, 8 is slot 1 and 12 is refused. The test for a negative index comes before
        // the cast to an unsigned type.
        if (index >= 0 && index % static_cast<int>(sizeof(LONG_PTR)) == 0 &&
            static_cast<std::size_t>(index) / sizeof(LONG_PTR) < local->extra.size()) {
          return local->extra[static_cast<std::size_t>(index) / sizeof(LONG_PTR)];
        }
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
  });
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND window, int index, LONG_PTR value) noexcept {
  return Guarded<LONG_PTR>(0, [&]() -> LONG_PTR {
    LONG_PTR previous = 0;
    bool valid = true;
    // The old value is read and the new one stored within the same update, so the answer is the
    // value that was replaced.
    const bool found = UpdateLocalWindow(window, [&](LocalWindow& w) {
      switch (index) {
        case GWLP_WNDPROC:
          // A null procedure is refused because the next message to the window would call it.
          if (value == 0) {
            valid = false;
            return;
          }
          previous = reinterpret_cast<LONG_PTR>(w.proc);
          w.proc = reinterpret_cast<WNDPROC>(value);
          return;
        case GWLP_HINSTANCE:
          previous = reinterpret_cast<LONG_PTR>(w.instance);
          w.instance = reinterpret_cast<HINSTANCE>(value);
          return;
        case GWLP_ID:
          previous = reinterpret_cast<LONG_PTR>(w.menu);
          w.menu = reinterpret_cast<HMENU>(value);
          return;
        case GWL_STYLE:
          previous = static_cast<LONG_PTR>(w.style);
          w.style = static_cast<DWORD>(value);
          return;
        case GWL_EXSTYLE:
          previous = static_cast<LONG_PTR>(w.ex_style);
          w.ex_style = static_cast<DWORD>(value);
          return;
        case GWLP_USERDATA:
          previous = w.user_data;
          w.user_data = value;
          return;
        default:
          if (index >= 0 && index % static_cast<int>(sizeof(LONG_PTR)) == 0 &&
              static_cast<std::size_t>(index) / sizeof(LONG_PTR) < w.extra.size()) {
            auto& slot = w.extra[static_cast<std::size_t>(index) / sizeof(LONG_PTR)];
            previous = slot;
            slot = value;
            return;
          }
          valid = false;
      }
    });
    if (!found) return NoWindow<LONG_PTR>(0);
    // An answer of 0 may be a failure or a stored 0. Success leaves the last error alone, so a
    // caller who must know clears it first.
    if (!valid) SetLastError(ERROR_INVALID_INDEX);
    return previous;
  });
}

BOOL WINAPI ShowWindow(HWND window, int command) noexcept {
  return Guarded(FALSE, [&]() -> BOOL {
    // The command is checked before the window, so a value out of range fails the same way for
    // every handle and is not sent to another process.
    if (command < SW_HIDE || command > SW_FORCEMINIMIZE) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // If ApplyShow gives no value, the answer is FALSE.
    if (GetLocalWindow(window)) return ApplyShow(window, command).value_or(false) ? TRUE : FALSE;
    if (const auto remote = RemoteOf(window))
      return AskOwner(*remote, desktop::Operation::kShow, command);
    return NoWindow(FALSE);
  });
}

BOOL WINAPI SetForegroundWindow(HWND window) noexcept {
  return Guarded(FALSE, [&]() -> BOOL {
    if (const auto local = GetLocalWindow(window)) {
      // A child brings its top-level window forward.
      HWND top = window;
      // The loop climbs one parent at a time until it meets a top-level window. For a button in a
      // panel in a dialog it takes two steps and activates the dialog.
      for (auto current = local; current && !current->top_level;
           current = GetLocalWindow(current->parent)) {
        top = current->parent;
      }
      return ApplyActivate(top) ? TRUE : FALSE;
    }
    if (const auto remote = RemoteOf(window))
      return AskOwner(*remote, desktop::Operation::kActivate, 0);
    return NoWindow(FALSE);
  });
}

BOOL WINAPI BringWindowToTop(HWND window) noexcept {
  return Guarded(FALSE, [&]() -> BOOL {
    if (const auto local = GetLocalWindow(window)) {
      // A child is already on top of its siblings as far as this layer orders them.
      return local->top_level ? (ApplyActivate(window) ? TRUE : FALSE) : TRUE;
    }
    // Another process's window can be activated only by its owner, so the request is passed on and
    // the owner's answer becomes the result.
    if (const auto remote = RemoteOf(window))
      return AskOwner(*remote, desktop::Operation::kActivate, 0);
    return NoWindow(FALSE);
  });
}
