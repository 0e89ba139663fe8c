// Cutting UTF-8 text without splitting a sequence: the one rule the Windows layer and the system
// share for every text cut to a buffer.
#pragma once

#include <cstddef>
#include <cstring>

namespace qv::win {

// How many of the first `length` bytes of `text` can be kept within `limit` bytes without keeping
// part of a UTF-8 sequence: `length` when it fits, else `limit` moved back to the start of the
// sequence it would cut (at most three bytes back, so that bytes that are not UTF-8 still cut at
// the limit).
inline size_t Utf8CutLength(const char* text, size_t length, size_t limit) {
  if (length <= limit) return length;
  size_t cut = limit;
  for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80;
       ++back) {
    --cut;
  }
  if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) return limit;
  return cut;
}

// Copies text into buffer of `size` bytes (size > 0): as much as fits with a NUL, cut as above.
// Answers the bytes copied without the NUL.
inline size_t CopyUtf8Cut(char* buffer, size_t size, const char* text, size_t length) {
  size_t kept = Utf8CutLength(text, length, size - 1);
  std::memcpy(buffer, text, kept);
  buffer[kept] = '\0';
  return kept;
}

}  // namespace qv::win
