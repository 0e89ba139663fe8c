// MAPI memory chains and the exported helpers: linked blocks freed with their root, the FILETIME
// arithmetic, and HrGetOneProp over a property object.
#include <gtest/gtest.h>

#include "mapi/mapi.h"
#include "mapi/qv_fault.h"
#include "testing/provider_test_store.h"

namespace qv::mapi {
namespace {

// Exercises the exported memory calls and helpers at their edges: chains of linked blocks, refused
// arguments, injected allocation failures, 64-bit times split in two halves, and the lookup of one
// property. Linked blocks are released only through their root. The test that arms faults resets
// the hook before and after, so its counts start at zero and no fault stays behind.
TEST(MapiMemory, LinkedBlocksAreZeroedAndGoWithTheirRoot) {
  void* root = nullptr;
  ASSERT_EQ(MAPIAllocateBuffer(64, &root), S_OK);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(static_cast<BYTE*>(root)[i], 0);
  std::vector<void*> more;
  for (int i = 0; i < 100; ++i) {
    void* p = nullptr;
    ASSERT_EQ(MAPIAllocateMore(static_cast<ULONG>(16 + i), root, &p), S_OK);
    // Writes up to the last byte asked for, so a block that is too short shows up in the sanitizer
    // build.
    std::memset(p, 0xAB, 16 + i);
    more.push_back(p);
  }
  // Freeing a linked block alone does nothing; freeing the root frees the chain (the sanitizer
  // build reports a leak or a double free otherwise).
  EXPECT_EQ(MAPIFreeBuffer(more[3]), 0u);
  EXPECT_EQ(MAPIFreeBuffer(root), 0u);
  EXPECT_EQ(MAPIFreeBuffer(nullptr), 0u);
}

TEST(MapiMemory, BadArgumentsAndFailedAllocationsAnswerErrors) {
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(MAPIAllocateBuffer(8, nullptr), MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(MAPIAllocateMore(8, nullptr, &p), MAPI_E_INVALID_PARAMETER);
  EXPECT_EQ(p, nullptr);
  QvFaultReset();
  // The number counts both allocation functions together: the root is allocation 1 and passes, the
  // linked block is allocation 2 and fails once, and the retry passes.
  ASSERT_EQ(QvFaultFailAllocations(2, QV_FAULT_ONCE), S_OK);
  void* root = nullptr;
  ASSERT_EQ(MAPIAllocateBuffer(8, &root), S_OK);
  void* child = reinterpret_cast<void*>(1);
  EXPECT_EQ(MAPIAllocateMore(8, root, &child), MAPI_E_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(child, nullptr);
  ASSERT_EQ(MAPIAllocateMore(8, root, &child), S_OK);
  EXPECT_EQ(QvFaultCallCount("MAPIAllocateMore"), 2u);
  MAPIFreeBuffer(root);
  QvFaultReset();
}

TEST(MapiMemory, FileTimeArithmetic) {
  struct Case {
    uint64_t a, b;
  };
  // The largest pair gives 0xFFFFFFFE00000001, which still fits in 64 bits, so the plain product
  // is a valid expectation.
  for (Case c :
       {Case{0, 0}, Case{1, 1}, Case{0xFFFFFFFFull, 0xFFFFFFFFull}, Case{123456789, 10000000}}) {
    FILETIME m = FtMulDwDw(static_cast<DWORD>(c.a), static_cast<DWORD>(c.b));
    uint64_t product = (uint64_t{m.dwHighDateTime} << 32) | m.dwLowDateTime;
    EXPECT_EQ(product, c.a * c.b);
    FILETIME neg = FtNegFt(m);
    // A value plus its negation wraps to zero modulo 2^64.
    FILETIME sum = FtAddFt(m, neg);
    EXPECT_EQ(sum.dwLowDateTime, 0u);
    EXPECT_EQ(sum.dwHighDateTime, 0u);
  }
  FILETIME one{1, 0};
  FILETIME minusOne = FtNegFt(one);
  EXPECT_EQ(minusOne.dwLowDateTime, 0xFFFFFFFFu);
  EXPECT_EQ(minusOne.dwHighDateTime, 0xFFFFFFFFu);
}

TEST(MapiMemory, HrGetOnePropAnswersTheValueOrNotFound) {
  testing::ProviderTestStore s("Named");
  LPSPropValue v = nullptr;
  ASSERT_EQ(HrGetOneProp(s.store.get(), PR_DISPLAY_NAME_A, &v), S_OK);
  EXPECT_STREQ(v->Value.lpszA, "Named");
  MAPIFreeBuffer(v);
  // The dummy shows that a failed lookup clears the output.
  v = reinterpret_cast<LPSPropValue>(1);
  EXPECT_EQ(HrGetOneProp(s.folder.get(), PR_BODY_A, &v), MAPI_E_NOT_FOUND);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(HrGetOneProp(nullptr, PR_BODY_A, &v), MAPI_E_INVALID_PARAMETER);
}

}  // namespace
}  // namespace qv::mapi
