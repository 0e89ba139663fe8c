// The client's IExchExtCallback for one context: what an extension asks its host for (version,
// window, menu bar, toolbars, session, the context's store and object, the selection, positions of
// the client's own commands), answered from what the context's owner (a viewer, a property sheet)
// has set.
//
// The owner creates the callback, keeps it as long as the context and updates it as the
// selection moves; AddRef and Release only count (an extension that keeps the callback past its
// context is in error).  The callback holds one reference to the session, address book, store and
// object it is given and releases them when replaced or destroyed; it hands each caller a
// reference of its own.  Every method consults the fault plan (callback_faults.h) first.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "mailclient/exchext.h"

namespace qv::mailclient {

// The client's build version: major number 13 in the high 16 bits.
inline constexpr ULONG kClientBuildVersion = EECBGV_BUILDVERSION_MAJOR | 0x0FA1u;

// One selected item.
struct SelectionItem {
  std::vector<BYTE> entry_id;
  ULONG type = 0;             // MAPI_STORE, MAPI_FOLDER or MAPI_MESSAGE
  std::string message_class;  // messages only
  ULONG message_flags = 0;    // PR_MESSAGE_FLAGS of a message
};

class ClientCallback final : public IExchExtCallback {
 public:
  ClientCallback() = default;
  ~ClientCallback();
  ClientCallback(const ClientCallback&) = delete;
  ClientCallback& operator=(const ClientCallback&) = delete;

  void SetWindow(HWND window, HMENU menu) { window_ = window, menu_ = menu; }
  void SetToolbar(ULONG tbid, HWND toolbar) { toolbars_[tbid] = toolbar; }
  // Each takes a reference of its own (null clears).
  void SetSession(LPMAPISESSION session, LPADRBOOK address_book);
  void SetObject(LPMDB store, LPMAPIPROP object);
  void SetSelection(std::vector<SelectionItem> selection) { selection_ = std::move(selection); }

  MAPIMETHOD(QueryInterface)(REFIID riid, void** ppvObj) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return references_ > 1 ? --references_ : 1; }

  MAPIMETHOD(GetVersion)(ULONG* lpulVersion, ULONG ulFlags) override;
  MAPIMETHOD(GetWindow)(HWND* lphwnd) override;
  MAPIMETHOD(GetMenu)(HMENU* lphmenu) override;
  MAPIMETHOD(GetToolbar)(ULONG tbid, HWND* lphwndToolbar) override;
  MAPIMETHOD(GetSession)(LPMAPISESSION* lppses, LPADRBOOK* lppab) override;
  MAPIMETHOD(GetObject)(LPMDB* lppmdb, LPMAPIPROP* lppmp) override;
  MAPIMETHOD(GetSelectionCount)(ULONG* lpceid) override;
  MAPIMETHOD(GetSelectionItem)
  (ULONG lIndex, ULONG* lpcbEid, LPENTRYID* lppeid, ULONG* lpulType, LPSTR lpszMsgClass,
   ULONG cbMsgClass, ULONG* lpulMsgFlags, ULONG ulFlags) override;
  MAPIMETHOD(GetMenuPos)
  (ULONG cmdid, HMENU* lphmenu, ULONG* lpmposMin, ULONG* lpmposMax, ULONG ulFlags) override;

 private:
  ULONG references_ = 1;
  HWND window_ = nullptr;
  HMENU menu_ = nullptr;
  std::map<ULONG, HWND> toolbars_;
  LPMAPISESSION session_ = nullptr;
  LPADRBOOK address_book_ = nullptr;
  LPMDB store_ = nullptr;
  LPMAPIPROP object_ = nullptr;
  std::vector<SelectionItem> selection_;
};

}  // namespace qv::mailclient
