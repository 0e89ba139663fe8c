// For unit tests of table code: MAPI memory functions (blocks with linked children, freed
// together) made the ones the shared code calls, for the life of the object.  The tests of the
// table code need no message store, so they do not link the provider.
#pragma once

#include <cstdlib>

#include <mapi/mapi.h>

#include "mapi/mapi_function_table.h"

class TestMapiMemory {
 public:
  TestMapiMemory() {
    MapiFunctions functions;
    functions.MAPIAllocateBuffer = &Allocate;
    functions.MAPIAllocateMore = &AllocateMore;
    functions.MAPIFreeBuffer = &Free;
    SetMapiFunctions(functions);
  }
  ~TestMapiMemory() { SetMapiFunctions(MapiFunctions{}); }
  TestMapiMemory(const TestMapiMemory&) = delete;
  TestMapiMemory& operator=(const TestMapiMemory&) = delete;

 private:
  struct alignas(16) Header {
    Header* linked;  // the next block freed with this one
  };

  static SCODE STDMETHODCALLTYPE Allocate(ULONG size, LPVOID* buffer) noexcept {
    auto* header = static_cast<Header*>(std::calloc(1, sizeof(Header) + size));
    if (header == nullptr) return MAPI_E_NOT_ENOUGH_MEMORY;
    *buffer = header + 1;
    return S_OK;
  }
  static SCODE STDMETHODCALLTYPE AllocateMore(ULONG size, LPVOID parent, LPVOID* buffer) noexcept {
    const SCODE sc = Allocate(size, buffer);
    if (FAILED(sc)) return sc;
    Header* owner = static_cast<Header*>(parent) - 1;
    Header* child = static_cast<Header*>(*buffer) - 1;
    child->linked = owner->linked;
    owner->linked = child;
    return S_OK;
  }
  static ULONG STDMETHODCALLTYPE Free(LPVOID buffer) noexcept {
    Header* header = buffer != nullptr ? static_cast<Header*>(buffer) - 1 : nullptr;
    while (header != nullptr) {
      Header* next = header->linked;
      std::free(header);
      header = next;
    }
    return 0;
  }
};
