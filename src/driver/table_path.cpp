/*
 * Walks an "@"-separated path component by component and opens the MAPI object it leads to. The
 * first component picks the branch: the address-book name goes down through containers, while any
 * other text is taken as a message store and goes down through its folders. Both branches continue
 * on the cursor that read the first component, and both fill the result only after every open has
 * succeeded.
 */
#include "driver/table_path.h"

#include <cstring>

#include "mapi/object_helpers.h"

bool NextPathComponent(const char* path, PathCursor& cursor, std::string& component) {
  if (cursor.ended) return false;
  size_t start = 0;
  if (cursor.started) {
    if (path[cursor.position] == '\0') return false;
    // Steps over the separator. In "Store@Inbox" the first call takes 0 to 5, the second starts at
    // 6 and ends at 11, and the third finds the terminator there and returns false.
    start = cursor.position + 1;
  }
  cursor.started = true;
  const char* separator = std::strchr(path + start, '@');
  const size_t end =
      separator != nullptr ? static_cast<size_t>(separator - path) : std::strlen(path);
  cursor.position = end;
  if (end == start) {
    cursor.ended = true;
    return false;
  }
  component.assign(path + start, end - start);
  return true;
}

namespace {

HRESULT ResolveFolderPath(LPMAPISESSION session, const char* path, PathCursor& cursor,
                          const std::string& storeName, LONG silent, ResolvedTable& table) {
  MapiPtr<IMsgStore> store;
  MapiPtr<IMAPIFolder> folder;
  HRESULT hr = OpenStoreByName(session, storeName.c_str(), silent, store, folder);
  if (FAILED(hr)) return hr;
  // A path of one component never enters the loop, so the store's name then serves as the table
  // name.
  std::string last = storeName;
  std::string component;
  while (NextPathComponent(path, cursor, component)) {
    hr = OpenSubfolderByName(store.get(), folder, component.c_str());
    if (FAILED(hr)) return hr;
    last = component;
  }
  table.store = std::move(store);
  table.container.reset(folder.release());
  table.name = std::move(last);
  table.kind = kTableFolder;
  return S_OK;
}

HRESULT ResolveAddressBookPath(LPADRBOOK addressBook, const char* path, PathCursor& cursor,
                               ResolvedTable& table) {
  std::string component;
  if (!NextPathComponent(path, cursor, component)) return S_OK;  // "Address Book" alone
  MapiPtr<IABContainer> container;
  HRESULT hr = OpenRootContainerChild(addressBook, component.c_str(), container);
  if (FAILED(hr)) return hr;
  std::string next;
  while (NextPathComponent(path, cursor, next)) {
    // Entries (distribution lists) are looked up only for the last component.
    PathCursor ahead = cursor;
    std::string after;
    // Asks a copy of the cursor, so the real one stays put. With a trailing "@" the component
    // before it still counts as last, since the lookahead meets an empty one.
    const BOOL last = !NextPathComponent(path, ahead, after);
    hr = OpenChildContainerByName(addressBook, container, next.c_str(), last);
    if (FAILED(hr)) return hr;
    component = std::move(next);
  }
  table.container.reset(container.release());
  table.name = std::move(component);
  table.kind = kTableAddressBook;
  return S_OK;
}

}  // namespace

HRESULT ResolveTablePath(LPMAPISESSION session, LPADRBOOK addressBook, const char* path,
                         LONG silent, ResolvedTable& table) {
  table = ResolvedTable{};
  PathCursor cursor;
  std::string first;
  if (path == nullptr || !NextPathComponent(path, cursor, first)) return S_OK;
  try {
    if (first == kAddressBookComponent)
      return ResolveAddressBookPath(addressBook, path, cursor, table);
    return ResolveFolderPath(session, path, cursor, first, silent, table);
  } catch (const std::bad_alloc&) {
    table = ResolvedTable{};
    return E_OUTOFMEMORY;
  }
}
