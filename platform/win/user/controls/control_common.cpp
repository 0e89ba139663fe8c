/*
 * Shared handling for control classes: DefControlProc keeps new text through SetControlText and
 * leaves other messages to DefWindowProcA, while NotifyParent reports to the parent by WM_COMMAND.
 */
#include "controls/control_common.h"

#include <string>

#include "window/window_event.h"
#include "window/window_table.h"

namespace qv::user {

int ControlId(HWND control) {
  // Only a WS_CHILD window has an id in its menu field.
  const auto local = GetLocalWindow(control);
  return local && (local->style & WS_CHILD) != 0
             ? static_cast<int>(reinterpret_cast<INT_PTR>(local->menu))
             : 0;
}

void NotifyParent(HWND control, UINT code) {
  const auto local = GetLocalWindow(control);
  if (!local || local->parent == nullptr) return;
  const auto id = static_cast<WPARAM>(static_cast<WORD>(ControlId(control)));
  // The id is the low word and the code the high one: id 1003 with code 2 gives 0x000203EB.
  SendMessageA(local->parent, WM_COMMAND, id | (static_cast<WPARAM>(static_cast<WORD>(code)) << 16),
               reinterpret_cast<LPARAM>(control));
}

LRESULT SetControlText(HWND control, LPARAM text) {
  const std::string value = text != 0 ? reinterpret_cast<LPCSTR>(text) : "";
  bool changed = false;
  const bool found = UpdateLocalWindow(control, [&](LocalWindow& w) {
    changed = w.title != value;
    w.title = value;
  });
  if (changed) RecordWindowEvent("control", control, {{"text", value, true}});
  // TRUE means that the control was found, even if its text was already the same.
  return found ? TRUE : FALSE;
}

LRESULT DefControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETTEXT) return SetControlText(control, lParam);
  return DefWindowProcA(control, message, wParam, lParam);
}

}  // namespace qv::user
