// GDI objects: the handle set shared by every kind, bitmaps and icons.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "last_error.h"
#include "win/kernel.h"
#include "win/resources.h"

namespace qv::win {
namespace {

struct GdiObjects {
  std::mutex mutex;
  std::set<QvGdiObject*> live;
};

GdiObjects& Objects() {
  static GdiObjects* objects = new GdiObjects;  // never destroyed: objects may go during exit
  return *objects;
}

// A bitmap of the layer: owns its pixels.
struct BitmapObject {
  QvGdiObject base;  // first, so that the object is its base's address
  LONG width;
  LONG height;
  DWORD* pixels;  // width * height values, owned
};

void DestroyBitmap(QvGdiObject* self) {
  auto* bitmap = reinterpret_cast<BitmapObject*>(self);
  delete[] bitmap->pixels;
  delete bitmap;
}

int DescribeBitmap(QvGdiObject* self, int size, LPVOID buffer) {
  auto* bitmap = reinterpret_cast<BitmapObject*>(self);
  if (buffer == nullptr) return sizeof(BITMAP);
  if (size < static_cast<int>(sizeof(BITMAP))) return 0;
  BITMAP* out = static_cast<BITMAP*>(buffer);
  out->bmType = 0;
  out->bmWidth = bitmap->width;
  out->bmHeight = bitmap->height;
  out->bmWidthBytes = bitmap->width * 4;
  out->bmPlanes = 1;
  out->bmBitsPixel = 32;
  out->bmBits = bitmap->pixels;
  return sizeof(BITMAP);
}

// An icon: shared by every LoadIconA of its resource and kept until the process ends, so it has
// no destroy function (DeleteObject leaves it like a stock object).
struct IconObject {
  QvGdiObject base;  // first, so that the object is its base's address
  LONG width;
  LONG height;
  std::vector<DWORD> pixels;  // a copy: the module's table may go before the icon's last use
};

int DescribeIcon(QvGdiObject* self, int size, LPVOID buffer) {
  auto* icon = reinterpret_cast<IconObject*>(self);
  if (buffer == nullptr) return sizeof(BITMAP);
  if (size < static_cast<int>(sizeof(BITMAP))) return 0;
  *static_cast<BITMAP*>(buffer) = {0, icon->width, icon->height,       icon->width * 4,
                                   1, 32,          icon->pixels.data()};
  return sizeof(BITMAP);
}

// The shared icons by module and id (a null module: the system icons).
struct SharedIcons {
  std::mutex mutex;
  std::map<std::pair<HINSTANCE, UINT>, IconObject*> icons;
};

SharedIcons& Icons() {
  static SharedIcons* icons = new SharedIcons;  // never destroyed, like the icons
  return *icons;
}

bool IsSystemIcon(UINT id) { return id >= LOWORD(IDI_APPLICATION) && id <= LOWORD(IDI_WINLOGO); }

}  // namespace
}  // namespace qv::win

extern "C" {

HGDIOBJ WINAPI QvAddGdiObject(QvGdiObject* object) noexcept {
  return qv::win::Guarded<HGDIOBJ>(nullptr, [&]() -> HGDIOBJ {
    using namespace qv::win;
    if (object == nullptr) return Fail(ERROR_INVALID_PARAMETER, static_cast<HGDIOBJ>(nullptr));
    GdiObjects& objects = Objects();
    std::lock_guard lock(objects.mutex);
    objects.live.insert(object);
    return static_cast<HGDIOBJ>(object);
  });
}

QvGdiObject* WINAPI QvGetGdiObject(HGDIOBJ handle, DWORD type) noexcept {
  using namespace qv::win;
  GdiObjects& objects = Objects();
  std::lock_guard lock(objects.mutex);
  auto* object = static_cast<QvGdiObject*>(handle);
  if (!objects.live.count(object) || (type != 0 && object->type != type)) {
    return Fail(ERROR_INVALID_HANDLE, static_cast<QvGdiObject*>(nullptr));
  }
  return object;
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) noexcept {
  using namespace qv::win;
  QvGdiObject* object;
  {
    GdiObjects& objects = Objects();
    std::lock_guard lock(objects.mutex);
    object = static_cast<QvGdiObject*>(ho);
    if (!objects.live.count(object)) return Fail(ERROR_INVALID_HANDLE, FALSE);
    if (object->destroy == nullptr) return TRUE;  // a stock object stays
    objects.live.erase(object);
  }
  object->destroy(object);
  return TRUE;
}

int WINAPI GetObjectA(HGDIOBJ h, int c, LPVOID pv) noexcept {
  using namespace qv::win;
  QvGdiObject* object = QvGetGdiObject(h, 0);
  if (object == nullptr || object->describe == nullptr) return 0;
  return object->describe(object, c, pv);
}

HBITMAP WINAPI QvCreateBitmap(LONG width, LONG height, const DWORD* pixels) noexcept {
  using namespace qv::win;
  if (width <= 0 || height <= 0 || width > 0x8000 || height > 0x8000) {
    return Fail(ERROR_INVALID_PARAMETER, static_cast<HBITMAP>(nullptr));
  }
  size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  auto* bitmap = new (std::nothrow)
      BitmapObject{{OBJ_BITMAP, DestroyBitmap, DescribeBitmap}, width, height, nullptr};
  DWORD* copy = bitmap ? new (std::nothrow) DWORD[count]() : nullptr;
  if (copy == nullptr) {
    delete bitmap;
    return Fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<HBITMAP>(nullptr));
  }
  if (pixels) std::copy(pixels, pixels + count, copy);
  bitmap->pixels = copy;
  HGDIOBJ handle = QvAddGdiObject(&bitmap->base);
  if (handle == nullptr) DestroyBitmap(&bitmap->base);
  return static_cast<HBITMAP>(handle);
}

HBITMAP WINAPI LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName) noexcept {
  const QvBitmapResource* resource = QvFindBitmapResource(hInstance, lpBitmapName);
  if (resource == nullptr) return nullptr;
  return QvCreateBitmap(resource->width, resource->height, resource->pixels);
}

HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) noexcept {
  return qv::win::Guarded<HICON>(nullptr, [&]() -> HICON {
    using namespace qv::win;
    LONG width = 32;  // the system icons: blank images of the standard size
    LONG height = 32;
    const DWORD* pixels = nullptr;
    if (hInstance == nullptr) {
      if (!IS_INTRESOURCE(lpIconName) || !IsSystemIcon(LOWORD(lpIconName))) {
        return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, static_cast<HICON>(nullptr));
      }
    } else {
      const QvBitmapResource* resource = QvFindIconResource(hInstance, lpIconName);
      if (resource == nullptr) return nullptr;
      width = resource->width;
      height = resource->height;
      pixels = resource->pixels;
    }
    SharedIcons& icons = Icons();
    std::lock_guard lock(icons.mutex);
    IconObject*& icon = icons.icons[{hInstance, LOWORD(lpIconName)}];
    if (icon == nullptr) {
      const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
      auto made = std::make_unique<IconObject>(
          IconObject{{OBJ_ICON, nullptr, DescribeIcon}, width, height, std::vector<DWORD>(count)});
      if (pixels != nullptr) std::copy(pixels, pixels + count, made->pixels.begin());
      if (QvAddGdiObject(&made->base) == nullptr) return nullptr;
      icon = made.release();
    }
    return reinterpret_cast<HICON>(&icon->base);
  });
}

BOOL WINAPI DestroyIcon(HICON hIcon) noexcept {
  return QvGetGdiObject(static_cast<HGDIOBJ>(hIcon), OBJ_ICON) != nullptr ? TRUE : FALSE;
}

}  // extern "C"
