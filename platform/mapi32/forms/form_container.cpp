/*
 * Serves a list of form definitions, held in memory, from one of two stores: a registry file or
 * the associated messages of a folder. The open functions read the store once and hand the list to
 * the container, so property queries work from that list and do not see changes made through
 * another container. Installing and removing write to the store first and change the list only
 * once the write has succeeded. Whether folder_ is set decides which store a call works on.
 */
#include "forms/form_container.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "forms/form_prop_set.h"
#include "forms/form_registry.h"
#include "src/com_object.h"
#include "src/fault_hook.h"
#include "src/mapi_error.h"
#include "src/mapi_memory.h"

namespace qv::forms {
namespace {

// Check() can answer a failure, which the method then returns before it touches the registry.
fault::Point gCalcFormPropSet{"IMAPIFormContainer::CalcFormPropSet", fault::Kind::kCall};
fault::Point gInstallForm{"IMAPIFormContainer::InstallForm", fault::Kind::kCall};

class FormContainer final : public mapi::ComObject<IMAPIFormContainer> {
 public:
  // A personal registry: `folder` null, `path` the file (empty: none).  A folder's: `folder`.
  FormContainer(std::filesystem::path path, MapiPtr<IMAPIFolder> folder,
                std::vector<FormDefinition> forms)
      : path_(std::move(path)), folder_(std::move(folder)), forms_(std::move(forms)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObj) override {
    return QueryFor(riid, ppvObj, {&IID_IMAPIFormContainer});
  }

  HRESULT STDMETHODCALLTYPE GetLastError(HRESULT hResult, ULONG ulFlags,
                                         LPMAPIERROR* lppMAPIError) override {
    return mapi::MakeLastError(hResult, ulFlags, "forms registry", lppMAPIError);
  }

  // Installs the form described by the FORM file at szCfgPathName, replacing a form of the same
  // message class only with MAPIFORM_INSTALL_OVERWRITEONCONFLICT (else MAPI_E_COLLISION).
  HRESULT STDMETHODCALLTYPE InstallForm(ULONG_PTR, ULONG ulFlags, LPCTSTR szCfgPathName) override {
    if (szCfgPathName == nullptr) return MAPI_E_INVALID_PARAMETER;
    HRESULT hr = gInstallForm.Check();
    if (FAILED(hr)) return hr;
    std::ifstream in(szCfgPathName, std::ios::binary);
    if (!in) return MAPI_E_NOT_FOUND;
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off the parser answers a discarded value for text that is not JSON,
    // an empty file included, so bad syntax and a bad form both end as MAPI_E_CORRUPT_DATA.
    const nlohmann::json value = nlohmann::json::parse(text.str(), nullptr, false);
    FormDefinition form;
    std::string error;
    if (value.is_discarded() || !ReadFormDefinition(value, "", &form, &error)) {
      return MAPI_E_CORRUPT_DATA;
    }
    const bool exists = Find(form.messageClass) != forms_.end();
    if (exists && (ulFlags & MAPIFORM_INSTALL_OVERWRITEONCONFLICT) == 0) return MAPI_E_COLLISION;
    // A replaced form is taken out and the new one appended, so it moves to the end of the list:
    // replacing the first of two forms leaves it second.
    if (exists) {
      hr = RemoveForm(form.messageClass.c_str());
      if (FAILED(hr)) return hr;
    }
    if (folder_) {
      hr = AddFolderForm(folder_.get(), form);
      if (FAILED(hr)) return hr;
      forms_.push_back(std::move(form));
      return S_OK;
    }
    // A registry without a file has an empty list, so nothing was removed above when this is
    // reached.
    if (path_.empty()) return MAPI_E_NO_SUPPORT;
    // The writer takes the complete list, so the change is made on a copy; if the write fails,
    // forms_ stays as it was.
    std::vector<FormDefinition> updated = forms_;
    updated.push_back(std::move(form));
    hr = WritePersonalRegistry(path_, updated);
    if (SUCCEEDED(hr)) forms_ = std::move(updated);
    return hr;
  }

  HRESULT STDMETHODCALLTYPE RemoveForm(LPCSTR szMessageClass) override {
    if (szMessageClass == nullptr) return MAPI_E_INVALID_PARAMETER;
    // A registry without a file ends here with MAPI_E_NOT_FOUND, since its list is empty, and so
    // never reaches the write with an empty path.
    const auto it = Find(szMessageClass);
    if (it == forms_.end()) return MAPI_E_NOT_FOUND;
    if (folder_) {
      const HRESULT hr = RemoveFolderForm(folder_.get(), szMessageClass);
      if (FAILED(hr)) return hr;
      forms_.erase(it);
      return S_OK;
    }
    std::vector<FormDefinition> updated = forms_;
    // The iterator belongs to forms_, so its offset is carried over to the copy.
    updated.erase(updated.begin() + (it - forms_.begin()));
    const HRESULT hr = WritePersonalRegistry(path_, updated);
    if (SUCCEEDED(hr)) forms_ = std::move(updated);
    return hr;
  }

  // Form descriptions (IMAPIFormInfo) are not offered: the registries serve field sets.
  HRESULT STDMETHODCALLTYPE ResolveMessageClass(LPCSTR, ULONG, LPMAPIFORMINFO* pforminfo) override {
    if (pforminfo != nullptr) *pforminfo = nullptr;
    return MAPI_E_NO_SUPPORT;
  }
  HRESULT STDMETHODCALLTYPE ResolveMultipleMessageClasses(
      LPSMESSAGECLASSARRAY, ULONG, LPSMAPIFORMINFOARRAY* ppfrminfoarray) override {
    if (ppfrminfoarray != nullptr) *ppfrminfoarray = nullptr;
    return MAPI_E_NO_SUPPORT;
  }

  HRESULT STDMETHODCALLTYPE CalcFormPropSet(ULONG ulFlags,
                                            LPMAPIFORMPROPARRAY* ppResults) override {
    if (ppResults == nullptr) return MAPI_E_INVALID_PARAMETER;
    *ppResults = nullptr;
    // The flags are compared as whole values: a further bit set beside either of them is refused.
    if (ulFlags != FORMPROPSET_UNION && ulFlags != FORMPROPSET_INTERSECTION) {
      return MAPI_E_UNKNOWN_FLAGS;
    }
    const HRESULT hr = gCalcFormPropSet.Check();
    if (FAILED(hr)) return hr;
    return BuildFormPropArray(CombineFields(forms_, ulFlags), ppResults);
  }

  HRESULT STDMETHODCALLTYPE GetDisplay(ULONG ulFlags, LPTSTR* pszDisplayName) override {
    if (pszDisplayName == nullptr) return MAPI_E_INVALID_PARAMETER;
    *pszDisplayName = nullptr;
    if ((ulFlags & MAPI_UNICODE) != 0) return MAPI_E_BAD_CHARWIDTH;
    std::string name = "Personal Forms";
    if (folder_) {
      LPSPropValue value = nullptr;
      if (SUCCEEDED(HrGetOneProp(folder_.get(), PR_DISPLAY_NAME_A, &value))) {
        // The text is copied into the string here, so the property buffer can be freed at once.
        name = value->Value.lpszA;
        MAPIFreeBuffer(value);
      }
    }
    // The extra byte holds the terminating null: "Personal Forms" takes 15 bytes. The caller
    // receives the buffer and frees it with MAPIFreeBuffer.
    auto text = mapi::AllocateBuffer<char>(name.size() + 1);
    if (!text) return MAPI_E_NOT_ENOUGH_MEMORY;
    std::memcpy(text.get(), name.c_str(), name.size() + 1);
    *pszDisplayName = text.release();
    return S_OK;
  }

 private:
  // Answers the first match or end(). Any change to forms_ makes the iterator invalid.
  std::vector<FormDefinition>::iterator Find(std::string_view messageClass) {
    for (auto it = forms_.begin(); it != forms_.end(); ++it) {
      if (SameMessageClass(it->messageClass, messageClass)) return it;
    }
    return forms_.end();
  }

  std::filesystem::path path_;
  MapiPtr<IMAPIFolder> folder_;
  std::vector<FormDefinition> forms_;  // the registry as last read or written
};

}  // namespace

HRESULT OpenPersonalContainer(const std::filesystem::path& path, LPMAPIFORMCONTAINER* out) {
  *out = nullptr;
  std::vector<FormDefinition> forms;
  if (!path.empty()) {
    std::string error;
    const HRESULT hr = ReadPersonalRegistry(path, &forms, &error);
    if (FAILED(hr)) return hr;
  }
  *out = new FormContainer(path, MapiPtr<IMAPIFolder>(), std::move(forms));
  return S_OK;
}

HRESULT OpenFolderContainer(IMAPIFolder* folder, LPMAPIFORMCONTAINER* out) {
  *out = nullptr;
  if (folder == nullptr) return MAPI_E_INVALID_PARAMETER;
  std::vector<FormDefinition> forms;
  const HRESULT hr = ReadFolderRegistry(folder, &forms);
  if (FAILED(hr)) return hr;
  // The smart pointer takes over a reference without adding one, so the container's own is added
  // here. Without it, destroying the container would use up the caller's reference.
  folder->AddRef();
  *out = new FormContainer({}, MapiPtr<IMAPIFolder>(folder), std::move(forms));
  return S_OK;
}

}  // namespace qv::forms
