/*
 * Keeps a window presented until `ended` answers true, dispatching the thread's queued messages
 * first and turning to the process's backend only when the queue is empty.
 */
#include "qv/present_window.h"

#include <string>

#include "backend/ui_backend.h"
#include "win/user.h"
#include "window/window_table.h"

namespace qv::ui {

bool PresentWindow(HWND window, const std::function<bool()>& ended) {
  const auto local = user::GetLocalWindow(window);
  if (!local) return false;
  const std::string caption = local->title;
  while (!ended()) {
    MSG message;
    if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        // Puts WM_QUIT back in the queue, so that the caller's own message loop sees it and ends
        // too.
        PostQuitMessage(static_cast<int>(message.wParam));
        return true;
      }
      DispatchMessageA(&message);
      continue;
    }
    if (!IsWindow(window)) return true;
    if (!user::Backend().PresentDialog(window, caption, ended)) return false;
  }
  return true;
}

}  // namespace qv::ui
