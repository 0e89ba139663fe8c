/*
 * Opens forms registries for a session and refuses the rest of the form manager interface.
 * MAPIOpenFormMgr finds the session's profile through its status table, takes the registry path
 * from that profile and gives it to a new manager. The manager keeps only this path, so the
 * registry file is read when a container is opened, not when the manager is made. A folder's
 * registry needs nothing from the profile; the caller passes the folder itself.
 */
#include "forms/form_manager.h"

#include "forms/form_container.h"
#include "mapi/qv_admin.h"
#include "src/com_object.h"
#include "src/fault_hook.h"

namespace qv::forms {
namespace {

fault::Point gOpenFormMgr{"MAPIOpenFormMgr", fault::Kind::kCall};
fault::Point gOpenFormContainer{"IMAPIFormMgr::OpenFormContainer", fault::Kind::kCall};

// Holds no session and no open registry, so each container it opens is independent of the manager
// and of the other containers.
class FormManager final : public mapi::ComObject<IMAPIFormMgr> {
 public:
  explicit FormManager(std::filesystem::path personalRegistry)
      : personalRegistry_(std::move(personalRegistry)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObj) override {
    return QueryFor(riid, ppvObj, {&IID_IMAPIFormMgr});
  }

  HRESULT STDMETHODCALLTYPE OpenFormContainer(HFRMREG hfrmreg, LPUNKNOWN punk,
                                              LPMAPIFORMCONTAINER* ppfcnt) override {
    if (ppfcnt == nullptr) return MAPI_E_INVALID_PARAMETER;
    *ppfcnt = nullptr;
    const HRESULT hr = gOpenFormContainer.Check();
    if (FAILED(hr)) return hr;
    switch (hfrmreg) {
      case HFRMREG_PERSONAL:
        // An empty path is passed on as it is and gives a container that holds no forms and
        // accepts none.
        return OpenPersonalContainer(personalRegistry_, ppfcnt);
      case HFRMREG_FOLDER: {
        if (punk == nullptr) return MAPI_E_INVALID_PARAMETER;
        MapiPtr<IMAPIFolder> folder;
        // Whatever the reason, an object that does not answer as a folder is reported as a bad
        // argument, and the original error is dropped.
        if (FAILED(punk->QueryInterface(IID_IMAPIFolder, reinterpret_cast<void**>(folder.put())))) {
          return MAPI_E_INVALID_PARAMETER;
        }
        // The local pointer gives up its reference on return; the container has added its own by
        // then.
        return OpenFolderContainer(folder.get(), ppfcnt);
      }
      default:
        // No organisation-wide or local registries here.
        return MAPI_E_NOT_FOUND;
    }
  }

  // Showing, choosing and running forms is the mail client's business, not the registries'.
  HRESULT STDMETHODCALLTYPE LoadForm(ULONG_PTR, ULONG, LPCSTR, ULONG, ULONG, LPMAPIFOLDER,
                                     LPMAPIMESSAGESITE, LPMESSAGE, LPMAPIVIEWCONTEXT, REFIID,
                                     LPVOID* ppvObj) override {
    return NoObject(ppvObj);
  }
  HRESULT STDMETHODCALLTYPE ResolveMessageClass(LPCSTR, ULONG, LPMAPIFOLDER,
                                                LPMAPIFORMINFO* ppResult) override {
    return NoObject(ppResult);
  }
  HRESULT STDMETHODCALLTYPE ResolveMultipleMessageClasses(
      LPSMESSAGECLASSARRAY, ULONG, LPMAPIFOLDER, LPSMAPIFORMINFOARRAY* pfrminfoarray) override {
    return NoObject(pfrminfoarray);
  }
  HRESULT STDMETHODCALLTYPE CalcFormPropSet(LPSMAPIFORMINFOARRAY, ULONG,
                                            LPMAPIFORMPROPARRAY* ppResults) override {
    return NoObject(ppResults);
  }
  HRESULT STDMETHODCALLTYPE CreateForm(ULONG_PTR, ULONG, LPMAPIFORMINFO, REFIID,
                                       LPVOID* ppvObj) override {
    return NoObject(ppvObj);
  }
  HRESULT STDMETHODCALLTYPE SelectForm(ULONG_PTR, ULONG, LPCTSTR, LPMAPIFOLDER,
                                       LPMAPIFORMINFO* ppfrminfoReturned) override {
    return NoObject(ppfrminfoReturned);
  }
  HRESULT STDMETHODCALLTYPE SelectMultipleForms(ULONG_PTR, ULONG, LPCTSTR, LPMAPIFOLDER,
                                                LPSMAPIFORMINFOARRAY,
                                                LPSMAPIFORMINFOARRAY* ppfrminfoarray) override {
    return NoObject(ppfrminfoarray);
  }
  HRESULT STDMETHODCALLTYPE SelectFormContainer(ULONG_PTR, ULONG,
                                                LPMAPIFORMCONTAINER* lppfcnt) override {
    return NoObject(lppfcnt);
  }
  HRESULT STDMETHODCALLTYPE PrepareForm(ULONG_PTR, ULONG, LPMAPIFORMINFO) override {
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE IsInConflict(ULONG, ULONG, LPCSTR, LPMAPIFOLDER) override {
    return MAPI_E_NO_SUPPORT;
  }

 private:
  // The type is deduced from the argument, so one helper clears interface pointers, arrays and
  // void pointers alike. A null argument is accepted, as the answer is the same refusal.
  template <typename T>
  static HRESULT NoObject(T** out) {
    if (out != nullptr) *out = nullptr;
    return MAPI_E_NO_SUPPORT;
  }

  std::filesystem::path personalRegistry_;
};

}  // namespace

HRESULT CreateFormManager(const std::filesystem::path& personalRegistry, LPMAPIFORMMGR* out) {
  *out = new FormManager(personalRegistry);
  return S_OK;
}

HRESULT PersonalRegistryPath(IMAPISession* session, std::filesystem::path* out) {
  // Cleared first, so that success with an empty path can mean a profile without a personal
  // registry.
  out->clear();
  MapiPtr<IMAPITable> table;
  HRESULT hr = session->GetStatusTable(0, table.put());
  if (FAILED(hr)) return hr;
  // The order of the columns fixes the order of the values in each row: v[0] is the resource type
  // and v[1] the display name.
  SizedSPropTagArray(2, columns) = {2, {PR_RESOURCE_TYPE, PR_DISPLAY_NAME_A}};
  LPSRowSet rows = nullptr;
  // A row limit of 0 asks for all rows.
  hr = HrQueryAllRows(table.get(), reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0,
                      &rows);
  if (FAILED(hr)) return hr;
  std::string profile;
  bool found = false;
  for (ULONG r = 0; r < rows->cRows && !found; ++r) {
    const SPropValue* v = rows->aRow[r].lpProps;
    // A column without a value comes back with an error tag in place of its own, so both tags are
    // checked before the value is read. The first subsystem row that has a name supplies the
    // profile name and ends the loop.
    if (v[0].ulPropTag == PR_RESOURCE_TYPE && v[0].Value.l == static_cast<LONG>(MAPI_SUBSYSTEM) &&
        v[1].ulPropTag == PR_DISPLAY_NAME_A) {
      profile = v[1].Value.lpszA;
      found = true;
    }
  }
  // The name was copied into `profile`, so the rows can go now, before the early return below
  // could leak them.
  FreeProws(rows);
  if (!found) return MAPI_E_NOT_FOUND;
  QvProfileSpec* spec = nullptr;
  hr = QvGetProfile(profile.c_str(), &spec);
  if (FAILED(hr)) return hr;
  // A null path is not an error; *out then stays empty. The assignment copies the text, which must
  // happen before the specification is freed.
  if (spec->formsRegistryPath != nullptr) *out = spec->formsRegistryPath;
  MAPIFreeBuffer(spec);
  return S_OK;
}

}  // namespace qv::forms

HRESULT STDMETHODCALLTYPE MAPIOpenFormMgr(LPMAPISESSION pSession, LPMAPIFORMMGR* ppmgr) noexcept {
  // This is checked before the session so that *ppmgr can be cleared for each later failure.
  if (ppmgr == nullptr) return MAPI_E_INVALID_PARAMETER;
  *ppmgr = nullptr;
  if (pSession == nullptr) return MAPI_E_INVALID_PARAMETER;
  HRESULT hr = qv::forms::gOpenFormMgr.Check();
  if (FAILED(hr)) return hr;
  std::filesystem::path registry;
  hr = qv::forms::PersonalRegistryPath(pSession, &registry);
  if (FAILED(hr)) return hr;
  // The manager copies the path, so the local may go out of scope.
  return qv::forms::CreateFormManager(registry, ppmgr);
}
