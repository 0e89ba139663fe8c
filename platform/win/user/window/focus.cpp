// Enabling windows and the keyboard focus.  Both are state of the window model; a change is sent
// to the window (WM_ENABLE, WM_KILLFOCUS and WM_SETFOCUS) and recorded in the UI transcript.
#include "win/dialogs.h"
#include "win/kernel.h"
#include "window/guarded.h"
#include "window/thread_id.h"
#include "window/window_event.h"
#include "window/window_table.h"

using namespace qv::user;

// The result tells whether the window was disabled before the call, not whether the call
// succeeded. An unknown handle also gives FALSE, and only the last error tells the two apart.
BOOL WINAPI EnableWindow(HWND window, BOOL enable) noexcept {
  return Guarded(FALSE, [&]() -> BOOL {
    bool was_disabled = false;
    const bool found = UpdateLocalWindow(window, [&](LocalWindow& w) {
      was_disabled = (w.style & WS_DISABLED) != 0;
      w.style = enable ? w.style & ~WS_DISABLED : w.style | WS_DISABLED;
    });
    if (!found) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // Both sides are true when a disabled window is disabled again, and both false when an enabled
    // one is enabled again. Such a call changes nothing, so it leaves no event and sends no
    // message.
    if (was_disabled == (enable == FALSE)) return was_disabled ? TRUE : FALSE;
    RecordWindowEvent("enable", window, {{"value", enable ? "1" : "0", false}});
    if (!enable) {
      // A window that is disabled loses the focus, and so does its part of the window tree.
      const auto local = GetLocalWindow(window);
      // The walk climbs from the focus of the window's own thread through its parents and stops at
      // the first one without WS_CHILD. With the focus in a button inside a dialog, disabling the
      // dialog is noticed on the second step.
      for (HWND focus = local ? FocusOf(local->thread) : nullptr; focus != nullptr;) {
        if (focus == window) {
          SetFocus(nullptr);
          break;
        }
        const auto current = GetLocalWindow(focus);
        focus = current && (current->style & WS_CHILD) != 0 ? current->parent : nullptr;
      }
    }
    // WM_ENABLE goes out last, so its handler already sees the new style and the focus as the step
    // above left it.
    SendMessageA(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return was_disabled ? TRUE : FALSE;
  });
}

BOOL WINAPI IsWindowEnabled(HWND window) noexcept {
  return Guarded(FALSE, [&]() -> BOOL {
    const auto local = GetLocalWindow(window);
    if (!local) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    return (local->style & WS_DISABLED) == 0 ? TRUE : FALSE;
  });
}

// A null result means either that no window had the focus or that the request was refused.
HWND WINAPI SetFocus(HWND window) noexcept {
  return Guarded<HWND>(nullptr, [&]() -> HWND {
    const DWORD thread = CurrentThreadId();
    const HWND previous = FocusOf(thread);
    if (window != nullptr) {
      const auto local = GetLocalWindow(window);
      if (!local || local->thread != thread || (local->style & WS_DISABLED) != 0) {
        SetLastError(local ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
    }
    if (previous == window) return previous;
    // The new focus is stored before either message is sent, so a WM_KILLFOCUS handler that calls
    // GetFocus no longer gets the window that is losing it.
    SetFocusOf(thread, window);
    if (previous != nullptr)
      SendMessageA(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    if (window != nullptr) {
      RecordWindowEvent("focus", window, {});
      SendMessageA(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    }
    return previous;
  });
}

HWND WINAPI GetFocus(void) noexcept {
  return Guarded<HWND>(nullptr, [] { return FocusOf(CurrentThreadId()); });
}
