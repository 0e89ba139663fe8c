// Menus: the table of menu objects and the functions on their items.  Every function takes the
// table's lock for its whole work and sends no message, so the menus of all threads stay whole.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "win/kernel.h"
#include "win/user.h"
#include "window/guarded.h"

namespace {

struct MenuItem {
  UINT flags = 0;   // MF_ bits of the item (state and kind)
  UINT_PTR id = 0;  // command id, or a popup's submenu handle
  std::string text;
};

// A submenu is an entry of its own here, and the popup item that shows it holds just its handle.
// An item can therefore outlive the menu it names, and lookups have to cope with a handle that is
// no longer in the map.
struct Menus {
  std::mutex mutex;
  std::map<HMENU, std::vector<MenuItem>> menus;
  // Handles count up and are not given out again: the first menu is 0x60000, the next 0x60002. A
  // handle kept after its menu is destroyed therefore finds nothing rather than a newer menu.
  std::uintptr_t next = 0x60000;
};

Menus& TheMenus() {
  static auto* menus = new Menus;  // menus may be destroyed while the process exits
  return *menus;
}

constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED;
// Serves both as the failure value of the functions returning UINT and as the position past any
// end that AppendMenuA passes to Insert.
constexpr UINT kNoItem = static_cast<UINT>(-1);

HMENU NewMenu() {
  auto& menus = TheMenus();
  std::lock_guard lock(menus.mutex);
  const auto handle = reinterpret_cast<HMENU>(menus.next);
  menus.next += 2;
  // Indexing the map creates the empty item list, and that entry is what makes the handle valid.
  menus.menus[handle];
  return handle;
}

HMENU SubmenuOf(const MenuItem& item) {
  return (item.flags & MF_POPUP) != 0 ? reinterpret_cast<HMENU>(item.id) : nullptr;
}

// Where an item is: its menu's list and its index there.
struct Place {
  std::vector<MenuItem>* items = nullptr;
  std::size_t index = 0;
};

// Finds by position in `menu`, or by command id depth first through the submenus.
bool Locate(Menus& menus, HMENU menu, UINT item, UINT flags, Place* place, int depth = 0) {
  const auto found = menus.menus.find(menu);
  // Insert accepts any existing menu as a popup, even one that contains the target, so menus can
  // form a ring. The depth limit ends the recursion there.
  if (found == menus.menus.end() || depth > 64) return false;
  std::vector<MenuItem>& items = found->second;
  // A position counts in the given menu alone and never reaches into a submenu. MF_BYCOMMAND is
  // zero, so flags without MF_BYPOSITION select the search by id.
  if ((flags & MF_BYPOSITION) != 0) {
    if (item >= items.size()) return false;
    *place = {&items, item};
    return true;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Separators are stored with id 0 and are passed over, or a search for command 0 would stop at
    // one. A popup is compared before its submenu is entered, so its own handle finds the popup
    // item.
    if ((items[i].flags & MF_SEPARATOR) == 0 && items[i].id == item) {
      *place = {&items, i};
      return true;
    }
    if (const HMENU submenu = SubmenuOf(items[i])) {
      if (Locate(menus, submenu, item, flags, place, depth + 1)) return true;
    }
  }
  return false;
}

// The caller must hold the table's lock, which is not recursive, so the recursion comes here and
// not through DestroyMenu.
void DestroyLocked(Menus& menus, HMENU menu) {
  const auto found = menus.menus.find(menu);
  if (found == menus.menus.end()) return;
  const std::vector<MenuItem> items = std::move(found->second);
  // The entry goes before the submenus are visited. If one of them leads back to this menu, the
  // lookup fails and the recursion ends. The items were moved out first because erasing destroys
  // the list.
  menus.menus.erase(found);
  for (const MenuItem& item : items) {
    if (const HMENU submenu = SubmenuOf(item)) DestroyLocked(menus, submenu);
  }
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL Insert(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR text) {
  auto& menus = TheMenus();
  std::lock_guard lock(menus.mutex);
  const auto found = menus.menus.find(menu);
  if (found == menus.menus.end()) return Fail(ERROR_INVALID_MENU_HANDLE);
  MenuItem item;
  // MF_BYPOSITION and other bits that only steer the call are dropped, so GetMenuState later
  // answers nothing but state and kind.
  item.flags = flags & (kStateBits | MF_POPUP | MF_SEPARATOR);
  item.id = (flags & MF_SEPARATOR) != 0 ? 0 : id;
  if ((flags & MF_SEPARATOR) == 0 && text != nullptr) item.text = text;
  // A popup's id must name a menu that exists now. The check comes before any list is touched, so
  // a refused call leaves the menus as they were.
  if ((flags & MF_POPUP) != 0 && menus.menus.count(reinterpret_cast<HMENU>(id)) == 0) {
    return Fail(ERROR_INVALID_MENU_HANDLE);
  }
  Place place;
  if ((flags & MF_BYPOSITION) != 0) {
    std::vector<MenuItem>& items = found->second;
    // A position past the end is cut to the size: 99 in a menu of 7 items becomes 7, which
    // appends.
    const std::size_t at = std::min<std::size_t>(position, items.size());
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    return TRUE;
  }
  if (!Locate(menus, menu, position, MF_BYCOMMAND, &place)) return Fail(ERROR_MENU_ITEM_NOT_FOUND);
  // The command may have been found in a submenu, so the new item goes into the list that Locate
  // reports, not necessarily that of `menu`.
  place.items->insert(place.items->begin() + static_cast<std::ptrdiff_t>(place.index),
                      std::move(item));
  return TRUE;
}

BOOL Remove(HMENU menu, UINT position, UINT flags, bool destroy) {
  auto& menus = TheMenus();
  std::lock_guard lock(menus.mutex);
  Place place;
  if (!Locate(menus, menu, position, flags, &place)) return Fail(ERROR_MENU_ITEM_NOT_FOUND);
  // The item is copied because erasing it from the list would leave a reference dangling, and its
  // submenu handle is still needed below.
  const MenuItem item = (*place.items)[place.index];
  place.items->erase(place.items->begin() + static_cast<std::ptrdiff_t>(place.index));
  // Without `destroy` the submenu stays in the table, and the caller must insert it again or
  // destroy it.
  if (destroy) {
    if (const HMENU submenu = SubmenuOf(item)) DestroyLocked(menus, submenu);
  }
  return TRUE;
}

}  // namespace

using qv::user::Guarded;

HMENU WINAPI CreateMenu(void) noexcept {
  return Guarded<HMENU>(nullptr, [] { return NewMenu(); });
}

HMENU WINAPI CreatePopupMenu(void) noexcept {
  return Guarded<HMENU>(nullptr, [] { return NewMenu(); });
}

BOOL WINAPI DestroyMenu(HMENU menu) noexcept {
  return Guarded(FALSE, [&]() -> BOOL {
    auto& menus = TheMenus();
    std::lock_guard lock(menus.mutex);
    // DestroyLocked passes over unknown handles silently, so the error for the caller's own handle
    // has to be raised here.
    if (menus.menus.count(menu) == 0) return Fail(ERROR_INVALID_MENU_HANDLE);
    DestroyLocked(menus, menu);
    return TRUE;
  });
}

BOOL WINAPI InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR item,
                        LPCSTR text) noexcept {
  return Guarded(FALSE, [&] { return Insert(menu, position, flags, item, text); });
}

BOOL WINAPI AppendMenuA(HMENU menu, UINT flags, UINT_PTR item, LPCSTR text) noexcept {
  return Guarded(FALSE, [&] { return Insert(menu, kNoItem, flags | MF_BYPOSITION, item, text); });
}

BOOL WINAPI DeleteMenu(HMENU menu, UINT position, UINT flags) noexcept {
  return Guarded(FALSE, [&] { return Remove(menu, position, flags, true); });
}

BOOL WINAPI RemoveMenu(HMENU menu, UINT position, UINT flags) noexcept {
  return Guarded(FALSE, [&] { return Remove(menu, position, flags, false); });
}

int WINAPI GetMenuItemCount(HMENU menu) noexcept {
  return Guarded(-1, [&]() -> int {
    auto& menus = TheMenus();
    std::lock_guard lock(menus.mutex);
    const auto found = menus.menus.find(menu);
    if (found == menus.menus.end()) {
      SetLastError(ERROR_INVALID_MENU_HANDLE);
      return -1;
    }
    return static_cast<int>(found->second.size());
  });
}

UINT WINAPI GetMenuItemID(HMENU menu, int position) noexcept {
  return Guarded(kNoItem, [&]() -> UINT {
    auto& menus = TheMenus();
    std::lock_guard lock(menus.mutex);
    Place place;
    // A negative position is turned away before the cast, which would make it a huge unsigned
    // number.
    if (position < 0 || !Locate(menus, menu, static_cast<UINT>(position), MF_BYPOSITION, &place))
      return kNoItem;
    const MenuItem& item = (*place.items)[place.index];
    return (item.flags & MF_POPUP) != 0 ? kNoItem : static_cast<UINT>(item.id);
  });
}

int WINAPI GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int capacity, UINT flags) noexcept {
  return Guarded(0, [&]() -> int {
    auto& menus = TheMenus();
    std::lock_guard lock(menus.mutex);
    Place place;
    if (!Locate(menus, menu, item, flags, &place)) {
      if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
      return 0;
    }
    const std::string& text = (*place.items)[place.index].text;
    // A null buffer asks for the full length in bytes, without the terminator.
    if (buffer == nullptr) return static_cast<int>(text.size());
    if (capacity <= 0) return 0;
    std::size_t length = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
    // When the text is cut, the end moves back until the first byte left out starts a character.
    // The bytes 61 C3 A9 with capacity 3 give length 2; byte 2 is A9, a continuation, so the
    // length becomes 1 and only 61 is copied.
    while (length > 0 && length < text.size() &&
           (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
      --length;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
  });
}

// Answers the item's earlier grayed and disabled bits, so 0 means it was enabled, while kNoItem
// means it was not found.
UINT WINAPI EnableMenuItem(HMENU menu, UINT item, UINT enable) noexcept {
  return Guarded(kNoItem, [&]() -> UINT {
    auto& menus = TheMenus();
    std::lock_guard lock(menus.mutex);
    Place place;
    if (!Locate(menus, menu, item, enable & MF_BYPOSITION, &place)) return kNoItem;
    MenuItem& target = (*place.items)[place.index];
    const UINT before = target.flags & (MF_GRAYED | MF_DISABLED);
    // MF_ENABLED is zero, so passing it clears both bits. The check mark and the kind of the item
    // are kept.
    target.flags =
        (target.flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return before;
  });
}

UINT WINAPI GetMenuState(HMENU menu, UINT item, UINT flags) noexcept {
  return Guarded(kNoItem, [&]() -> UINT {
    auto& menus = TheMenus();
    std::lock_guard lock(menus.mutex);
    Place place;
    if (!Locate(menus, menu, item, flags, &place)) return kNoItem;
    return (*place.items)[place.index].flags;
  });
}

// A null answer covers a bad position and an item that is no popup alike, and sets no last error.
HMENU WINAPI GetSubMenu(HMENU menu, int position) noexcept {
  return Guarded<HMENU>(nullptr, [&]() -> HMENU {
    auto& menus = TheMenus();
    std::lock_guard lock(menus.mutex);
    Place place;
    if (position < 0 || !Locate(menus, menu, static_cast<UINT>(position), MF_BYPOSITION, &place))
      return nullptr;
    return SubmenuOf((*place.items)[place.index]);
  });
}
