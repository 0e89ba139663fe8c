/*
 * Turns a path of display names into an open store and folder. The path is split at "@"; the first
 * name is looked up in the session's stores table, and OpenStoreRoot opens that store and the top
 * of its folder tree. Each further name is then looked up in the hierarchy table of the folder
 * reached so far. Names are compared exactly, and ReadRows supplies the rows for both kinds of
 * table.
 */
#include "table_paths.h"

#include <cstring>

#include "mapi/mapi_holders.h"

namespace qv::qvstore {
namespace {

struct Row {
  std::string entryId;
  std::string name;
};

// Reads every row of a table with the columns (PR_ENTRYID, PR_DISPLAY_NAME_A).
HRESULT ReadRows(IMAPITable* table, std::vector<Row>* out) {
  SizedSPropTagArray(2, columns) = {2, {PR_ENTRYID, PR_DISPLAY_NAME_A}};
  LPSRowSet rows = nullptr;
  const HRESULT hr = HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr,
                                    nullptr, 0, &rows);
  if (FAILED(hr)) return hr;
  for (ULONG r = 0; r < rows->cRows; ++r) {
    const SPropValue* v = rows->aRow[r].lpProps;
    // A column without a value comes back with an error tag in its place, so such a row is skipped
    // rather than its value read as a pointer.
    if (v[0].ulPropTag != PR_ENTRYID || v[1].ulPropTag != PR_DISPLAY_NAME_A) continue;
    Row row;
    // Copied byte for byte, since FreeProws frees the memory behind the row.
    row.entryId.assign(reinterpret_cast<const char*>(v[0].Value.bin.lpb), v[0].Value.bin.cb);
    row.name = v[1].Value.lpszA;
    out->push_back(std::move(row));
  }
  FreeProws(rows);
  return S_OK;
}

// Points into `entryId`, which must outlive the call that uses the result.
LPENTRYID Id(const std::string& entryId) {
  return reinterpret_cast<LPENTRYID>(const_cast<char*>(entryId.data()));
}

HRESULT OpenStoreRoot(IMAPISession* session, const Row& row, IMsgStore** store,
                      IMAPIFolder** root) {
  MapiPtr<IMsgStore> opened;
  HRESULT hr =
      session->OpenMsgStore(0, static_cast<ULONG>(row.entryId.size()), Id(row.entryId),
                            &IID_IMsgStore, MAPI_BEST_ACCESS | MDB_NO_DIALOG, opened.put());
  if (FAILED(hr)) return hr;
  LPSPropValue top = nullptr;
  hr = HrGetOneProp(opened.get(), PR_IPM_SUBTREE_ENTRYID, &top);
  if (FAILED(hr)) return hr;
  ULONG type = 0;
  hr = opened->OpenEntry(top->Value.bin.cb, reinterpret_cast<LPENTRYID>(top->Value.bin.lpb),
                         &IID_IMAPIFolder, MAPI_BEST_ACCESS, &type,
                         reinterpret_cast<LPUNKNOWN*>(root));
  // The entry ID lies inside `top`, so it is freed only after OpenEntry has read it.
  MAPIFreeBuffer(top);
  if (SUCCEEDED(hr)) *store = opened.release();
  return hr;
}

}  // namespace

HRESULT OpenFolderPath(IMAPISession* session, const std::string& path, bool create,
                       IMsgStore** store, IMAPIFolder** folder) {
  *store = nullptr;
  *folder = nullptr;
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t at = path.find('@', start);
    const std::string name =
        path.substr(start, at == std::string::npos ? std::string::npos : at - start);
    // An empty name ends the path: "Store@" gives the one name "Store", and an empty path gives
    // none.
    if (name.empty()) break;
    names.push_back(name);
    if (at == std::string::npos) break;
    start = at + 1;
  }
  if (names.empty()) return MAPI_E_NOT_FOUND;
  MapiPtr<IMAPITable> stores;
  HRESULT hr = session->GetMsgStoresTable(0, stores.put());
  if (FAILED(hr)) return hr;
  std::vector<Row> rows;
  hr = ReadRows(stores.get(), &rows);
  if (FAILED(hr)) return hr;
  const Row* found = nullptr;
  for (const auto& row : rows) {
    // The search runs on after a match, so of several stores with the same name the last row wins.
    if (row.name == names[0]) found = &row;
  }
  if (found == nullptr) return MAPI_E_NOT_FOUND;
  MapiPtr<IMsgStore> opened;
  MapiPtr<IMAPIFolder> current;
  hr = OpenStoreRoot(session, *found, opened.put(), current.put());
  if (FAILED(hr)) return hr;
  for (size_t i = 1; i < names.size(); ++i) {
    MapiPtr<IMAPITable> table;
    hr = current->GetHierarchyTable(0, table.put());
    std::vector<Row> children;
    if (SUCCEEDED(hr)) hr = ReadRows(table.get(), &children);
    if (FAILED(hr)) return hr;
    MapiPtr<IMAPIFolder> next;
    const Row* child = nullptr;
    for (const auto& row : children) {
      if (row.name == names[i]) child = &row;
    }
    if (child != nullptr) {
      ULONG type = 0;
      hr = opened->OpenEntry(static_cast<ULONG>(child->entryId.size()), Id(child->entryId),
                             &IID_IMAPIFolder, MAPI_BEST_ACCESS, &type, next.put_as<IUnknown>());
    } else if (create) {
      // Folders made here stay if a later step fails.
      hr = current->CreateFolder(FOLDER_GENERIC, const_cast<char*>(names[i].c_str()), nullptr,
                                 nullptr, OPEN_IF_EXISTS, next.put());
    } else {
      hr = MAPI_E_NOT_FOUND;
    }
    if (FAILED(hr)) return hr;
    // The child becomes the parent for the next name; release() hands over its reference, and
    // reset() drops the old folder's.
    current.reset(next.release());
  }
  *store = opened.release();
  *folder = current.release();
  return S_OK;
}

}  // namespace qv::qvstore
