// The reference counting and interface discovery that every object of the provider shares.
//
// An object starts with one reference, owned by whoever created it (usually handed straight to
// the caller of Open..., Create..., Get...Table); the last Release deletes it.
#pragma once

#include <atomic>
#include <initializer_list>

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

// Releases an interface when it goes; for holding references inside the provider.
template <typename T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* p) : p_(p) {}  // takes over one reference
  Ref(const Ref& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Ref& operator=(Ref o) noexcept {
    T* t = p_;
    p_ = o.p_;
    o.p_ = t;
    return *this;
  }
  ~Ref() {
    if (p_) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands the reference out (to an out-parameter).
  T* release() {
    T* t = p_;
    p_ = nullptr;
    return t;
  }
  T** put() {
    *this = Ref();
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace qv::mapi
