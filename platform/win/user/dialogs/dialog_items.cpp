// A dialog's controls by id: finding them, their texts, their messages and their check states.
#include "controls/button.h"
#include "controls/control_common.h"
#include "win/dialogs.h"
#include "win/kernel.h"
#include "window/guarded.h"
#include "window/window_table.h"

using namespace qv::user;

// Looks through the dialog's own list of children without descending into child dialogs, and the
// first match wins when ids repeat. The last error tells a bad dialog handle from an id that isn't
// there.
HWND WINAPI GetDlgItem(HWND dialog, int id) noexcept {
  return Guarded<HWND>(nullptr, [&]() -> HWND {
    if (!GetLocalWindow(dialog)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    for (HWND child : ChildWindows(dialog)) {
      if (ControlId(child) == id) return child;
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
  });
}

int WINAPI GetDlgCtrlID(HWND control) noexcept {
  return Guarded(0, [&] { return ControlId(control); });
}

// For a missing control the last error set by GetDlgItem is left for the caller.
BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text) noexcept {
  const HWND control = GetDlgItem(dialog, id);
  return control != nullptr ? SetWindowTextA(control, text) : FALSE;
}

UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int capacity) noexcept {
  const HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) {
    // Empties the buffer so that a caller who ignores the 0 doesn't read stale text; a capacity of
    // 0 leaves no room even for the terminator.
    if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(control, buffer, capacity));
}

// The 0 for a missing control looks like a message's own answer of 0.
LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam,
                                   LPARAM lParam) noexcept {
  const HWND control = GetDlgItem(dialog, id);
  return control != nullptr ? SendMessageA(control, message, wParam, lParam) : 0;
}

// The range is cleared even when `check` names no control: with 1001 to 1002 and a check of 4711,
// both buttons end unchecked and the answer is FALSE.
BOOL WINAPI CheckRadioButton(HWND dialog, int first, int last, int check) noexcept {
  return Guarded(FALSE, [&]() -> BOOL {
    if (!GetLocalWindow(dialog)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // Clears the others before checking the one, so that no two are ever checked together.
    for (HWND child : ChildWindows(dialog)) {
      const int id = ControlId(child);
      if (id >= first && id <= last && id != check)
        SendMessageA(child, BM_SETCHECK, BST_UNCHECKED, 0);
    }
    const HWND checked = GetDlgItem(dialog, check);
    if (checked != nullptr) SendMessageA(checked, BM_SETCHECK, BST_CHECKED, 0);
    return checked != nullptr ? TRUE : FALSE;
  });
}

// TRUE means only that the control exists; the answer to BM_SETCHECK is not looked at.
BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check) noexcept {
  const HWND button = GetDlgItem(dialog, id);
  if (button == nullptr) return FALSE;
  SendMessageA(button, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND dialog, int id) noexcept {
  const HWND button = GetDlgItem(dialog, id);
  // A missing control reads as 0, which is also BST_UNCHECKED.
  return button != nullptr ? static_cast<UINT>(SendMessageA(button, BM_GETCHECK, 0, 0)) : 0;
}
