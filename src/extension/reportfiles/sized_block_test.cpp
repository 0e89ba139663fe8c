/*
 * Checks the block functions through their visible results: the reference, the stored length and
 * the data bytes. Blocks that must survive a whole test sit in a ScopedBlock, so a failed ASSERT
 * still frees them.
 */
#include "extension/reportfiles/sized_block.h"

#include <gtest/gtest.h>

namespace {

TEST(SizedBlock, AllocatesZeroedBlocksUpToTheSixteenBitLimit) {
  // 255 and 256 lie on either side of the point where the length needs its second prefix byte; 0
  // must still give a non-null reference.
  const size_t lengths[] = {0, 1, 2, 255, 256, 0x7FFF, 0xFFFF};
  for (size_t length : lengths) {
    SCOPED_TRACE(length);
    ScopedBlock block;
    ASSERT_TRUE(AllocBlock(block.ref(), length));
    ASSERT_NE(block.data(), nullptr);
    EXPECT_EQ(block.size(), length);
    for (size_t i = 0; i < length; ++i) ASSERT_EQ(block.data()[i], 0) << i;
  }
}

TEST(SizedBlock, ALengthBeyondSixteenBitsIsRefusedWithNoBlock) {
  // The variable's own address serves as the non-null start value; it is never dereferenced,
  // because AllocBlock overwrites it first.
  BYTE* ref = reinterpret_cast<BYTE*>(&ref);  // anything but null
  EXPECT_FALSE(AllocBlock(&ref, 0x10000));
  EXPECT_EQ(ref, nullptr);
}

TEST(SizedBlock, ResizeKeepsTheBytesAndZeroesTheNewOnes) {
  ScopedBlock block;
  ASSERT_TRUE(AllocBlock(block.ref(), 3));
  block.data()[0] = 'a';
  block.data()[1] = 'b';
  block.data()[2] = 'c';
  ASSERT_TRUE(ResizeBlock(block.ref(), 600));
  EXPECT_EQ(block.size(), 600);
  EXPECT_EQ(block.data()[0], 'a');
  EXPECT_EQ(block.data()[2], 'c');
  for (size_t i = 3; i < 600; ++i) ASSERT_EQ(block.data()[i], 0) << i;
  ASSERT_TRUE(ResizeBlock(block.ref(), 2));
  EXPECT_EQ(block.size(), 2);
  EXPECT_EQ(block.data()[1], 'b');
  // Growing again after a cut gives zeros, not the bytes that were cut off.
  ASSERT_TRUE(ResizeBlock(block.ref(), 3));
  EXPECT_EQ(block.data()[2], 0);
}

TEST(SizedBlock, AFailedResizeLeavesTheBlockAsItWas) {
  ScopedBlock block;
  ASSERT_TRUE(AllocBlock(block.ref(), 10));
  block.data()[9] = 9;
  BYTE* const before = block.data();
  // The length is refused before realloc is reached, so even the address must be unchanged.
  EXPECT_FALSE(ResizeBlock(block.ref(), 0x10000));
  EXPECT_EQ(block.data(), before);
  EXPECT_EQ(block.size(), 10);
  EXPECT_EQ(block.data()[9], 9);
}

TEST(SizedBlock, FreeClearsTheReferenceAndNoBlockHasSizeZero) {
  BYTE* ref = nullptr;
  ASSERT_TRUE(AllocBlock(&ref, 4));
  FreeBlock(&ref);
  EXPECT_EQ(ref, nullptr);
  // A second free finds null and does nothing.
  FreeBlock(&ref);
  EXPECT_EQ(BlockSize(nullptr), 0);
  ASSERT_TRUE(ResizeBlock(&ref, 5));
  EXPECT_EQ(BlockSize(ref), 5);
  FreeBlock(&ref);
}

}  // namespace
