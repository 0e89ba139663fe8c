#include "table_paths.h"

#include <cstring>

#include "mapi/mapi_holders.h"

namespace qv::qvstore {
namespace {

struct Row {
  std::string entryId;
  std::string name;
  LONG number = 0;  // the third column when it is a PT_LONG
};

// Reads every row of a table with the columns (PR_ENTRYID, PR_DISPLAY_NAME_A, third).
HRESULT ReadRows(IMAPITable* table, ULONG third, std::vector<Row>* out) {
  SizedSPropTagArray(3, columns) = {3, {PR_ENTRYID, PR_DISPLAY_NAME_A, third}};
  LPSRowSet rows = nullptr;
  const HRESULT hr = HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr,
                                    nullptr, 0, &rows);
  if (FAILED(hr)) return hr;
  for (ULONG r = 0; r < rows->cRows; ++r) {
    const SPropValue* v = rows->aRow[r].lpProps;
    if (v[0].ulPropTag != PR_ENTRYID || v[1].ulPropTag != PR_DISPLAY_NAME_A) continue;
    Row row;
    row.entryId.assign(reinterpret_cast<const char*>(v[0].Value.bin.lpb), v[0].Value.bin.cb);
    row.name = v[1].Value.lpszA;
    if (PROP_TYPE(v[2].ulPropTag) == PT_LONG) row.number = v[2].Value.l;
    out->push_back(std::move(row));
  }
  FreeProws(rows);
  return S_OK;
}

LPENTRYID Id(const std::string& entryId) {
  return reinterpret_cast<LPENTRYID>(const_cast<char*>(entryId.data()));
}

HRESULT OpenStoreRoot(IMAPISession* session, const Row& row, IMsgStore** store,
                      IMAPIFolder** root) {
  MapiPtr<IMsgStore> opened;
  HRESULT hr = session->OpenMsgStore(0, static_cast<ULONG>(row.entryId.size()), Id(row.entryId),
                                     &IID_IMsgStore, MAPI_BEST_ACCESS | MDB_NO_DIALOG, opened.put());
  if (FAILED(hr)) return hr;
  LPSPropValue top = nullptr;
  hr = HrGetOneProp(opened.get(), PR_IPM_SUBTREE_ENTRYID, &top);
  if (FAILED(hr)) return hr;
  ULONG type = 0;
  hr = opened->OpenEntry(top->Value.bin.cb, reinterpret_cast<LPENTRYID>(top->Value.bin.lpb),
                         &IID_IMAPIFolder, MAPI_BEST_ACCESS, &type,
                         reinterpret_cast<LPUNKNOWN*>(root));
  MAPIFreeBuffer(top);
  if (SUCCEEDED(hr)) *store = opened.release();
  return hr;
}

HRESULT WalkFolders(IMsgStore* store, IMAPIFolder* folder, const std::string& path,
                    std::vector<std::string>* out) {
  MapiPtr<IMAPITable> table;
  HRESULT hr = folder->GetHierarchyTable(0, table.put());
  if (FAILED(hr)) return hr;
  std::vector<Row> rows;
  hr = ReadRows(table.get(), PR_SUBFOLDERS, &rows);
  for (const auto& row : rows) {
    if (FAILED(hr)) break;
    const std::string child = path + "@" + row.name;
    out->push_back(child);
    MapiPtr<IMAPIFolder> opened;
    ULONG type = 0;
    hr = store->OpenEntry(static_cast<ULONG>(row.entryId.size()), Id(row.entryId),
                          &IID_IMAPIFolder, MAPI_BEST_ACCESS, &type, opened.put_as<IUnknown>());
    if (SUCCEEDED(hr)) hr = WalkFolders(store, opened.get(), child, out);
  }
  return hr;
}

HRESULT WalkContainers(IAddrBook* book, IABContainer* container, const std::string& path,
                       std::vector<std::string>* out) {
  MapiPtr<IMAPITable> table;
  HRESULT hr = container->GetHierarchyTable(0, table.put());
  if (FAILED(hr)) return hr;
  std::vector<Row> rows;
  hr = ReadRows(table.get(), PR_DISPLAY_TYPE, &rows);
  for (const auto& row : rows) {
    if (FAILED(hr)) break;
    const std::string child = path + "@" + row.name;
    out->push_back(child);
    MapiPtr<IABContainer> opened;
    ULONG type = 0;
    hr = book->OpenEntry(static_cast<ULONG>(row.entryId.size()), Id(row.entryId), &IID_IABContainer,
                         MAPI_BEST_ACCESS, &type, opened.put_as<IUnknown>());
    if (FAILED(hr)) break;
    // Distribution lists are tables too, named below their container.
    MapiPtr<IMAPITable> contents;
    hr = opened->GetContentsTable(0, contents.put());
    std::vector<Row> entries;
    if (SUCCEEDED(hr)) hr = ReadRows(contents.get(), PR_DISPLAY_TYPE, &entries);
    for (const auto& entry : entries) {
      if (entry.number == static_cast<LONG>(DT_DISTLIST) ||
          entry.number == static_cast<LONG>(DT_PRIVATE_DISTLIST)) {
        out->push_back(child + "@" + entry.name);
      }
    }
    if (SUCCEEDED(hr)) hr = WalkContainers(book, opened.get(), child, out);
  }
  return hr;
}

}  // namespace

HRESULT ListTablePaths(IMAPISession* session, std::vector<std::string>* out) {
  out->clear();
  MapiPtr<IMAPITable> stores;
  HRESULT hr = session->GetMsgStoresTable(0, stores.put());
  if (FAILED(hr)) return hr;
  std::vector<Row> rows;
  hr = ReadRows(stores.get(), PR_DEFAULT_STORE, &rows);
  for (const auto& row : rows) {
    if (FAILED(hr)) return hr;
    MapiPtr<IMsgStore> store;
    MapiPtr<IMAPIFolder> root;
    hr = OpenStoreRoot(session, row, store.put(), root.put());
    if (FAILED(hr)) return hr;
    out->push_back(row.name);
    hr = WalkFolders(store.get(), root.get(), row.name, out);
  }
  if (FAILED(hr)) return hr;
  MapiPtr<IAddrBook> book;
  if (FAILED(session->OpenAddressBook(0, nullptr, AB_NO_DIALOG, book.put()))) return S_OK;
  MapiPtr<IABContainer> root;
  ULONG type = 0;
  hr = book->OpenEntry(0, nullptr, &IID_IABContainer, 0, &type, root.put_as<IUnknown>());
  if (FAILED(hr)) return hr;
  return WalkContainers(book.get(), root.get(), "Address Book", out);
}

HRESULT OpenFolderPath(IMAPISession* session, const std::string& path, bool create,
                       IMsgStore** store, IMAPIFolder** folder) {
  *store = nullptr;
  *folder = nullptr;
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t at = path.find('@', start);
    const std::string name = path.substr(start, at == std::string::npos ? std::string::npos : at - start);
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
  hr = ReadRows(stores.get(), PR_DEFAULT_STORE, &rows);
  if (FAILED(hr)) return hr;
  const Row* found = nullptr;
  for (const auto& row : rows) {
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
    if (SUCCEEDED(hr)) hr = ReadRows(table.get(), PR_SUBFOLDERS, &children);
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
      hr = current->CreateFolder(FOLDER_GENERIC, const_cast<char*>(names[i].c_str()), nullptr,
                                 nullptr, OPEN_IF_EXISTS, next.put());
    } else {
      hr = MAPI_E_NOT_FOUND;
    }
    if (FAILED(hr)) return hr;
    current.reset(next.release());
  }
  *store = opened.release();
  *folder = current.release();
  return S_OK;
}

}  // namespace qv::qvstore
