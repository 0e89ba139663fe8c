// Helpers for the record-stream tests: raw record bytes, and files holding given bytes.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace reportfiles_test {

using Bytes = std::vector<uint8_t>;

// A record's bytes: header (tag, length, little-endian) and the data.
inline Bytes RecordBytes(uint16_t tag, uint16_t length, const Bytes& data) {
  Bytes bytes = {static_cast<uint8_t>(tag & 0xFF), static_cast<uint8_t>(tag >> 8),
                 static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)};
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// `length` bytes counting up from `seed`, so that misplaced bytes show.
inline Bytes Pattern(size_t length, uint8_t seed = 1) {
  Bytes bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

inline void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace reportfiles_test
