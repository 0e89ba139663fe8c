// MAPIAdminProfiles: profile administration through IProfAdmin over the profile files.
#include "com_object.h"
#include "fault_hook.h"
#include "mapi/mapi_functions.h"
#include "mapi/mapi_tags.h"
#include "mapi_error.h"
#include "memory_table.h"
#include "profile_store.h"

namespace qv::mapi {
namespace {

// Serves profile administration as a COM object whose methods check their arguments and hand the
// work to the profile file functions. MAPIAdminProfiles creates the object, which holds no profile
// data of its own, so each call works from the files as they are at that moment. Changing a
// password is the one operation here with several dependent steps: load, verify, hash, save.
// Copying, renaming and service administration are answered with MAPI_E_NO_SUPPORT.
constexpr ULONG PR_DEFAULT_PROFILE = PROP_TAG(PT_BOOLEAN, 0x3D04);

// Checked after the caller's pointer is cleared, so a failure reported by the hook leaves the
// caller with null.
qv::fault::Point fpAdminProfiles("MAPIAdminProfiles", qv::fault::Kind::kCall);

class ProfileAdmin : public ComObject<IProfAdmin> {
 public:
  MAPIMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    return QueryFor(riid, ppv, {&IID_IProfAdmin});
  }
  MAPIMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* out) override {
    return MakeLastError(hResult, ulFlags, "qv profile administration", out);
  }

  MAPIMETHOD(GetProfileTable)(ULONG, LPMAPITABLE* lppTable) override {
    if (!lppTable) return MAPI_E_INVALID_PARAMETER;
    *lppTable = nullptr;
    std::vector<std::string> names;
    if (HRESULT hr = ListProfiles(&names); FAILED(hr)) return hr;
    std::string preferred;
    // Fails with MAPI_E_NOT_FOUND when there are no profiles; the table is then simply empty
    // rather than an error.
    bool hasDefault = SUCCEEDED(DefaultProfileName(&preferred));
    std::vector<PropRow> rows;
    for (std::string& n : names) {
      SPropValue v[2]{};
      v[0].ulPropTag = PR_DISPLAY_NAME_A;
      // Points into names, which must stay alive and unchanged while the row is made.
      v[0].Value.lpszA = n.data();
      v[1].ulPropTag = PR_DEFAULT_PROFILE;
      v[1].Value.b = hasDefault && n == preferred;
      PropRow row;
      if (HRESULT hr = PropRow::Make(v, 2, &row); FAILED(hr)) return hr;
      rows.push_back(std::move(row));
    }
    return CreateMemoryTable(std::move(rows), {PR_DISPLAY_NAME_A, PR_DEFAULT_PROFILE}, lppTable);
  }

  MAPIMETHOD(CreateProfile)(LPTSTR name, LPTSTR password, ULONG_PTR, ULONG) override {
    if (!name || !*name) return MAPI_E_INVALID_PARAMETER;
    Profile p;
    p.name = name;
    // A null or empty password leaves passwordHash empty, which means the profile has no password.
    if (password && *password) {
      if (HRESULT hr = HashPassword(password, &p.passwordHash); FAILED(hr)) return hr;
    }
    // With replace false, an existing profile of this name gives MAPI_E_COLLISION and is left
    // untouched.
    return SaveProfile(p, false);
  }

  MAPIMETHOD(DeleteProfile)(LPTSTR name, ULONG) override {
    if (!name) return MAPI_E_INVALID_PARAMETER;
    // The qualification is needed: inside the class, the plain name finds this two-argument method
    // instead of the store function.
    return qv::mapi::DeleteProfile(name);
  }

  MAPIMETHOD(ChangeProfilePassword)
  (LPTSTR name, LPTSTR oldPassword, LPTSTR newPassword, ULONG) override {
    if (!name) return MAPI_E_INVALID_PARAMETER;
    Profile p;
    if (HRESULT hr = LoadProfile(name, &p); FAILED(hr)) return hr;
    // The old password is checked only if the profile has one; a null old password then counts as
    // a mismatch.
    if (!p.passwordHash.empty() &&
        (!oldPassword || !PasswordMatches(p.passwordHash, oldPassword))) {
      return MAPI_E_LOGON_FAILED;
    }
    // Only the local copy is cleared, so if hashing fails below, the file still holds the old
    // hash.
    p.passwordHash.clear();
    if (newPassword && *newPassword) {
      if (HRESULT hr = HashPassword(newPassword, &p.passwordHash); FAILED(hr)) return hr;
    }
    // Rewrites the whole profile, so the stores and identity loaded above are carried over
    // unchanged.
    return SaveProfile(p, true);
  }

  MAPIMETHOD(CopyProfile)(LPTSTR, LPTSTR, LPTSTR, ULONG_PTR, ULONG) override {
    return MAPI_E_NO_SUPPORT;
  }
  MAPIMETHOD(RenameProfile)(LPTSTR, LPTSTR, LPTSTR, ULONG_PTR, ULONG) override {
    return MAPI_E_NO_SUPPORT;
  }

  MAPIMETHOD(SetDefaultProfile)(LPTSTR name, ULONG) override {
    if (!name) return MAPI_E_INVALID_PARAMETER;
    return SetDefaultProfileName(name);
  }

  MAPIMETHOD(AdminServices)(LPTSTR, LPTSTR, ULONG_PTR, ULONG, LPSERVICEADMIN* out) override {
    if (out) *out = nullptr;
    return MAPI_E_NO_SUPPORT;
  }

 private:
  // Private, so an instance cannot be a local variable; destruction goes through the base class's
  // virtual destructor.
  ~ProfileAdmin() override = default;
};

}  // namespace
}  // namespace qv::mapi

extern "C" HRESULT STDMETHODCALLTYPE MAPIAdminProfiles(ULONG, LPPROFADMIN* lppProfAdmin) noexcept {
  if (!lppProfAdmin) return MAPI_E_INVALID_PARAMETER;
  *lppProfAdmin = nullptr;
  if (HRESULT hr = qv::mapi::fpAdminProfiles.Check(); FAILED(hr)) return hr;
  auto* admin = new (std::nothrow) qv::mapi::ProfileAdmin;
  if (!admin) return MAPI_E_NOT_ENOUGH_MEMORY;
  *lppProfAdmin = admin;
  return S_OK;
}
