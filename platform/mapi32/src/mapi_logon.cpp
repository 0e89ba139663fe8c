// MAPIInitialize, MAPIUninitialize and MAPILogonEx: choosing the profile, checking its password
// and making the session; the embedded default profile.
#include <atomic>
#include <optional>

#include "fault_hook.h"
#include "mapi/mapi_functions.h"
#include "mapi/qv_admin.h"
#include "profile_store.h"
#include "qv/ui_script.h"
#include "session.h"

namespace {

qv::fault::Point fpInitialize("MAPIInitialize", qv::fault::Kind::kCall);
qv::fault::Point fpLogonEx("MAPILogonEx", qv::fault::Kind::kCall);

std::atomic<int> gInitialized{0};

constexpr const char kDefaultProfile[] = "Default";

// With no profile at all, the "Default" profile over the demo mailbox is made on first use.
HRESULT EnsureSomeProfile() {
  std::vector<std::string> names;
  if (HRESULT hr = qv::mapi::ListProfiles(&names); FAILED(hr)) return hr;
  if (!names.empty()) return S_OK;
  return QvCreateDemoProfile(kDefaultProfile);
}

// The profile an empty name stands for: chosen by the user, or the default one.
HRESULT ChooseProfile(bool ui, std::string* name) {
  if (!ui) return qv::mapi::DefaultProfileName(name) == S_OK ? S_OK : MAPI_E_LOGON_FAILED;
  std::vector<std::string> names;
  if (HRESULT hr = qv::mapi::ListProfiles(&names); FAILED(hr)) return hr;
  std::string preferred;
  size_t index = 0;
  if (SUCCEEDED(qv::mapi::DefaultProfileName(&preferred))) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == preferred) index = i;
    }
  }
  std::optional<size_t> choice =
      qv::ui::ChooseFromList("Choose Profile", "Profile Name:", names, index);
  if (!choice || *choice >= names.size()) return MAPI_E_USER_CANCEL;
  *name = names[*choice];
  return S_OK;
}

}  // namespace

extern "C" {

HRESULT STDMETHODCALLTYPE MAPIInitialize(LPVOID) noexcept {
  qv::fault::LoadPlanFromEnvironment();
  if (HRESULT hr = fpInitialize.Check(); FAILED(hr)) return hr;
  gInitialized.fetch_add(1);
  return S_OK;
}

void STDMETHODCALLTYPE MAPIUninitialize() noexcept {
  int n = gInitialized.load();
  while (n > 0 && !gInitialized.compare_exchange_weak(n, n - 1)) {
  }
}

HRESULT STDMETHODCALLTYPE MAPILogonEx(ULONG_PTR, LPTSTR lpszProfileName, LPTSTR lpszPassword,
                                      ULONG flFlags, LPMAPISESSION* lppSession) noexcept {
  if (!lppSession) return MAPI_E_INVALID_PARAMETER;
  *lppSession = nullptr;
  if (HRESULT hr = fpLogonEx.Check(); FAILED(hr)) return hr;
  if (gInitialized.load() == 0) return MAPI_E_NOT_INITIALIZED;
  if (flFlags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
  try {
    if (HRESULT hr = EnsureSomeProfile(); FAILED(hr)) return MAPI_E_LOGON_FAILED;
    std::string name = lpszProfileName ? lpszProfileName : "";
    if (name.empty()) {
      if (HRESULT hr = ChooseProfile(flFlags & MAPI_LOGON_UI, &name); FAILED(hr)) return hr;
    }
    qv::mapi::Profile profile;
    if (FAILED(qv::mapi::LoadProfile(name, &profile))) return MAPI_E_LOGON_FAILED;
    if (!profile.passwordHash.empty()) {
      // A profile with a password needs it: there is no password prompt.
      if (!lpszPassword || !*lpszPassword ||
          !qv::mapi::PasswordMatches(profile.passwordHash, lpszPassword)) {
        return MAPI_E_LOGON_FAILED;
      }
    }
    return qv::mapi::CreateSession(std::move(profile), lppSession);
  } catch (const std::exception&) {
    return MAPI_E_NOT_ENOUGH_MEMORY;
  }
}

}  // extern "C"
