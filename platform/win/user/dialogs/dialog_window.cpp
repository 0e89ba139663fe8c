/*
 * Builds dialogs from templates and runs their window procedure. CreateDialogWindow scales the
 * template to pixels, enters a record in a table keyed by window handle, makes the controls, then
 * installs the dialog procedure and sends WM_INITDIALOG. From then on DialogWindowProc offers
 * messages to that procedure before the default handling. EndDialog and MapDialogRect work through
 * the same mutex-guarded table, and WM_NCDESTROY takes the entry out.
 */
#include "dialogs/dialog_window.h"

#include <map>
#include <mutex>
#include <vector>

#include "controls/system_classes.h"
#include "win/kernel.h"
#include "window/guarded.h"
#include "window/window_table.h"

namespace qv::user {

namespace {

struct Records {
  std::mutex mutex;
  std::map<HWND, DialogRecord> dialogs;
};

Records& TheRecords() {
  static auto* records = new Records;  // dialogs may go while the process exits
  return *records;
}

void AddRecord(HWND dialog, DialogRecord record) {
  auto& records = TheRecords();
  std::lock_guard lock(records.mutex);
  records.dialogs[dialog] = std::move(record);
}

void RemoveRecord(HWND dialog) {
  auto& records = TheRecords();
  std::lock_guard lock(records.mutex);
  records.dialogs.erase(dialog);
}

// The template's own name, else its id.
std::string NameOf(const QvDialogTemplate& dialog_template) {
  return dialog_template.name != nullptr ? dialog_template.name
                                         : std::to_string(dialog_template.id);
}

// Dialog units to pixels: a quarter of the base width across, an eighth of the base height down.
int ToPixelsX(int units, int base_x) { return units * base_x / 4; }
// The product is formed before the division, which drops the remainder: 14 units with a base
// height of 13 are 182 / 8 = 22 pixels.
int ToPixelsY(int units, int base_y) { return units * base_y / 8; }

// The first enabled control with WS_TABSTOP, or null.
HWND FirstTabStop(HWND dialog) {
  for (HWND child : ChildWindows(dialog)) {
    const auto local = GetLocalWindow(child);
    if (local && (local->style & WS_TABSTOP) != 0 && (local->style & WS_DISABLED) == 0)
      return child;
  }
  return nullptr;
}

}  // namespace

// Answers a copy, so the caller holds no lock and sees the state of that moment; changing the copy
// does not change the table.
std::optional<DialogRecord> DialogOf(HWND dialog) {
  auto& records = TheRecords();
  std::lock_guard lock(records.mutex);
  const auto it = records.dialogs.find(dialog);
  if (it == records.dialogs.end()) return std::nullopt;
  return it->second;
}

// Only notes the end and the result; the window stays until the modal loop destroys it. A second
// call before that replaces the result.
bool MarkEnded(HWND dialog, INT_PTR result) {
  auto& records = TheRecords();
  std::lock_guard lock(records.mutex);
  const auto it = records.dialogs.find(dialog);
  if (it == records.dialogs.end() || !it->second.modal) return false;
  it->second.ended = true;
  it->second.result = result;
  return true;
}

LRESULT CALLBACK DialogWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(dialog, DWLP_DLGPROC));
  if (proc != nullptr) {
    // Cleared per call, so a procedure that answers TRUE without setting a result yields 0.
    SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 0);
    const INT_PTR handled = proc(dialog, message, wParam, lParam);
    // Removed after the procedure has run, so that it can still use the record, for instance
    // through MapDialogRect, while handling its last message.
    if (message == WM_NCDESTROY) RemoveRecord(dialog);
    if (message == WM_INITDIALOG) return handled;
    if (handled != 0) return GetWindowLongPtrA(dialog, DWLP_MSGRESULT);
  } else if (message == WM_NCDESTROY) {
    // A dialog destroyed before its procedure was installed, as when a control fails, still has to
    // give up its record here.
    RemoveRecord(dialog);
  }
  switch (message) {
    case WM_CLOSE:
      SendMessageA(dialog, WM_COMMAND, IDCANCEL,
                   reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
      return 0;
    default:
      return DefWindowProcA(dialog, message, wParam, lParam);
  }
}

HWND CreateDialogWindow(HINSTANCE instance, const QvDialogTemplate& dialog_template, HWND owner,
                        DLGPROC proc, LPARAM param, bool modal) {
  EnsureSystemClasses();
  DialogRecord record;
  record.modal = modal;
  record.template_name = NameOf(dialog_template);
  if (dialog_template.fontName != nullptr && dialog_template.pointSize != 0) {
    record.font_name = dialog_template.fontName;
    record.point_size = dialog_template.pointSize;
    // Adding 4 before dividing by 8 rounds to the nearest pixel: 9 points give 58 / 8 = 7 across
    // and 121 / 8 = 15 down.
    record.base_x = (dialog_template.pointSize * 6 + 4) / 8;
    record.base_y = (dialog_template.pointSize * 13 + 4) / 8;
  }
  const int bx = record.base_x;
  const int by = record.base_y;
  // Held back so that the dialog does not appear while its controls are still being made.
  const DWORD style = dialog_template.style & ~WS_VISIBLE;
  const HWND dialog =
      CreateWindowExA(dialog_template.exStyle, kDialogClassName, dialog_template.caption, style,
                      ToPixelsX(dialog_template.x, bx), ToPixelsY(dialog_template.y, by),
                      ToPixelsX(dialog_template.cx, bx), ToPixelsY(dialog_template.cy, by), owner,
                      nullptr, instance, nullptr);
  if (dialog == nullptr) return nullptr;
  // The record must be there before WM_INITDIALOG goes out, since the procedure may call EndDialog
  // or MapDialogRect from it.
  AddRecord(dialog, record);

  for (UINT i = 0; i < dialog_template.controlCount; ++i) {
    const QvDialogControl& control = dialog_template.controls[i];
    const HWND made = CreateWindowExA(
        control.exStyle, control.className, control.text, control.style | WS_CHILD,
        ToPixelsX(control.x, bx), ToPixelsY(control.y, by), ToPixelsX(control.cx, bx),
        ToPixelsY(control.cy, by), dialog,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), instance, nullptr);
    if (made == nullptr) {
      // Kept across DestroyWindow, which may set an error of its own, so the caller learns why the
      // control failed.
      const DWORD error = GetLastError();
      DestroyWindow(dialog);
      SetLastError(error);
      return nullptr;
    }
  }
  // The procedure comes in only now: it never hears of a dialog that could not be made.
  SetWindowLongPtrA(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  const HWND first = FirstTabStop(dialog);
  const INT_PTR focus = SendMessageA(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  // The procedure may have destroyed the dialog during WM_INITDIALOG; the handle must not be used
  // or handed out then.
  if (!IsWindow(dialog)) return nullptr;
  // Checked again because the procedure may have disabled or destroyed the control since
  // FirstTabStop chose it.
  if (focus != 0 && first != nullptr && IsWindowEnabled(first)) SetFocus(first);
  return dialog;
}

}  // namespace qv::user

using namespace qv::user;

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) noexcept {
  return Guarded(FALSE, [&]() -> BOOL {
    if (MarkEnded(dialog, result)) return TRUE;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  });
}

BOOL WINAPI MapDialogRect(HWND dialog, LPRECT rect) noexcept {
  return Guarded(FALSE, [&]() -> BOOL {
    const auto record = DialogOf(dialog);
    if (!record || rect == nullptr) {
      // An unknown dialog is reported first, even when the rectangle is null too.
      SetLastError(record ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    rect->left = ToPixelsX(rect->left, record->base_x);
    rect->right = ToPixelsX(rect->right, record->base_x);
    rect->top = ToPixelsY(rect->top, record->base_y);
    rect->bottom = ToPixelsY(rect->bottom, record->base_y);
    return TRUE;
  });
}
