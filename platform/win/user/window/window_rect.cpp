/*
 * Turns a start and a size into edges, adding in 64 bits so that an end past INT_MAX can be cut
 * there instead of overflowing.
 */
#include "window/window_rect.h"

#include <climits>

namespace qv::user {

RECT CreationRect(int x, int y, int width, int height) {
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) width = height = 0;
  const auto end = [](int start, int extent) {
    const long long sum = static_cast<long long>(start) + (extent > 0 ? extent : 0);
    return static_cast<LONG>(sum > INT_MAX ? INT_MAX : sum);
  };
  return {x, y, end(x, width), end(y, height)};
}

}  // namespace qv::user
