/*
 * Hands each message to DefControlProc unchanged, so a static control adds no behaviour of its
 * own.
 */
#include "controls/static_control.h"

#include "controls/control_common.h"

namespace qv::user {

LRESULT CALLBACK StaticProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefControlProc(control, message, wParam, lParam);
}

}  // namespace qv::user
