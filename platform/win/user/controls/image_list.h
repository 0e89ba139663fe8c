// Image lists: numbered images of one size, made by ImageList_Create and owned by the program
// until ImageList_Destroy (a tree view only borrows the list it is given).  Images are kept as
// 32-bit pixels, so that a backend can show them.
#pragma once

#include <optional>
#include <vector>

#include "win/commctrl.h"

namespace qv::user {

struct ImageListState {
  int cx = 0;
  int cy = 0;
  std::vector<std::vector<DWORD>> images;  // each cx * cy pixels, 0x00RRGGBB, rows top to bottom
};

// A copy of a live list's state, or std::nullopt.
std::optional<ImageListState> ImageListOf(HIMAGELIST list);

}  // namespace qv::user
