// Cutting 8-bit texts to a buffer without splitting a UTF-8 sequence.
#pragma once

#include <cstddef>
#include <cstring>

// The number of bytes of `text` (of `size` bytes) that fit in `maxBytes` without ending inside a
// UTF-8 sequence.
inline size_t Utf8CutLength(const char* text, size_t size, size_t maxBytes) {
  if (size <= maxBytes) return size;
  size_t cut = maxBytes;
  // Step back over continuation bytes to the start of the sequence that would be split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// Copies `text` into `out`, cut to at most `capacity` − 1 bytes without splitting a UTF-8
// sequence, and terminates it.  REQUIRES: capacity > 0.
inline void CopyTextCut(char* out, const char* text, size_t capacity) {
  size_t n = Utf8CutLength(text, std::strlen(text), capacity - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}
