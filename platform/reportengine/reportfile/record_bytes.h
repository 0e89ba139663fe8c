// Reading and building the data bytes of single records: little-endian words and texts with
// their terminating zero byte.  Shared by the report-file reader and writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::report {

// A read position in one record's data; every read checks that the bytes are there.
class RecordCursor {
 public:
  RecordCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t remaining() const { return size_ - offset_; }
  // False (and *value untouched) when fewer than two bytes are left.
  bool Word(uint16_t* value);
  bool Long(uint32_t* value);
  bool Bytes(void* out, size_t count);
  // The rest of the data as a text, up to its first zero byte (or the end when it has none).
  std::string RestAsText();

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

// Appends to the data of a record being built.
class RecordBuilder {
 public:
  RecordBuilder& Word(uint16_t value);
  RecordBuilder& Long(uint32_t value);
  // The text and its terminating zero byte.
  RecordBuilder& Text(std::string_view text);
  RecordBuilder& Bytes(const uint8_t* data, size_t size);

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace qv::report
