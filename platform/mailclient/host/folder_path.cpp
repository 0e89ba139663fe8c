/*
 * Walks from a session to one folder, looking up one display name per step. The first part of the
 * path picks a row of the message stores table, and each later part picks a row of the current
 * folder's hierarchy table. Between steps the entry identifier is carried as raw bytes in a
 * string, and the store opens it. The caller's pointers stay null until the whole path has been
 * opened.
 */
#include "host/folder_path.h"

#include <cstring>
#include <vector>

#include "mapi/mapi_holders.h"

namespace qv::mailclient {
namespace {

std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = path.find('@', start);
    // For the last part `at` is npos, so the count is huge and substr stops at the end of the
    // path. "A@B" gives "A" and "B"; an empty path gives one empty part, so parts[0] always
    // exists.
    parts.push_back(path.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// The entry identifier of the first row of `table` whose display name is `name`.
HRESULT FindByName(LPMAPITABLE table, const std::string& name, std::string* entry_id) {
  SizedSPropTagArray(2, columns) = {2, {PR_DISPLAY_NAME_A, PR_ENTRYID}};
  LPSRowSet rows = nullptr;
  HRESULT hr = HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr,
                              0, &rows);
  if (FAILED(hr)) return hr;
  hr = MAPI_E_NOT_FOUND;
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SPropValue* props = rows->aRow[i].lpProps;
    // A property the row lacks comes back with an error type in its tag, so both tags are checked
    // before either value is read.
    if (props[0].ulPropTag != PR_DISPLAY_NAME_A || props[1].ulPropTag != PR_ENTRYID ||
        name != props[0].Value.lpszA) {
      continue;
    }
    // Copied by count, since the bytes may include zeros, and before FreeProws releases the rows
    // they lie in.
    entry_id->assign(reinterpret_cast<const char*>(props[1].Value.bin.lpb), props[1].Value.bin.cb);
    hr = S_OK;
    break;
  }
  FreeProws(rows);
  return hr;
}

HRESULT OpenFolder(LPMDB store, const std::string& entry_id, LPMAPIFOLDER* folder) {
  ULONG type = 0;
  return store->OpenEntry(static_cast<ULONG>(entry_id.size()),
                          reinterpret_cast<LPENTRYID>(const_cast<char*>(entry_id.data())), nullptr,
                          MAPI_BEST_ACCESS, &type, reinterpret_cast<LPUNKNOWN*>(folder));
}

}  // namespace

HRESULT OpenFolderByPath(LPMAPISESSION session, const std::string& path, LPMAPIFOLDER* folder,
                         LPMDB* store_out) {
  *folder = nullptr;
  if (store_out != nullptr) *store_out = nullptr;
  std::vector<std::string> parts = Split(path);
  MapiPtr<IMAPITable> stores;
  HRESULT hr = session->GetMsgStoresTable(0, stores.put());
  if (FAILED(hr)) return hr;
  std::string id;
  if (hr = FindByName(stores.get(), parts[0], &id); FAILED(hr)) return hr;
  MapiPtr<IMsgStore> store;
  hr = session->OpenMsgStore(0, static_cast<ULONG>(id.size()),
                             reinterpret_cast<LPENTRYID>(id.data()), nullptr,
                             MDB_WRITE | MAPI_BEST_ACCESS, store.put());
  if (FAILED(hr)) return hr;
  LPSPropValue top = nullptr;
  if (hr = HrGetOneProp(store.get(), PR_IPM_SUBTREE_ENTRYID, &top); FAILED(hr)) return hr;
  id.assign(reinterpret_cast<const char*>(top->Value.bin.lpb), top->Value.bin.cb);
  MAPIFreeBuffer(top);
  MapiPtr<IMAPIFolder> current;
  if (hr = OpenFolder(store.get(), id, current.put()); FAILED(hr)) return hr;
  for (size_t i = 1; i < parts.size(); ++i) {
    MapiPtr<IMAPITable> children;
    if (hr = current->GetHierarchyTable(0, children.put()); FAILED(hr)) return hr;
    if (hr = FindByName(children.get(), parts[i], &id); FAILED(hr)) return hr;
    MapiPtr<IMAPIFolder> child;
    if (hr = OpenFolder(store.get(), id, child.put()); FAILED(hr)) return hr;
    // Moves one level down and gives up the reference to the parent.
    current = std::move(child);
  }
  *folder = current.release();
  // The reference passes to the caller here; without `store_out` the holder drops it on return.
  if (store_out != nullptr) *store_out = store.release();
  return S_OK;
}

}  // namespace qv::mailclient
