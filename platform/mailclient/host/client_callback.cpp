/*
 * Answers an extension's questions from values the context's owner has set beforehand. Each Get
 * method first asks CallbackFaultFor and returns a planned failure before it touches an output;
 * after that it checks its arguments and copies out the stored state. COM objects go through two
 * helpers that keep the reference counts balanced, one for storing and one for handing out.
 * Windows and menus are plain handles, which this class neither counts nor destroys.
 */
#include "host/client_callback.h"

#include <cstring>

#include "host/callback_faults.h"

namespace qv::mailclient {
namespace {

// Takes the new reference before dropping the old one. If the same object is set again and the
// slot holds its last reference, the other order would destroy it before AddRef.
template <typename T>
void Replace(T** slot, T* value) {
  if (value != nullptr) value->AddRef();
  if (*slot != nullptr) (*slot)->Release();
  *slot = value;
}

// A null out means the caller does not want this object. A null value is still written, so the
// caller sees that nothing is set; otherwise the caller must release what it gets.
template <typename T>
void HandOut(T* value, T** out) {
  if (out == nullptr) return;
  if (value != nullptr) value->AddRef();
  *out = value;
}

}  // namespace

// Setting null releases the four references still held.
ClientCallback::~ClientCallback() {
  SetSession(nullptr, nullptr);
  SetObject(nullptr, nullptr);
}

void ClientCallback::SetSession(LPMAPISESSION session, LPADRBOOK address_book) {
  Replace(&session_, session);
  Replace(&address_book_, address_book);
}

void ClientCallback::SetObject(LPMDB store, LPMAPIPROP object) {
  Replace(&store_, store);
  Replace(&object_, object);
}

HRESULT ClientCallback::QueryInterface(REFIID riid, void** ppvObj) {
  if (ppvObj == nullptr) return E_INVALIDARG;
  if (riid == IID_IUnknown || riid == IID_IExchExtCallback) {
    *ppvObj = static_cast<IExchExtCallback*>(this);
    // The pointer handed out counts as a reference of the caller, who balances it with Release.
    AddRef();
    return S_OK;
  }
  *ppvObj = nullptr;
  return E_NOINTERFACE;
}

HRESULT ClientCallback::GetVersion(ULONG* lpulVersion, ULONG ulFlags) {
  if (HRESULT hr = CallbackFaultFor("GetVersion"); FAILED(hr)) return hr;
  if (lpulVersion == nullptr) return E_INVALIDARG;
  // Build, actual and virtual versions are the same client here.
  if ((ulFlags & (EECBGV_GETBUILDVERSION | EECBGV_GETACTUALVERSION | EECBGV_GETVIRTUALVERSION)) ==
      0) {
    return E_INVALIDARG;
  }
  *lpulVersion = kClientBuildVersion;
  return S_OK;
}

HRESULT ClientCallback::GetWindow(HWND* lphwnd) {
  if (HRESULT hr = CallbackFaultFor("GetWindow"); FAILED(hr)) return hr;
  if (lphwnd == nullptr) return E_INVALIDARG;
  *lphwnd = window_;
  return S_OK;
}

HRESULT ClientCallback::GetMenu(HMENU* lphmenu) {
  if (HRESULT hr = CallbackFaultFor("GetMenu"); FAILED(hr)) return hr;
  if (lphmenu == nullptr) return E_INVALIDARG;
  *lphmenu = menu_;
  return S_OK;
}

HRESULT ClientCallback::GetToolbar(ULONG tbid, HWND* lphwndToolbar) {
  if (HRESULT hr = CallbackFaultFor("GetToolbar"); FAILED(hr)) return hr;
  if (lphwndToolbar == nullptr) return E_INVALIDARG;
  // An identifier that was never set gives MAPI_E_NOT_FOUND and a null window, so no old handle
  // stays in the caller's variable.
  auto found = toolbars_.find(tbid);
  *lphwndToolbar = found == toolbars_.end() ? nullptr : found->second;
  return found == toolbars_.end() ? MAPI_E_NOT_FOUND : S_OK;
}

HRESULT ClientCallback::GetSession(LPMAPISESSION* lppses, LPADRBOOK* lppab) {
  if (HRESULT hr = CallbackFaultFor("GetSession"); FAILED(hr)) return hr;
  // With no session set this still answers S_OK and writes null, so callers must check the
  // pointers as well as the result.
  HandOut(session_, lppses);
  HandOut(address_book_, lppab);
  return S_OK;
}

HRESULT ClientCallback::GetObject(LPMDB* lppmdb, LPMAPIPROP* lppmp) {
  if (HRESULT hr = CallbackFaultFor("GetObject"); FAILED(hr)) return hr;
  HandOut(store_, lppmdb);
  HandOut(object_, lppmp);
  return S_OK;
}

HRESULT ClientCallback::GetSelectionCount(ULONG* lpceid) {
  if (HRESULT hr = CallbackFaultFor("GetSelectionCount"); FAILED(hr)) return hr;
  if (lpceid == nullptr) return E_INVALIDARG;
  *lpceid = static_cast<ULONG>(selection_.size());
  return S_OK;
}

HRESULT ClientCallback::GetSelectionItem(ULONG lIndex, ULONG* lpcbEid, LPENTRYID* lppeid,
                                         ULONG* lpulType, LPSTR lpszMsgClass, ULONG cbMsgClass,
                                         ULONG* lpulMsgFlags, ULONG /*ulFlags*/) {
  if (HRESULT hr = CallbackFaultFor("GetSelectionItem"); FAILED(hr)) return hr;
  // Cleared before the index check, so a caller that frees its pointer after a failure does not
  // free a stale one.
  if (lppeid != nullptr) *lppeid = nullptr;
  if (lIndex >= selection_.size()) return MAPI_E_NOT_FOUND;
  const SelectionItem& item = selection_[lIndex];
  if (lppeid != nullptr) {
    void* copy = nullptr;
    // The caller owns this copy and frees it with MAPIFreeBuffer. It is made before the other
    // outputs are written, so a failed allocation leaves them untouched.
    if (SCODE sc = MAPIAllocateBuffer(static_cast<ULONG>(item.entry_id.size()), &copy);
        FAILED(sc)) {
      return sc;
    }
    // The data pointer of an empty vector may be null, which memcpy must not be given even for
    // zero bytes.
    if (!item.entry_id.empty()) std::memcpy(copy, item.entry_id.data(), item.entry_id.size());
    *lppeid = static_cast<LPENTRYID>(copy);
  }
  if (lpcbEid != nullptr) *lpcbEid = static_cast<ULONG>(item.entry_id.size());
  if (lpulType != nullptr) *lpulType = item.type;
  // A size of 0 would make cbMsgClass - 1 wrap around to a huge length.
  if (lpszMsgClass != nullptr && cbMsgClass > 0) {
    // Keeps one byte for the NUL: a class of 19 characters and a buffer of 9 give min(19, 8) = 8
    // characters, with the NUL at index 8.
    size_t length = std::min<size_t>(item.message_class.size(), cbMsgClass - 1);
    std::memcpy(lpszMsgClass, item.message_class.data(), length);
    lpszMsgClass[length] = '\0';
  }
  if (lpulMsgFlags != nullptr) *lpulMsgFlags = item.message_flags;
  return S_OK;
}

HRESULT ClientCallback::GetMenuPos(ULONG cmdid, HMENU* lphmenu, ULONG* lpmposMin, ULONG* lpmposMax,
                                   ULONG /*ulFlags*/) {
  if (HRESULT hr = CallbackFaultFor("GetMenuPos"); FAILED(hr)) return hr;
  if (lphmenu == nullptr) return E_INVALIDARG;
  *lphmenu = nullptr;
  // GetMenuItemCount answers -1 on failure, and then the loop does not run.
  int popups = menu_ == nullptr ? 0 : GetMenuItemCount(menu_);
  for (int i = 0; i < popups; ++i) {
    HMENU popup = GetSubMenu(menu_, i);
    // An item of the bar that opens no popup has no submenu to search.
    if (popup == nullptr) continue;
    int count = GetMenuItemCount(popup);
    for (int position = 0; position < count; ++position) {
      // Only the direct items of each popup are compared; nested submenus are not entered. The
      // first match ends the search, and both positions are then the same zero-based index.
      if (GetMenuItemID(popup, position) != cmdid) continue;
      *lphmenu = popup;
      if (lpmposMin != nullptr) *lpmposMin = static_cast<ULONG>(position);
      if (lpmposMax != nullptr) *lpmposMax = static_cast<ULONG>(position);
      return S_OK;
    }
  }
  return MAPI_E_NOT_FOUND;
}

}  // namespace qv::mailclient
