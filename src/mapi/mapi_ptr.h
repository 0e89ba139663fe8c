// Owning holders for what MAPI hands out: interface pointers (released with Release) and MAPI
// memory (freed with MAPIFreeBuffer through the bound function table).
//
// Both are move-only; the holder that owns an object releases it exactly once.  A helper that
// returns an object through a holder leaves the holder empty on failure.
#pragma once

#include <memory>
#include <utility>

#include "mapi/mapi_function_table.h"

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

// Frees MAPI memory with MAPIFreeBuffer.
struct MapiBufferDeleter {
  void operator()(void* p) const {
    if (p) Mapi().MAPIFreeBuffer(p);
  }
};

// Holds one block of MAPI memory (and everything linked to it with MAPIAllocateMore).
template <class T>
using MapiBuffer = std::unique_ptr<T, MapiBufferDeleter>;
