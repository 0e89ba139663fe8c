/*
 * Keeps the images and buttons of the toolbars in one process-wide map from window handle to
 * Toolbar, guarded by a mutex, and answers the TB_ messages from it. Images are cut out of their
 * bitmap before the lock is taken, appended under it and recorded after it is released; buttons
 * are likewise recorded outside the lock. An entry appears with the first message that needs it
 * and goes at WM_NCDESTROY. Other messages go to DefControlProc.
 */
#include "controls/toolbar.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "controls/control_common.h"
#include "win/resources.h"
#include "window/window_event.h"

namespace qv::user {

namespace {

// Both lists only grow while the window lives, so the index of an image or a button stays valid
// once given out.
struct Toolbar {
  std::vector<ToolbarImage> images;
  std::vector<TBBUTTON> buttons;
};

struct Toolbars {
  std::mutex mutex;
  std::map<HWND, Toolbar> toolbars;
};

Toolbars& TheToolbars() {
  static auto* toolbars = new Toolbars;  // controls may go while the process exits
  return *toolbars;
}

// Cuts `count` images of equal width out of a bitmap; empty when it cannot.
std::vector<ToolbarImage> CutImages(HBITMAP bitmap, int count) {
  BITMAP info{};
  // GetObjectA returns the bytes it filled in, so another size means that this is no bitmap. One
  // narrower than `count` is refused because its images would be 0 pixels wide.
  if (count <= 0 || GetObjectA(bitmap, sizeof info, &info) != static_cast<int>(sizeof info) ||
      info.bmBits == nullptr || info.bmWidth < count) {
    return {};
  }
  // A remainder is left out at the right edge: 25 pixels for 3 images give 8 each and drop the
  // last pixel column.
  const int width = info.bmWidth / count;
  const auto* pixels = static_cast<const DWORD*>(info.bmBits);
  std::vector<ToolbarImage> images;
  for (int n = 0; n < count; ++n) {
    ToolbarImage image{width, info.bmHeight, {}};
    image.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(info.bmHeight));
    for (LONG row = 0; row < info.bmHeight; ++row) {
      // For a strip 24 wide cut in three, image 2 begins in row 1 at 24 + 2 * 8 = 40. Rows are
      // taken to be bmWidth 32-bit values with no gap between them.
      const DWORD* start = pixels +
                           static_cast<std::size_t>(row) * static_cast<std::size_t>(info.bmWidth) +
                           static_cast<std::size_t>(n * width);
      image.pixels.insert(image.pixels.end(), start, start + width);
    }
    images.push_back(std::move(image));
  }
  return images;
}

LRESULT AddBitmap(HWND window, int count, const TBADDBITMAP* source) {
  if (source == nullptr) return -1;
  HBITMAP loaded = nullptr;
  // Without an instance nID is a bitmap handle; with one it is a resource id.
  HBITMAP bitmap = reinterpret_cast<HBITMAP>(source->nID);
  if (source->hInst != nullptr) {
    loaded = LoadBitmapA(source->hInst, MAKEINTRESOURCEA(source->nID));
    bitmap = loaded;
  }
  auto images = CutImages(bitmap, count);
  // Only a bitmap loaded here is deleted; one given by handle stays the caller's. This comes
  // before the failure return so that both ways out release it.
  if (loaded != nullptr) DeleteObject(loaded);
  if (images.empty()) return -1;
  int first = 0;
  {
    auto& toolbars = TheToolbars();
    std::lock_guard lock(toolbars.mutex);
    auto& toolbar = toolbars.toolbars[window];
    // The count before appending is the index of the first new image: with two present, adding
    // three returns 2.
    first = static_cast<int>(toolbar.images.size());
    for (auto& image : images) toolbar.images.push_back(std::move(image));
  }
  RecordWindowEvent(
      "control", window,
      {{"images", std::to_string(count), false}, {"at", std::to_string(first), false}});
  return first;
}

LRESULT AddButtons(HWND window, std::size_t count, const TBBUTTON* buttons) {
  // A null array with a count of 0 passes and adds an empty range.
  if (buttons == nullptr && count > 0) return FALSE;
  {
    auto& toolbars = TheToolbars();
    std::lock_guard lock(toolbars.mutex);
    auto& toolbar = toolbars.toolbars[window];
    toolbar.buttons.insert(toolbar.buttons.end(), buttons, buttons + count);
  }
  for (std::size_t i = 0; i < count; ++i) {
    RecordWindowEvent("control", window,
                      {{"button", std::to_string(buttons[i].idCommand), false},
                       {"image", std::to_string(buttons[i].iBitmap), false}});
  }
  return TRUE;
}

}  // namespace

std::vector<ToolbarImage> ToolbarImagesOf(HWND toolbar) {
  // Copied under the lock, so the result outlives later changes to the toolbar. Looking up with
  // find keeps a window that is no toolbar from gaining an entry.
  auto& toolbars = TheToolbars();
  std::lock_guard lock(toolbars.mutex);
  const auto found = toolbars.toolbars.find(toolbar);
  return found != toolbars.toolbars.end() ? found->second.images : std::vector<ToolbarImage>{};
}

LRESULT CALLBACK ToolbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case TB_ADDBITMAP:
      return AddBitmap(window, static_cast<int>(wParam),
                       reinterpret_cast<const TBADDBITMAP*>(lParam));
    case TB_ADDBUTTONSA:
      return AddButtons(window, static_cast<std::size_t>(wParam),
                        reinterpret_cast<const TBBUTTON*>(lParam));
    case TB_BUTTONCOUNT:
    case TB_GETBUTTON:
    case TB_ENABLEBUTTON:
    case TB_ISBUTTONENABLED: {
      auto& toolbars = TheToolbars();
      // Held for the whole case, because `buttons` refers into the shared map.
      std::lock_guard lock(toolbars.mutex);
      auto& buttons = toolbars.toolbars[window].buttons;
      if (message == TB_BUTTONCOUNT) return static_cast<LRESULT>(buttons.size());
      if (message == TB_GETBUTTON) {
        // Here wParam is a position. It is unsigned, so a negative index arrives as a huge one and
        // is refused too.
        if (wParam >= buttons.size() || lParam == 0) return FALSE;
        *reinterpret_cast<TBBUTTON*>(lParam) = buttons[wParam];
        return TRUE;
      }
      // By command id.
      for (TBBUTTON& button : buttons) {
        // If several buttons share an id, the first one answers.
        if (button.idCommand != static_cast<int>(wParam)) continue;
        if (message == TB_ISBUTTONENABLED)
          return (button.fsState & TBSTATE_ENABLED) != 0 ? TRUE : FALSE;
        // Changes the enabled bit alone and keeps the other state bits.
        button.fsState = static_cast<BYTE>(LOWORD(lParam) != 0 ? button.fsState | TBSTATE_ENABLED
                                                               : button.fsState & ~TBSTATE_ENABLED);
        return TRUE;
      }
      // An unknown id therefore reads as not enabled.
      return FALSE;
    }
    case WM_NCDESTROY: {
      auto& toolbars = TheToolbars();
      std::lock_guard lock(toolbars.mutex);
      // Handle values can be used again; an entry left behind would give its images and buttons to
      // a later window.
      toolbars.toolbars.erase(window);
      return 0;
    }
    default:
      return DefControlProc(window, message, wParam, lParam);
  }
}

}  // namespace qv::user
