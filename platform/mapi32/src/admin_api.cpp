// The exported administration API (<mapi/qv_admin.h>): store files, profiles, bulk mode.
#include <cstring>

#include "mapi/qv_admin.h"
#include "mapi_memory.h"
#include "profile_store.h"
#include "store_db.h"
#include "store_objects.h"

namespace {

using qv::mapi::Profile;

// A null pointer becomes an empty string, so an optional field left out of a spec and one given as
// "" end up the same in the Profile.
std::string Text(const char* s) { return s ? s : ""; }

// Lays texts out after a block's fixed part; `at` advances.
char* Place(char*& at, const std::string& s) {
  // The caller has to have counted size() + 1 bytes for this text when it sized the block, since
  // nothing here knows where the block ends. "Inbox" moves `at` by 6, terminator included.
  char* p = at;
  std::memcpy(p, s.c_str(), s.size() + 1);
  at += s.size() + 1;
  return p;
}

}  // namespace

extern "C" {

// An empty display name is accepted, a null one is not. The functions are noexcept and called
// through a C interface, so an exception from the C++ layer is turned into MAPI_E_CALL_FAILED
// instead of ending the process.
HRESULT QvCreateStore(const char* path, const char* displayName, ULONG flags) noexcept {
  if (!path || !*path || !displayName) return MAPI_E_INVALID_PARAMETER;
  try {
    return qv::mapi::StoreDb::Create(path, displayName, flags);
  } catch (const std::exception&) {
    return MAPI_E_CALL_FAILED;
  }
}

HRESULT QvCheckStore(const char* path) noexcept {
  if (!path || !*path) return MAPI_E_INVALID_PARAMETER;
  try {
    std::shared_ptr<qv::mapi::StoreDb> db;
    // Check runs on a store that opened; a failure to open is returned under its own code. The
    // local shared_ptr gives up its reference on return.
    if (HRESULT hr = qv::mapi::StoreDb::Open(path, &db); FAILED(hr)) return hr;
    return db->Check();
  } catch (const std::exception&) {
    return MAPI_E_CALL_FAILED;
  }
}

HRESULT QvSaveProfile(const QvProfileSpec* spec, ULONG flags) noexcept {
  // A null `stores` is fine as long as storeCount is 0, which describes a profile without stores.
  if (!spec || !spec->name || !*spec->name || (spec->storeCount && !spec->stores)) {
    return MAPI_E_INVALID_PARAMETER;
  }
  try {
    Profile p;
    p.name = spec->name;
    ULONG defaults = 0;
    for (ULONG i = 0; i < spec->storeCount; ++i) {
      const QvProfileStore& s = spec->stores[i];
      // Returning from inside the loop leaves nothing half written, because SaveProfile is called
      // after the whole spec has been checked and copied.
      if (!s.path || !*s.path) return MAPI_E_INVALID_PARAMETER;
      p.stores.push_back({Text(s.displayName), s.path, s.isDefault != FALSE});
      defaults += s.isDefault ? 1 : 0;
    }
    // A profile with stores needs exactly one default. Flags 1, 0, 1 give a sum of 2 and are
    // refused, as are 0, 0; without stores the rule does not apply.
    if (spec->storeCount && defaults != 1) return MAPI_E_INVALID_PARAMETER;
    p.addressBook = Text(spec->addressBookPath);
    p.formsRegistry = Text(spec->formsRegistryPath);
    p.identityName = Text(spec->identityName);
    p.identityAddress = Text(spec->identityAddress);
    // A null or empty password leaves passwordHash empty, which QvGetProfile later reports as
    // hasPassword FALSE. The clear text itself is not put into the Profile.
    if (spec->password && *spec->password) {
      if (HRESULT hr = qv::mapi::HashPassword(spec->password, &p.passwordHash); FAILED(hr))
        return hr;
    }
    return qv::mapi::SaveProfile(p, (flags & QV_PROFILE_REPLACE) != 0);
  } catch (const std::exception&) {
    return MAPI_E_CALL_FAILED;
  }
}

HRESULT QvDeleteProfile(const char* name) noexcept {
  if (!name || !*name) return MAPI_E_INVALID_PARAMETER;
  try {
    return qv::mapi::DeleteProfile(name);
  } catch (const std::exception&) {
    return MAPI_E_CALL_FAILED;
  }
}

HRESULT QvGetProfile(const char* name, QvProfileSpec** spec) noexcept {
  // The result pointer is cleared before the name is checked, so after any later failure the
  // caller finds null and has nothing to free.
  if (!spec) return MAPI_E_INVALID_PARAMETER;
  *spec = nullptr;
  if (!name || !*name) return MAPI_E_INVALID_PARAMETER;
  try {
    Profile p;
    if (HRESULT hr = qv::mapi::LoadProfile(name, &p); FAILED(hr)) return hr;
    // Everything goes into one block: the spec, the store array, then the texts. The sum must
    // match the Place calls below: 2 terminators for a store's two texts and 5 for the profile's
    // own five.
    size_t bytes = sizeof(QvProfileSpec) + sizeof(QvProfileStore) * p.stores.size();
    for (const auto& s : p.stores) bytes += s.displayName.size() + s.path.size() + 2;
    bytes += p.name.size() + p.addressBook.size() + p.formsRegistry.size() + p.identityName.size() +
             p.identityAddress.size() + 5;
    auto block = qv::mapi::AllocateBuffer<QvProfileSpec>(bytes);
    if (!block) return MAPI_E_NOT_ENOUGH_MEMORY;
    // The structures come before the characters, so the array directly follows the spec and the
    // texts, which need no alignment, start behind its last element.
    auto* stores = reinterpret_cast<QvProfileStore*>(block.get() + 1);
    char* at = reinterpret_cast<char*>(stores + p.stores.size());
    for (size_t i = 0; i < p.stores.size(); ++i) {
      stores[i].displayName = Place(at, p.stores[i].displayName);
      stores[i].path = Place(at, p.stores[i].path);
      stores[i].isDefault = p.stores[i].isDefault ? TRUE : FALSE;
    }
    QvProfileSpec* out = block.get();
    out->name = Place(at, p.name);
    out->stores = stores;
    out->storeCount = static_cast<ULONG>(p.stores.size());
    out->addressBookPath = Place(at, p.addressBook);
    out->formsRegistryPath = Place(at, p.formsRegistry);
    // The password cannot be given back, as the profile holds its hash; hasPassword tells whether
    // there is one.
    out->password = nullptr;
    out->identityName = Place(at, p.identityName);
    out->identityAddress = Place(at, p.identityAddress);
    out->hasPassword = p.passwordHash.empty() ? FALSE : TRUE;
    *spec = block.release();
    return S_OK;
  } catch (const std::exception&) {
    return MAPI_E_CALL_FAILED;
  }
}

HRESULT QvListProfiles(ULONG* count, LPSTR** names) noexcept {
  if (!count || !names) return MAPI_E_INVALID_PARAMETER;
  *count = 0;
  *names = nullptr;
  try {
    std::vector<std::string> list;
    if (HRESULT hr = qv::mapi::ListProfiles(&list); FAILED(hr)) return hr;
    // Pointers first, then the texts. For the names "A" and "Bob" this is 3 pointers plus 2 + 4
    // bytes; the additional pointer slot is not part of *count, but the texts start behind it, so
    // both computations must include it.
    size_t bytes = sizeof(LPSTR) * (list.size() + 1);
    for (const auto& n : list) bytes += n.size() + 1;
    auto block = qv::mapi::AllocateBuffer<LPSTR>(bytes);
    if (!block) return MAPI_E_NOT_ENOUGH_MEMORY;
    char* at = reinterpret_cast<char*>(block.get() + list.size() + 1);
    for (size_t i = 0; i < list.size(); ++i) block.get()[i] = Place(at, list[i]);
    *count = static_cast<ULONG>(list.size());
    *names = block.release();
    return S_OK;
  } catch (const std::exception&) {
    return MAPI_E_CALL_FAILED;
  }
}

HRESULT QvSetDefaultProfile(const char* name) noexcept {
  if (!name || !*name) return MAPI_E_INVALID_PARAMETER;
  try {
    return qv::mapi::SetDefaultProfileName(name);
  } catch (const std::exception&) {
    return MAPI_E_CALL_FAILED;
  }
}

HRESULT QvGetDefaultProfile(LPSTR* name) noexcept {
  if (!name) return MAPI_E_INVALID_PARAMETER;
  *name = nullptr;
  try {
    std::string n;
    if (HRESULT hr = qv::mapi::DefaultProfileName(&n); FAILED(hr)) return hr;
    auto block = qv::mapi::AllocateBuffer<char>(n.size() + 1);
    if (!block) return MAPI_E_NOT_ENOUGH_MEMORY;
    // The size + 1 bytes take the terminator along, so an empty name still yields a valid one-byte
    // string.
    std::memcpy(block.get(), n.c_str(), n.size() + 1);
    *name = block.release();
    return S_OK;
  } catch (const std::exception&) {
    return MAPI_E_CALL_FAILED;
  }
}

HRESULT QvBeginBulk(LPMDB store) noexcept {
  auto db = qv::mapi::StoreDbOf(store);
  // StoreDbOf finds no database in two cases, told apart here: a null store is a bad argument,
  // while a non-null one is a store without bulk mode.
  if (!db) return store ? MAPI_E_NO_SUPPORT : MAPI_E_INVALID_PARAMETER;
  return db->BeginBulk();
}

HRESULT QvEndBulk(LPMDB store, BOOL commit) noexcept {
  auto db = qv::mapi::StoreDbOf(store);
  if (!db) return store ? MAPI_E_NO_SUPPORT : MAPI_E_INVALID_PARAMETER;
  // BOOL may hold any non-zero value for true, so it is compared with FALSE rather than with TRUE.
  return db->EndBulk(commit != FALSE);
}

}  // extern "C"
