// Cutting 8-bit texts to a buffer without splitting a UTF-8 sequence, by the Windows layer's rule.
#pragma once

#include <cstring>

#include "qv/utf8_cut.h"

// Copies `text` into `out`, cut to at most `capacity` − 1 bytes without splitting a UTF-8
// sequence, and terminates it.  REQUIRES: capacity > 0.
inline void CopyTextCut(char* out, const char* text, size_t capacity) {
  qv::win::CopyUtf8Cut(out, capacity, text, std::strlen(text));
}
