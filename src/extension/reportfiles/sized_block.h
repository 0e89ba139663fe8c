// Sized blocks: heap byte blocks that carry their own 16-bit length.
//
// A block is handled through a block reference, a BYTE* variable that holds the address of the
// block's first data byte, or null when there is no block.  The length is stored in the two bytes
// just before that address, so a block is at most 65535 bytes long.  Fresh bytes are always zero.
// Whoever holds the reference frees the block with FreeBlock; a stream reading it only borrows it.
#pragma once

#include <cstddef>

#include <windows.h>

// The largest length a block can have.
inline constexpr size_t kMaxBlockLength = 0xFFFF;

// A new zero-filled block of `length` bytes in *ref (any block there before is not freed).  On
// failure (no memory, or a length above kMaxBlockLength) *ref is set to null and false answered.
[[nodiscard]] bool AllocBlock(BYTE** ref, size_t length) noexcept;

// Gives the block *ref the new length; bytes added at the end are zero.  A null *ref gets a new
// block.  On failure (no memory, or a length above kMaxBlockLength) answers false and leaves the
// block as it was.
[[nodiscard]] bool ResizeBlock(BYTE** ref, size_t length) noexcept;

// Frees the block if there is one and sets *ref to null.
void FreeBlock(BYTE** ref) noexcept;

// The stored length of the block; 0 for no block.
WORD BlockSize(const BYTE* ref) noexcept;

// Owns one block reference for a scope and frees its block at the end.  Not copyable.
class ScopedBlock {
 public:
  ScopedBlock() = default;
  ~ScopedBlock() { FreeBlock(&ref_); }
  ScopedBlock(const ScopedBlock&) = delete;
  ScopedBlock& operator=(const ScopedBlock&) = delete;

  // The reference variable itself, for the functions that fill or grow it.
  BYTE** ref() { return &ref_; }
  BYTE* data() const { return ref_; }
  WORD size() const { return BlockSize(ref_); }

 private:
  BYTE* ref_ = nullptr;
};
