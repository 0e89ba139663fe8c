// MAPI memory inside the provider: RAII holders for blocks from MAPIAllocateBuffer, and typed
// allocation helpers for blocks linked to a parent with MAPIAllocateMore.
//
// A block handed out by an interface method belongs to the caller, who frees it with one
// MAPIFreeBuffer; everything allocated "more" on it goes with it.
#pragma once

#include <memory>

#include "mapi/mapi_functions.h"

namespace qv::mapi {

struct MapiFreer {
  void operator()(void* p) const noexcept { MAPIFreeBuffer(p); }
};

// The provider's own holder of one MAPI block (and everything linked to it), freed by its own
// MAPIFreeBuffer.
template <typename T>
using ProviderBuffer = std::unique_ptr<T, MapiFreer>;

// Allocates a zeroed block of `bytes` (at least one byte).  Null when the allocation fails.
template <typename T>
ProviderBuffer<T> AllocateBuffer(size_t bytes) {
  void* p = nullptr;
  if (bytes > 0xFFFFFFFFu ||
      FAILED(MAPIAllocateBuffer(static_cast<ULONG>(bytes ? bytes : 1), &p))) {
    return ProviderBuffer<T>();
  }
  return ProviderBuffer<T>(static_cast<T*>(p));
}

// Allocates a zeroed block linked to `parent`; null when the allocation fails.
template <typename T>
T* AllocateMore(size_t bytes, void* parent) {
  void* p = nullptr;
  if (bytes > 0xFFFFFFFFu ||
      FAILED(MAPIAllocateMore(static_cast<ULONG>(bytes ? bytes : 1), parent, &p))) {
    return nullptr;
  }
  return static_cast<T*>(p);
}

// Frees a row set and leaves the pointer null.
inline void FreeRows(LPSRowSet& rows) {
  if (rows) FreeProws(rows);
  rows = nullptr;
}

}  // namespace qv::mapi
