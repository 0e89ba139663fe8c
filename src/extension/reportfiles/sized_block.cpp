/*
 * Keeps each block as one heap allocation of a two-byte length prefix followed by the data, and
 * hands out the address just past the prefix. AllocBlock and ResizeBlock do their arithmetic in
 * size_t and store the WORD length last, while FreeBlock and BlockSize step back over the prefix
 * to reach the real start.
 */
#include "extension/reportfiles/sized_block.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kLengthPrefix = 2;

// Bytes to allocate for a block of `length` data bytes: the prefix and the data, made even.
size_t AllocationSize(size_t length) { return (length + kLengthPrefix + 1) & ~size_t{1}; }

BYTE* StartOf(BYTE* data) { return data - kLengthPrefix; }

void StoreLength(BYTE* data, size_t length) {
  const WORD value = static_cast<WORD>(length);
  // Low byte first: 600 (0x0258) is stored as 0x58, 0x02, and BlockSize puts it together again.
  const BYTE bytes[2] = {static_cast<BYTE>(value & 0xFF), static_cast<BYTE>(value >> 8)};
  std::memcpy(StartOf(data), bytes, sizeof bytes);
}

}  // namespace

bool AllocBlock(BYTE** ref, size_t length) noexcept {
  *ref = nullptr;
  if (length > kMaxBlockLength) return false;
  auto* start = static_cast<BYTE*>(std::calloc(1, AllocationSize(length)));
  if (start == nullptr) return false;
  *ref = start + kLengthPrefix;
  StoreLength(*ref, length);
  return true;
}

bool ResizeBlock(BYTE** ref, size_t length) noexcept {
  if (length > kMaxBlockLength) return false;
  if (*ref == nullptr) return AllocBlock(ref, length);
  // Read before realloc, since the old block may be gone afterwards.
  const size_t old_length = BlockSize(*ref);
  auto* start = static_cast<BYTE*>(std::realloc(StartOf(*ref), AllocationSize(length)));
  if (start == nullptr) return false;
  BYTE* data = start + kLengthPrefix;
  // realloc leaves added bytes undefined; growing 3 to 600 clears offsets 3 to 599.
  if (length > old_length) std::memset(data + old_length, 0, length - old_length);
  StoreLength(data, length);
  *ref = data;
  return true;
}

void FreeBlock(BYTE** ref) noexcept {
  if (*ref != nullptr) std::free(StartOf(*ref));
  *ref = nullptr;
}

WORD BlockSize(const BYTE* ref) noexcept {
  if (ref == nullptr) return 0;
  const BYTE* prefix = ref - kLengthPrefix;
  return static_cast<WORD>(prefix[0] | (prefix[1] << 8));
}
