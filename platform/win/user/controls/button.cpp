/*
 * Keeps the check state of buttons in their window table entries and turns clicks into
 * notifications. ButtonProc answers the BM_ messages and leaves the rest to DefControlProc. Both a
 * click and BM_SETCHECK change the state through SetCheck, which also records it. A click notifies
 * the parent last, so a handler that asks for the state gets the new one.
 */
#include "controls/button.h"

#include <string>
#include <vector>

#include "controls/control_common.h"
#include "win/dialogs.h"
#include "window/window_event.h"
#include "window/window_table.h"

namespace qv::user {

namespace {

void SetCheck(HWND button, UINT check) {
  bool changed = false;
  UpdateLocalWindow(button, [&](LocalWindow& w) {
    changed = w.check != check;
    w.check = check;
  });
  // Checking a button that is already checked adds nothing to the transcript.
  if (changed) RecordWindowEvent("control", button, {{"check", std::to_string(check), false}});
}

bool HasGroupStyle(HWND window) {
  const auto local = GetLocalWindow(window);
  return local && (local->style & WS_GROUP) != 0;
}

// The siblings in the radio group of `button`, itself included.
std::vector<HWND> GroupOf(HWND button) {
  const auto local = GetLocalWindow(button);
  if (!local || local->parent == nullptr) return {button};
  const std::vector<HWND> siblings = ChildWindows(local->parent);
  std::size_t at = 0;
  while (at < siblings.size() && siblings[at] != button) ++at;
  // With siblings A, B, C, D and WS_GROUP on A and C, a click on B has at = 1; first walks back to
  // 0 and last stops at 2, giving A and B.
  std::size_t first = at;
  while (first > 0 && !HasGroupStyle(siblings[first])) --first;
  std::size_t last = at + 1;
  while (last < siblings.size() && !HasGroupStyle(siblings[last])) ++last;
  return {siblings.begin() + static_cast<std::ptrdiff_t>(first),
          siblings.begin() + static_cast<std::ptrdiff_t>(last)};
}

void Click(HWND button) {
  const auto local = GetLocalWindow(button);
  if (!local || (local->style & WS_DISABLED) != 0) return;
  switch (local->style & BS_TYPEMASK) {
    case BS_GROUPBOX:
      return;
    case BS_AUTOCHECKBOX:
      SetCheck(button, local->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
      break;
    case BS_AUTO3STATE:
      // Goes from unchecked (0) to checked (1) to indeterminate (2) and back to 0.
      SetCheck(button, (local->check + 1) % 3);
      break;
    case BS_AUTORADIOBUTTON:
      // The others are cleared first, so two are not checked at once. The type test passes over
      // other controls that sit in the same group.
      for (HWND sibling : GroupOf(button)) {
        if (sibling != button && ButtonType(sibling) == BS_AUTORADIOBUTTON)
          SetCheck(sibling, BST_UNCHECKED);
      }
      SetCheck(button, BST_CHECKED);
      break;
    default:
      // Push buttons and the types that are not automatic keep their state; for the latter the
      // parent sets the check itself when notified.
      break;
  }
  NotifyParent(button, BN_CLICKED);
}

}  // namespace

UINT ButtonType(HWND button) {
  const auto local = GetLocalWindow(button);
  // The low style bits mean other things in other classes, so those get ~0u, which equals no BS_
  // type.
  if (!local || !EqualsIgnoringCase(local->window_class.name, "BUTTON")) return ~0u;
  return local->style & BS_TYPEMASK;
}

LRESULT CALLBACK ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case BM_GETCHECK: {
      const auto local = GetLocalWindow(button);
      return local ? static_cast<LRESULT>(local->check) : 0;
    }
    case BM_SETCHECK: {
      const UINT type = ButtonType(button);
      const UINT check = static_cast<UINT>(wParam);
      // Two-state buttons know only checked and unchecked; push buttons and group boxes none.
      if (type == BS_3STATE || type == BS_AUTO3STATE) {
        // A value above 2, such as 7, leaves the state as it was.
        if (check <= BST_INDETERMINATE) SetCheck(button, check);
      } else if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON && type != BS_GROUPBOX) {
        SetCheck(button, check == BST_UNCHECKED ? BST_UNCHECKED : BST_CHECKED);
      }
      return 0;
    }
    case BM_CLICK:
      Click(button);
      return 0;
    default:
      return DefControlProc(button, message, wParam, lParam);
  }
}

}  // namespace qv::user
