#include "extension/shell/folder_location.h"

#include <vector>

#include <mapi/mapi_holders.h>

namespace {

// The walk up gives up past this many folders: deeper trees do not occur in a message store, and
// a store whose parent links form a loop must not hold the client.
constexpr int kMostFolderLevels = 256;

HRESULT ReadText(LPMAPIPROP object, ULONG tag, std::string& text) {
  LPSPropValue value = nullptr;
  if (HRESULT hr = HrGetOneProp(object, tag, &value); FAILED(hr)) return hr;
  MapiBuffer<SPropValue> held(value);
  text = value->Value.lpszA;
  return S_OK;
}

HRESULT ReadBinary(LPMAPIPROP object, ULONG tag, std::vector<BYTE>& bytes) {
  LPSPropValue value = nullptr;
  if (HRESULT hr = HrGetOneProp(object, tag, &value); FAILED(hr)) return hr;
  MapiBuffer<SPropValue> held(value);
  bytes.assign(value->Value.bin.lpb, value->Value.bin.lpb + value->Value.bin.cb);
  return S_OK;
}

// Whether two entry identifiers name the same object of the store.
HRESULT SameEntry(LPMDB store, std::vector<BYTE>& a, std::vector<BYTE>& b, bool& same) {
  ULONG result = FALSE;
  HRESULT hr = store->CompareEntryIDs(
      static_cast<ULONG>(a.size()), reinterpret_cast<LPENTRYID>(a.data()),
      static_cast<ULONG>(b.size()), reinterpret_cast<LPENTRYID>(b.data()), 0, &result);
  same = SUCCEEDED(hr) && result;
  return hr;
}

}  // namespace

HRESULT FolderTableLocation(LPMAPISESSION session, LPMAPIFOLDER folder, std::string& location) {
  std::vector<BYTE> storeId;
  if (HRESULT hr = ReadBinary(folder, PR_STORE_ENTRYID, storeId); FAILED(hr)) return hr;
  MapiPtr<IMsgStore> store;
  if (HRESULT hr = session->OpenMsgStore(0, static_cast<ULONG>(storeId.size()),
                                         reinterpret_cast<LPENTRYID>(storeId.data()), nullptr,
                                         MAPI_BEST_ACCESS, store.put());
      FAILED(hr))
    return hr;
  std::string storeName;
  std::string path;
  std::vector<BYTE> top;
  if (HRESULT hr = ReadText(store.get(), PR_DISPLAY_NAME_A, storeName); FAILED(hr)) return hr;
  if (HRESULT hr = ReadText(folder, PR_DISPLAY_NAME_A, path); FAILED(hr)) return hr;
  if (HRESULT hr = ReadBinary(store.get(), PR_IPM_SUBTREE_ENTRYID, top); FAILED(hr)) return hr;

  MapiPtr<IMAPIFolder> held;  // the current folder once it is a parent the walk opened
  LPMAPIFOLDER current = folder;
  for (int level = 0;; ++level) {
    if (level == kMostFolderLevels) return MAPI_E_NOT_FOUND;
    std::vector<BYTE> own;
    std::vector<BYTE> parent;
    if (HRESULT hr = ReadBinary(current, PR_ENTRYID, own); FAILED(hr)) return hr;
    if (HRESULT hr = ReadBinary(current, PR_PARENT_ENTRYID, parent); FAILED(hr)) return hr;
    bool atTop = false;
    if (level == 0) {
      // The top of the message tree itself stands for the whole store.
      if (HRESULT hr = SameEntry(store.get(), own, top, atTop); FAILED(hr)) return hr;
      if (atTop) {
        location = storeName;
        return S_OK;
      }
    }
    if (HRESULT hr = SameEntry(store.get(), parent, top, atTop); FAILED(hr)) return hr;
    if (atTop) break;
    // A folder that is its own parent is the root of the store, outside the message tree.
    bool isRoot = false;
    if (HRESULT hr = SameEntry(store.get(), parent, own, isRoot); FAILED(hr)) return hr;
    if (isRoot) return MAPI_E_NOT_FOUND;
    ULONG type = 0;
    MapiPtr<IMAPIFolder> next;
    if (HRESULT hr = store->OpenEntry(static_cast<ULONG>(parent.size()),
                                      reinterpret_cast<LPENTRYID>(parent.data()), nullptr,
                                      MAPI_BEST_ACCESS, &type, next.put_as<IUnknown>());
        FAILED(hr))
      return hr;
    std::string name;
    if (HRESULT hr = ReadText(next.get(), PR_DISPLAY_NAME_A, name); FAILED(hr)) return hr;
    path = name + "@" + path;
    held = std::move(next);
    current = held.get();
  }
  location = storeName + "@" + path;
  return S_OK;
}
