#include "table_listing.h"

#include <cstdio>

#include "mapi/mapi.h"
#include "mapi/mapi_holders.h"
#include "win/kernel.h"

namespace qv::cli {

namespace {

// The MAPI functions the listing calls, from "MAPI32.DLL" loaded by name as the driver loads it.
struct Mapi {
  decltype(&::MAPIInitialize) Initialize = nullptr;
  decltype(&::MAPIUninitialize) Uninitialize = nullptr;
  decltype(&::MAPILogonEx) LogonEx = nullptr;
  decltype(&::MAPIFreeBuffer) FreeBuffer = nullptr;
  decltype(&::FreeProws) FreeRows = nullptr;
  decltype(&::HrQueryAllRows) QueryAllRows = nullptr;
  decltype(&::HrGetOneProp) GetOneProp = nullptr;
};
Mapi mapi;

template <typename Fn>
bool Bind(HMODULE module, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return out != nullptr;
}

// The module stays loaded for the rest of the program once bound.
bool BindMapi() {
  HMODULE module = LoadLibraryA("MAPI32.DLL");
  return module && Bind(module, "MAPIInitialize", mapi.Initialize) &&
         Bind(module, "MAPIUninitialize", mapi.Uninitialize) &&
         Bind(module, "MAPILogonEx", mapi.LogonEx) &&
         Bind(module, "MAPIFreeBuffer", mapi.FreeBuffer) &&
         Bind(module, "FreeProws@4", mapi.FreeRows) &&
         Bind(module, "HrQueryAllRows@24", mapi.QueryAllRows) &&
         Bind(module, "HrGetOneProp@12", mapi.GetOneProp);
}

// The rows of a table with display name and entry identifier, read in one go.
class Rows {
 public:
  ~Rows() {
    if (rows_) mapi.FreeRows(rows_);
  }
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;
  Rows() = default;
  HRESULT Read(IMAPITable* table) {
    SizedSPropTagArray(2, columns) = {2, {PR_DISPLAY_NAME_A, PR_ENTRYID}};
    return mapi.QueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr,
                             0, &rows_);
  }
  ULONG count() const { return rows_ ? rows_->cRows : 0; }
  // The row's name and entry identifier; false when either is missing.
  bool Get(ULONG i, std::string* name, SBinary* id) const {
    const SRow& r = rows_->aRow[i];
    if (r.cValues < 2 || r.lpProps[0].ulPropTag != PR_DISPLAY_NAME_A ||
        r.lpProps[1].ulPropTag != PR_ENTRYID)
      return false;
    *name = r.lpProps[0].Value.lpszA ? r.lpProps[0].Value.lpszA : "";
    *id = r.lpProps[1].Value.bin;
    return true;
  }

 private:
  LPSRowSet rows_ = nullptr;
};

// A name with "@" in it cannot be written as a path component.
bool Expressible(const std::string& name) {
  return !name.empty() && name.find('@') == std::string::npos;
}

void WalkContainer(IMAPIContainer* container, const std::string& path,
                   std::vector<std::string>* paths, int depth) {
  if (depth > 32) return;
  MapiPtr<IMAPITable> table;
  if (FAILED(container->GetHierarchyTable(0, table.put()))) return;
  Rows rows;
  if (FAILED(rows.Read(table.get()))) return;
  for (ULONG i = 0; i < rows.count(); ++i) {
    std::string name;
    SBinary id;
    if (!rows.Get(i, &name, &id) || !Expressible(name)) continue;
    std::string child = path + "@" + name;
    paths->push_back(child);
    MapiPtr<IMAPIContainer> sub;
    ULONG type = 0;
    if (SUCCEEDED(container->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr, 0,
                                       &type, sub.put_as<IUnknown>())) &&
        sub.get())
      WalkContainer(sub.get(), child, paths, depth + 1);
  }
}

}  // namespace

ListingResult ListTables(const std::string& profile, std::vector<std::string>* paths,
                         std::string* error) {
  if (!BindMapi() || FAILED(mapi.Initialize(nullptr))) {
    *error = "the message system cannot be started";
    return ListingResult::kFailed;
  }
  struct Uninitialize {
    ~Uninitialize() { mapi.Uninitialize(); }
  } uninitialize;
  MapiPtr<IMAPISession> session;
  std::string name = profile;
  HRESULT hr = mapi.LogonEx(0, name.empty() ? nullptr : name.data(), nullptr,
                            MAPI_EXTENDED | MAPI_NO_MAIL | MAPI_NEW_SESSION, session.put());
  if (FAILED(hr) || !session.get()) {
    *error =
        "cannot log on to the profile" + (profile.empty() ? std::string() : " \"" + profile + "\"");
    return ListingResult::kLogonFailed;
  }
  struct Logoff {
    IMAPISession* s;
    ~Logoff() { s->Logoff(0, 0, 0); }
  } logoff{session.get()};

  MapiPtr<IMAPITable> stores;
  Rows storeRows;
  if (FAILED(session->GetMsgStoresTable(0, stores.put())) || FAILED(storeRows.Read(stores.get()))) {
    *error = "cannot read the profile's message stores";
    return ListingResult::kFailed;
  }
  for (ULONG i = 0; i < storeRows.count(); ++i) {
    std::string storeName;
    SBinary id;
    if (!storeRows.Get(i, &storeName, &id) || !Expressible(storeName) ||
        storeName == "Address Book")
      continue;
    paths->push_back(storeName);
    MapiPtr<IMsgStore> store;
    if (FAILED(session->OpenMsgStore(0, id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr,
                                     MAPI_BEST_ACCESS, store.put())))
      continue;
    // The store's visible tree starts at its interpersonal subtree.
    LPSPropValue subtree = nullptr;
    if (FAILED(mapi.GetOneProp(store.get(), PR_IPM_SUBTREE_ENTRYID, &subtree)) || !subtree)
      continue;
    MapiPtr<IMAPIContainer> root;
    ULONG type = 0;
    HRESULT opened =
        store->OpenEntry(subtree->Value.bin.cb, reinterpret_cast<LPENTRYID>(subtree->Value.bin.lpb),
                         nullptr, MAPI_BEST_ACCESS, &type, root.put_as<IUnknown>());
    mapi.FreeBuffer(subtree);
    if (SUCCEEDED(opened) && root.get()) WalkContainer(root.get(), storeName, paths, 0);
  }

  MapiPtr<IAddrBook> book;
  if (SUCCEEDED(session->OpenAddressBook(0, nullptr, 0, book.put())) && book.get()) {
    MapiPtr<IMAPIContainer> root;
    ULONG type = 0;
    if (SUCCEEDED(book->OpenEntry(0, nullptr, nullptr, 0, &type, root.put_as<IUnknown>())) && root.get())
      WalkContainer(root.get(), "Address Book", paths, 0);
  }
  return ListingResult::kOk;
}

}  // namespace qv::cli
