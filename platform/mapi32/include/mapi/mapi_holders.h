// Owning holders for what MAPI hands out: interface pointers (released with Release) and MAPI
// memory (freed with MAPIFreeBuffer).  The system, the stand-ins, the tools, the tests and the
// benchmarks all hold MAPI objects in these.
//
// Both are move-only (MapiPtr::Share takes a second reference explicitly); the holder that owns
// an object releases it exactly once.  A helper that returns an object through a holder leaves
// the holder empty on failure.
#pragma once

#include <memory>
#include <utility>

#include "mapi/mapi_functions.h"
#include "mapi/mapi_interfaces.h"

// Holds one reference to a COM-style interface.
template <class T>
class MapiPtr {
 public:
  MapiPtr() = default;
  // Takes over the reference `p` carries (no AddRef).
  explicit MapiPtr(T* p) : p_(p) {}
  ~MapiPtr() { reset(); }
  MapiPtr(const MapiPtr&) = delete;
  MapiPtr& operator=(const MapiPtr&) = delete;
  MapiPtr(MapiPtr&& other) noexcept : p_(other.release()) {}
  MapiPtr& operator=(MapiPtr&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // Releases the held reference (if any) and takes over `p`.
  void reset(T* p = nullptr) {
    T* old = p_;
    p_ = p;
    if (old) old->Release();
  }
  // A second holder of the same object, with a reference of its own (AddRef).  Copies are never
  // implicit: sharing an object is said where it happens.
  MapiPtr Share() const {
    if (p_) p_->AddRef();
    return MapiPtr(p_);
  }
  // Gives up ownership without releasing.
  T* release() { return std::exchange(p_, nullptr); }
  // Releases the held reference and returns the slot for a MAPI call to fill, typed as MAPI's
  // out-parameters of opened objects are.
  T** put() {
    reset();
    return &p_;
  }
  // The same slot as a generic interface out-parameter (OpenEntry, OpenMsgStore, ...).
  template <class U>
  U** put_as() {
    reset();
    return reinterpret_cast<U**>(&p_);
  }

 private:
  T* p_ = nullptr;
};

// Frees MAPI memory with the MAPIFreeBuffer the program links.
struct LinkedMapiFree {
  void operator()(void* p) const noexcept {
    if (p) MAPIFreeBuffer(p);
  }
};

// Holds one block of MAPI memory (and everything linked to it with MAPIAllocateMore).  `Free` is
// the MAPIFreeBuffer that frees it: the linked one, or for code that binds MAPI at run time a
// deleter that calls the bound function.
template <class T, class Free = LinkedMapiFree>
using MapiBuffer = std::unique_ptr<T, Free>;
