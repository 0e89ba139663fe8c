/*
 * Runs the edit control's procedure and the path that a user's typing takes into it. TypeIntoEdit
 * cuts the text and sends it as WM_SETTEXT, so typed text and the program's own meet in EditProc,
 * which stores the text and then notifies the parent. The limit sits in the window's record, and
 * only the typing path applies it.
 */
#include "controls/edit.h"

#include <algorithm>
#include <string>

#include "controls/control_common.h"
#include "win/dialogs.h"
#include "window/window_table.h"

namespace qv::user {

namespace {

constexpr UINT kDefaultLimit = 30000;

UINT LimitOf(const LocalWindow& edit) {
  // A stored 0, which EM_LIMITTEXT with 0 also leaves, stands for the default.
  return edit.text_limit != 0 ? edit.text_limit : kDefaultLimit;
}

}  // namespace

bool TakesTyping(HWND edit) {
  const auto local = GetLocalWindow(edit);
  return local && EqualsIgnoringCase(local->window_class.name, "EDIT") &&
         (local->style & (WS_DISABLED | ES_READONLY)) == 0;
}

bool TypeIntoEdit(HWND edit, std::string_view text) {
  const auto local = GetLocalWindow(edit);
  if (!local || !TakesTyping(edit)) return false;
  std::size_t length = std::min<std::size_t>(text.size(), LimitOf(*local));
  // text[length] is the first byte left out; while it is a continuation byte (10xxxxxx), the cut
  // lies inside a sequence and moves back.
  if (length < text.size()) {
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  // WM_SETTEXT takes a NUL-terminated string, which a string_view need not be.
  const std::string typed(text.substr(0, length));
  SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
  return true;
}

LRESULT CALLBACK EditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT: {
      const LRESULT result = SetControlText(edit, lParam);
      NotifyParent(edit, EN_CHANGE);
      return result;
    }
    case EM_LIMITTEXT:
      UpdateLocalWindow(edit, [&](LocalWindow& w) { w.text_limit = static_cast<UINT>(wParam); });
      return 0;
    case EM_GETLIMITTEXT: {
      const auto local = GetLocalWindow(edit);
      return local ? static_cast<LRESULT>(LimitOf(*local)) : 0;
    }
    case WM_SETFOCUS:
      NotifyParent(edit, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      NotifyParent(edit, EN_KILLFOCUS);
      return 0;
    default:
      return DefControlProc(edit, message, wParam, lParam);
  }
}

}  // namespace qv::user
