// MAPIAllocateBuffer, MAPIAllocateMore and MAPIFreeBuffer: linked allocations.
//
// Every block carries a header in front of the caller's bytes: a tag that tells a root block
// from a linked one, and the singly linked list of blocks allocated "more" on the root.  Freeing
// the root frees the list.  Blocks are zero-filled, which keeps partly built structures safe to
// free on any failure path.
#include <cstdlib>
#include <cstring>

#include "fault_hook.h"
#include "mapi/mapi_functions.h"

namespace {

constexpr uint32_t kRootTag = 0x4D415031;    // a block from MAPIAllocateBuffer
constexpr uint32_t kLinkedTag = 0x4D41504C;  // a block from MAPIAllocateMore

struct alignas(16) BlockHeader {
  uint32_t tag;
  uint32_t size;
  BlockHeader* next;  // root: first linked block; linked: the next linked block of the same root
};
static_assert(sizeof(BlockHeader) == 16);

BlockHeader* HeaderOf(void* p) { return static_cast<BlockHeader*>(p) - 1; }

void* NewBlock(ULONG size, uint32_t tag) {
  auto* h = static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + size));
  if (!h) return nullptr;
  h->tag = tag;
  h->size = size;
  h->next = nullptr;
  return h + 1;
}

qv::fault::Point gAllocateBuffer("MAPIAllocateBuffer", qv::fault::Kind::kAllocation);
qv::fault::Point gAllocateMore("MAPIAllocateMore", qv::fault::Kind::kAllocation);
qv::fault::Point gFreeBuffer("MAPIFreeBuffer", qv::fault::Kind::kUncounted);

}  // namespace

extern "C" {

SCODE STDMETHODCALLTYPE MAPIAllocateBuffer(ULONG cbSize, LPVOID* lppBuffer) noexcept {
  if (!lppBuffer) return MAPI_E_INVALID_PARAMETER;
  *lppBuffer = nullptr;
  if (HRESULT hr = gAllocateBuffer.Check(); FAILED(hr)) return hr;
  void* p = NewBlock(cbSize, kRootTag);
  if (!p) return MAPI_E_NOT_ENOUGH_MEMORY;
  *lppBuffer = p;
  return S_OK;
}

SCODE STDMETHODCALLTYPE MAPIAllocateMore(ULONG cbSize, LPVOID lpObject,
                                         LPVOID* lppBuffer) noexcept {
  if (!lppBuffer) return MAPI_E_INVALID_PARAMETER;
  *lppBuffer = nullptr;
  if (!lpObject) return MAPI_E_INVALID_PARAMETER;
  BlockHeader* parent = HeaderOf(lpObject);
  if (parent->tag != kRootTag) return MAPI_E_INVALID_PARAMETER;
  if (HRESULT hr = gAllocateMore.Check(); FAILED(hr)) return hr;
  void* p = NewBlock(cbSize, kLinkedTag);
  if (!p) return MAPI_E_NOT_ENOUGH_MEMORY;
  BlockHeader* child = HeaderOf(p);
  child->next = parent->next;
  parent->next = child;
  *lppBuffer = p;
  return S_OK;
}

ULONG STDMETHODCALLTYPE MAPIFreeBuffer(LPVOID lpBuffer) noexcept {
  (void)gFreeBuffer.Check();
  if (!lpBuffer) return 0;
  BlockHeader* root = HeaderOf(lpBuffer);
  // A linked block goes with its root: freeing it alone does nothing.
  if (root->tag != kRootTag) return 0;
  BlockHeader* h = root->next;
  while (h) {
    BlockHeader* next = h->next;
    std::free(h);
    h = next;
  }
  std::free(root);
  return 0;
}

void STDMETHODCALLTYPE FreeProws(LPSRowSet lpRows) noexcept {
  if (!lpRows) return;
  for (ULONG i = 0; i < lpRows->cRows; ++i) MAPIFreeBuffer(lpRows->aRow[i].lpProps);
  MAPIFreeBuffer(lpRows);
}

}  // extern "C"
