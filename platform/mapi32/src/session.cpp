// IMAPISession.
#include "session.h"

#include <cstring>
#include <filesystem>
#include <map>

#include "addrbook/address_book.h"
#include "com_object.h"
#include "entry_id.h"
#include "fault_hook.h"
#include "mapi/mapi_tags.h"
#include "mapi_error.h"
#include "memory_table.h"
#include "store_objects.h"

namespace qv::mapi {
namespace {

using fault::Kind;
using fault::Point;
Point fpGetMsgStoresTable("IMAPISession::GetMsgStoresTable", Kind::kCall);
Point fpOpenMsgStore("IMAPISession::OpenMsgStore", Kind::kCall);
Point fpOpenAddressBook("IMAPISession::OpenAddressBook", Kind::kCall);
Point fpGetStatusTable("IMAPISession::GetStatusTable", Kind::kCall);
Point fpOpenEntry("IMAPISession::OpenEntry", Kind::kCall);
Point fpCompareEntryIDs("IMAPISession::CompareEntryIDs", Kind::kCall);
Point fpLogoff("IMAPISession::Logoff", Kind::kCall);

constexpr const char kStoreProviderName[] = "qv Message Store";
constexpr const char kAddressBookProviderName[] = "qv Address Book";

class Session : public ComObject<IMAPISession> {
 public:
  explicit Session(Profile profile) : profile_(std::move(profile)) {}

  MAPIMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    return QueryFor(riid, ppv, {&IID_IMAPISession});
  }

  MAPIMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) override {
    // A store that failed to open is described by the store's own reason.
    HRESULT described =
        hResult == MAPI_E_FAILONEPROVIDER && FAILED(lastStoreError_) ? lastStoreError_ : hResult;
    return MakeLastError(described, ulFlags, "qv MAPI session", lppMAPIError);
  }

  MAPIMETHOD(GetMsgStoresTable)(ULONG ulFlags, LPMAPITABLE* lppTable) override {
    if (!lppTable) return MAPI_E_INVALID_PARAMETER;
    *lppTable = nullptr;
    if (HRESULT hr = fpGetMsgStoresTable.Check(); FAILED(hr)) return hr;
    if (ulFlags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
    if (loggedOff_) return MAPI_E_END_OF_SESSION;
    std::vector<PropRow> rows;
    for (size_t i = 0; i < profile_.stores.size(); ++i) {
      const Profile::Store& s = profile_.stores[i];
      std::shared_ptr<StoreDb> db;
      StoreGuid guid{};
      std::string name = s.displayName;
      if (SUCCEEDED(OpenStoreDb(s.path, &db))) {
        guid = db->guid();
        if (name.empty()) name = db->displayName();
      }
      if (name.empty()) name = std::filesystem::path(s.path).stem().string();
      auto entry = MakeStoreEntryId(guid, s.path);
      std::vector<BYTE> key(guid.begin(), guid.end());
      if (!db) {
        // No GUID to be read: a record key from the path, so that rows stay distinct.
        std::hash<std::string> h;
        size_t v = h(s.path);
        std::memcpy(key.data(), &v, sizeof(v));
      }
      uint32_t instance = static_cast<uint32_t>(i);
      SPropValue v[10]{};
      v[0].ulPropTag = PR_ENTRYID;
      v[0].Value.bin = {static_cast<ULONG>(entry.size()), entry.data()};
      v[1].ulPropTag = PR_DISPLAY_NAME_A;
      v[1].Value.lpszA = name.data();
      v[2].ulPropTag = PR_DEFAULT_STORE;
      v[2].Value.b = s.isDefault;
      v[3].ulPropTag = PR_RECORD_KEY;
      v[3].Value.bin = {static_cast<ULONG>(key.size()), key.data()};
      v[4].ulPropTag = PR_PROVIDER_DISPLAY_A;
      v[4].Value.lpszA = const_cast<char*>(kStoreProviderName);
      v[5].ulPropTag = PR_MDB_PROVIDER;
      v[5].Value.bin = {sizeof(kStoreProviderUid.ab), const_cast<BYTE*>(kStoreProviderUid.ab)};
      v[6].ulPropTag = PR_OBJECT_TYPE;
      v[6].Value.l = MAPI_STORE;
      v[7].ulPropTag = PR_INSTANCE_KEY;
      v[7].Value.bin = {sizeof(instance), reinterpret_cast<BYTE*>(&instance)};
      v[8].ulPropTag = PR_SUBFOLDERS;
      v[8].Value.b = db != nullptr;
      v[9].ulPropTag = PR_CONTENT_COUNT;
      v[9].Value.l = 0;
      PropRow row;
      if (HRESULT hr = PropRow::Make(v, 10, &row); FAILED(hr)) return hr;
      rows.push_back(std::move(row));
    }
    return CreateMemoryTable(
        std::move(rows),
        {PR_ENTRYID, PR_DISPLAY_NAME_A, PR_DEFAULT_STORE, PR_RECORD_KEY, PR_PROVIDER_DISPLAY_A},
        lppTable);
  }

  MAPIMETHOD(OpenMsgStore)
  (ULONG_PTR, ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID, ULONG ulFlags, LPMDB* lppMDB) override {
    if (!lppMDB) return MAPI_E_INVALID_PARAMETER;
    *lppMDB = nullptr;
    if (HRESULT hr = fpOpenMsgStore.Check(); FAILED(hr)) return hr;
    if (loggedOff_) return MAPI_E_END_OF_SESSION;
    ParsedEntryId parsed;
    if (FAILED(ParseEntryId(cbEntryID, reinterpret_cast<const BYTE*>(lpEntryID), &parsed)) ||
        parsed.kind != EntryKind::kStore) {
      return MAPI_E_INVALID_ENTRYID;
    }
    const Profile::Store* store = FindStore(parsed.path);
    if (!store) return MAPI_E_NOT_FOUND;
    std::shared_ptr<StoreDb> db;
    HRESULT hr = OpenStoreDb(store->path, &db);
    if (FAILED(hr)) {
      // The store's own reason (damaged, missing) stays available through GetLastError.
      lastStoreError_ = hr;
      return MAPI_E_FAILONEPROVIDER;
    }
    bool writable = (ulFlags & (MDB_WRITE | MAPI_BEST_ACCESS)) != 0;
    return CreateStoreObject(db, writable, lppMDB);
  }

  MAPIMETHOD(OpenAddressBook)(ULONG_PTR, LPCIID, ULONG, LPADRBOOK* lppAdrBook) override {
    if (!lppAdrBook) return MAPI_E_INVALID_PARAMETER;
    *lppAdrBook = nullptr;
    if (HRESULT hr = fpOpenAddressBook.Check(); FAILED(hr)) return hr;
    if (loggedOff_) return MAPI_E_END_OF_SESSION;
    if (HRESULT hr = EnsureAddressBook(); FAILED(hr)) return hr;
    addressBook_->AddRef();
    *lppAdrBook = addressBook_.get();
    return S_OK;
  }

  MAPIMETHOD(OpenProfileSection)(LPMAPIUID, LPCIID, ULONG, LPPROFSECT* lppProfSect) override {
    if (lppProfSect) *lppProfSect = nullptr;
    return MAPI_E_NO_SUPPORT;
  }

  MAPIMETHOD(GetStatusTable)(ULONG ulFlags, LPMAPITABLE* lppTable) override {
    if (!lppTable) return MAPI_E_INVALID_PARAMETER;
    *lppTable = nullptr;
    if (HRESULT hr = fpGetStatusTable.Check(); FAILED(hr)) return hr;
    if (ulFlags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
    if (loggedOff_) return MAPI_E_END_OF_SESSION;
    std::vector<PropRow> rows;
    auto add = [&rows](ULONG resourceType, const std::string& name,
                       const char* provider) -> HRESULT {
      SPropValue v[4]{};
      v[0].ulPropTag = PR_RESOURCE_TYPE;
      v[0].Value.l = static_cast<LONG>(resourceType);
      v[1].ulPropTag = PR_DISPLAY_NAME_A;
      v[1].Value.lpszA = const_cast<char*>(name.c_str());
      v[2].ulPropTag = PR_PROVIDER_DISPLAY_A;
      v[2].Value.lpszA = const_cast<char*>(provider);
      v[3].ulPropTag = PR_STATUS_CODE;
      v[3].Value.l = 1;  // available
      PropRow row;
      if (HRESULT hr = PropRow::Make(v, 4, &row); FAILED(hr)) return hr;
      rows.push_back(std::move(row));
      return S_OK;
    };
    if (HRESULT hr = add(MAPI_SUBSYSTEM, profile_.name, "MAPI Subsystem"); FAILED(hr)) return hr;
    for (const auto& s : profile_.stores) {
      std::string name =
          s.displayName.empty() ? std::filesystem::path(s.path).stem().string() : s.displayName;
      if (HRESULT hr = add(MAPI_STORE_PROVIDER, name, kStoreProviderName); FAILED(hr)) return hr;
    }
    if (!profile_.addressBook.empty()) {
      if (HRESULT hr = add(MAPI_AB_PROVIDER, "Address Book", kAddressBookProviderName); FAILED(hr))
        return hr;
    }
    return CreateMemoryTable(std::move(rows), {PR_RESOURCE_TYPE, PR_DISPLAY_NAME_A}, lppTable);
  }

  MAPIMETHOD(OpenEntry)
  (ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
   LPUNKNOWN* lppUnk) override {
    if (!lppUnk) return MAPI_E_INVALID_PARAMETER;
    *lppUnk = nullptr;
    if (lpulObjType) *lpulObjType = 0;
    if (HRESULT hr = fpOpenEntry.Check(); FAILED(hr)) return hr;
    if (loggedOff_) return MAPI_E_END_OF_SESSION;
    if (!lpEntryID || cbEntryID == 0) return MAPI_E_INVALID_ENTRYID;
    auto* bytes = reinterpret_cast<const BYTE*>(lpEntryID);
    if (!IsStoreProviderEntryId(cbEntryID, bytes)) {
      if (FAILED(EnsureAddressBook())) return MAPI_E_UNKNOWN_ENTRYID;
      return addressBook_->OpenEntry(cbEntryID, lpEntryID, lpInterface, ulFlags, lpulObjType,
                                     lppUnk);
    }
    ParsedEntryId parsed;
    if (FAILED(ParseEntryId(cbEntryID, bytes, &parsed))) return MAPI_E_INVALID_ENTRYID;
    if (parsed.kind == EntryKind::kStore) {
      IMsgStore* store = nullptr;
      if (HRESULT hr = OpenMsgStore(0, cbEntryID, lpEntryID, nullptr, ulFlags, &store); FAILED(hr))
        return hr;
      if (lpulObjType) *lpulObjType = MAPI_STORE;
      *lppUnk = store;
      return S_OK;
    }
    for (const auto& s : profile_.stores) {
      std::shared_ptr<StoreDb> db;
      if (FAILED(OpenStoreDb(s.path, &db)) || db->guid() != parsed.store) continue;
      bool writable = (ulFlags & (MAPI_MODIFY | MAPI_BEST_ACCESS)) != 0;
      return OpenStoreEntry(db, writable, cbEntryID, lpEntryID, lpulObjType, lppUnk);
    }
    return MAPI_E_NOT_FOUND;
  }

  MAPIMETHOD(CompareEntryIDs)
  (ULONG cb1, LPENTRYID e1, ULONG cb2, LPENTRYID e2, ULONG ulFlags, ULONG* lpulResult) override {
    if (!lpulResult) return MAPI_E_INVALID_PARAMETER;
    *lpulResult = FALSE;
    if (HRESULT hr = fpCompareEntryIDs.Check(); FAILED(hr)) return hr;
    bool ours1 = IsStoreProviderEntryId(cb1, reinterpret_cast<const BYTE*>(e1));
    bool ours2 = IsStoreProviderEntryId(cb2, reinterpret_cast<const BYTE*>(e2));
    if (ours1 && ours2) return CompareStoreEntryIds(cb1, e1, cb2, e2, lpulResult);
    if (ours1 != ours2) return S_OK;  // different providers never name the same object
    if (FAILED(EnsureAddressBook())) return MAPI_E_UNKNOWN_ENTRYID;
    return addressBook_->CompareEntryIDs(cb1, e1, cb2, e2, ulFlags, lpulResult);
  }

  MAPIMETHOD(Advise)(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG* c) override {
    if (c) *c = 0;
    return MAPI_E_NO_SUPPORT;
  }
  MAPIMETHOD(Unadvise)(ULONG) override { return MAPI_E_NO_SUPPORT; }
  MAPIMETHOD(MessageOptions)(ULONG_PTR, ULONG, LPTSTR, LPMESSAGE) override {
    return MAPI_E_NO_SUPPORT;
  }
  MAPIMETHOD(QueryDefaultMessageOpt)(LPTSTR, ULONG, ULONG* c, LPSPropValue* v) override {
    if (c) *c = 0;
    if (v) *v = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  MAPIMETHOD(EnumAdrTypes)(ULONG, ULONG* c, LPTSTR** t) override {
    if (c) *c = 0;
    if (t) *t = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  MAPIMETHOD(QueryIdentity)(ULONG* cb, LPENTRYID* e) override {
    if (cb) *cb = 0;
    if (e) *e = nullptr;
    return MAPI_E_NO_SUPPORT;
  }

  MAPIMETHOD(Logoff)(ULONG_PTR, ULONG, ULONG) override {
    if (HRESULT hr = fpLogoff.Check(); FAILED(hr)) return hr;
    loggedOff_ = true;
    addressBook_ = MapiPtr<IAddrBook>();
    stores_.clear();
    return S_OK;
  }

  MAPIMETHOD(SetDefaultStore)(ULONG, ULONG, LPENTRYID) override { return MAPI_E_NO_SUPPORT; }
  MAPIMETHOD(AdminServices)(ULONG, LPSERVICEADMIN* a) override {
    if (a) *a = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  MAPIMETHOD(ShowForm)
  (ULONG_PTR, LPMDB, LPMAPIFOLDER, LPCIID, ULONG, LPMESSAGE, ULONG, ULONG, ULONG, ULONG,
   LPSTR) override {
    return MAPI_E_NO_SUPPORT;
  }
  MAPIMETHOD(PrepareForm)(LPCIID, LPMESSAGE, ULONG* t) override {
    if (t) *t = 0;
    return MAPI_E_NO_SUPPORT;
  }

 private:
  ~Session() override = default;

  const Profile::Store* FindStore(const std::string& path) const {
    for (const auto& s : profile_.stores) {
      if (s.path == path) return &s;
    }
    return nullptr;
  }

  // One StoreDb per store file for the session, so that every object of a store shares it.
  HRESULT OpenStoreDb(const std::string& path, std::shared_ptr<StoreDb>* out) {
    auto it = stores_.find(path);
    if (it != stores_.end()) {
      if (auto db = it->second.lock()) {
        *out = db;
        return S_OK;
      }
    }
    std::shared_ptr<StoreDb> db;
    if (HRESULT hr = StoreDb::Open(path, &db); FAILED(hr)) return hr;
    db->set_identityAddress(profile_.identityAddress);
    stores_[path] = db;
    *out = db;
    return S_OK;
  }

  HRESULT EnsureAddressBook() {
    if (addressBook_) return S_OK;
    if (profile_.addressBook.empty()) return MAPI_E_NO_SUPPORT;
    IAddrBook* ab = nullptr;
    if (HRESULT hr = CreateAddressBook(profile_.addressBook, this, &ab); FAILED(hr)) return hr;
    addressBook_ = MapiPtr<IAddrBook>(ab);
    return S_OK;
  }

  Profile profile_;
  bool loggedOff_ = false;
  HRESULT lastStoreError_ = S_OK;
  std::map<std::string, std::weak_ptr<StoreDb>> stores_;
  MapiPtr<IAddrBook> addressBook_;  // borrows this session; released at Logoff or with the session
};

}  // namespace

HRESULT CreateSession(Profile profile, IMAPISession** out) {
  *out = nullptr;
  auto* s = new (std::nothrow) Session(std::move(profile));
  if (!s) return MAPI_E_NOT_ENOUGH_MEMORY;
  *out = s;
  return S_OK;
}

}  // namespace qv::mapi
