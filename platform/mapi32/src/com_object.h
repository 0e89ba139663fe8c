// The reference counting and interface discovery that every object of the provider shares.
//
// An object starts with one reference, owned by whoever created it (usually handed straight to
// the caller of Open..., Create..., Get...Table); the last Release deletes it.  References the
// provider keeps to other objects are held in MapiPtr (mapi/mapi_holders.h).
#pragma once

#include <atomic>
#include <initializer_list>

#include "mapi/mapi_holders.h"
#include "mapi/mapi_interfaces.h"

namespace qv::mapi {

template <typename Interface>
class ComObject : public Interface {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = refs_.fetch_sub(1) - 1;
    if (n == 0) delete this;
    return n;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

  // Answers this object for riid when it is IID_IUnknown or one of iids, else E_NOINTERFACE with
  // *ppv cleared.
  HRESULT QueryFor(REFIID riid, void** ppv, std::initializer_list<const IID*> iids) {
    if (!ppv) return MAPI_E_INVALID_PARAMETER;
    *ppv = nullptr;
    bool known = riid == IID_IUnknown;
    for (const IID* iid : iids) known = known || riid == *iid;
    if (!known) return E_NOINTERFACE;
    AddRef();
    *ppv = static_cast<Interface*>(this);
    return S_OK;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace qv::mapi
