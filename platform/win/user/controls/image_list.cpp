/*
 * Keeps the process's image lists in one table behind one mutex, with plain numbers as handles.
 * ImageList_Add cuts a bitmap into copies of its pixels, so the bitmap may be deleted afterwards.
 * ImageListOf hands out a copy of the whole state, so a reader holds no lock while using it.
 */
#include "controls/image_list.h"

#include <map>
#include <mutex>

#include "win/kernel.h"
#include "win/resources.h"
#include "window/guarded.h"

namespace qv::user {

namespace {

struct Lists {
  std::mutex mutex;
  std::map<HIMAGELIST, ImageListState> lists;
  // Only grows, so the handle of a destroyed list is not given out again.
  std::uintptr_t next = 0x40000;  // handles: numbers of their own, never addresses
};

Lists& TheLists() {
  static auto* lists = new Lists;  // lists may be destroyed while the process exits
  return *lists;
}

}  // namespace

std::optional<ImageListState> ImageListOf(HIMAGELIST list) {
  auto& lists = TheLists();
  std::lock_guard lock(lists.mutex);
  const auto it = lists.lists.find(list);
  if (it == lists.lists.end()) return std::nullopt;
  return it->second;
}

}  // namespace qv::user

using namespace qv::user;

HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT, int initial, int) noexcept {
  return Guarded<HIMAGELIST>(nullptr, [&]() -> HIMAGELIST {
    // The upper bound keeps cx * cy at 0x10000000 or less, so the int index arithmetic in
    // ImageList_Add cannot overflow.
    if (cx <= 0 || cy <= 0 || cx > 0x4000 || cy > 0x4000) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto& lists = TheLists();
    std::lock_guard lock(lists.mutex);
    const auto handle = reinterpret_cast<HIMAGELIST>(lists.next);
    lists.next += 2;
    ImageListState state{cx, cy, {}};
    // The initial count only reserves room; the list still starts with no images.
    state.images.reserve(initial > 0 ? static_cast<std::size_t>(initial) : 0);
    lists.lists.emplace(handle, std::move(state));
    return handle;
  });
}

BOOL WINAPI ImageList_Destroy(HIMAGELIST list) noexcept {
  return Guarded(FALSE, [&]() -> BOOL {
    auto& lists = TheLists();
    std::lock_guard lock(lists.mutex);
    return lists.lists.erase(list) != 0 ? TRUE : FALSE;
  });
}

int WINAPI ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP) noexcept {
  return Guarded(-1, [&]() -> int {
    BITMAP bitmap{};
    if (GetObjectA(image, sizeof bitmap, &bitmap) != static_cast<int>(sizeof bitmap) ||
        bitmap.bmBits == nullptr) {
      return -1;
    }
    auto& lists = TheLists();
    std::lock_guard lock(lists.mutex);
    const auto it = lists.lists.find(list);
    if (it == lists.lists.end()) return -1;
    ImageListState& state = it->second;
    if (bitmap.bmHeight != state.cy || bitmap.bmWidth < state.cx) return -1;
    const int first = static_cast<int>(state.images.size());
    const auto* pixels = static_cast<const DWORD*>(bitmap.bmBits);
    // A remainder narrower than cx is dropped: with cx 2, a bitmap 5 wide gives images at 0 and 2,
    // because 4 + 2 is more than 5.
    for (int left = 0; left + state.cx <= bitmap.bmWidth; left += state.cx) {
      std::vector<DWORD> copy(static_cast<std::size_t>(state.cx) *
                              static_cast<std::size_t>(state.cy));
      for (int row = 0; row < state.cy; ++row) {
        for (int column = 0; column < state.cx; ++column) {
          // Rows lie bmWidth pixels apart in the bitmap but cx apart in the copy.
          copy[static_cast<std::size_t>(row * state.cx + column)] =
              pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(bitmap.bmWidth) +
                     static_cast<std::size_t>(left + column)];
        }
      }
      state.images.push_back(std::move(copy));
    }
    return first;
  });
}

int WINAPI ImageList_GetImageCount(HIMAGELIST list) noexcept {
  return Guarded(0, [&]() -> int {
    const auto state = ImageListOf(list);
    return state ? static_cast<int>(state->images.size()) : 0;
  });
}
