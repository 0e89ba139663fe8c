// The rectangle a window is made with, as its model keeps it for a backend to present.
#pragma once

#include "win/user.h"

namespace qv::user {

// CreateWindowExA's position and size as a rectangle in its parent's client area.
// CW_USEDEFAULT leaves the position at 0 and the size empty (a backend takes a size of its own);
// a negative size is empty; an end past the coordinates' range stops at their end.
RECT CreationRect(int x, int y, int width, int height);

}  // namespace qv::user
