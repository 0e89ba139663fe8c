/*
 * Decodes and encodes record data one byte at a time, so the host's byte order and alignment play
 * no part. A cursor borrows its bytes and moves on only after a successful read, while a builder
 * owns what it has gathered.
 */
#include "record_bytes.h"

#include <cstring>

namespace qv::report {

bool RecordCursor::Word(uint16_t* value) {
  if (remaining() < 2) return false;
  *value = static_cast<uint16_t>(data_[offset_] | (data_[offset_ + 1] << 8));
  offset_ += 2;
  return true;
}

bool RecordCursor::Long(uint32_t* value) {
  uint16_t low = 0;
  uint16_t high = 0;
  // Checking all four bytes first keeps a short record from losing its low word; the two reads
  // below then succeed.
  if (remaining() < 4) return false;
  (void)Word(&low);
  (void)Word(&high);
  *value = static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16);
  return true;
}

bool RecordCursor::Bytes(void* out, size_t count) {
  if (remaining() < count) return false;
  if (count != 0) std::memcpy(out, data_ + offset_, count);
  offset_ += count;
  return true;
}

std::string RecordCursor::RestAsText() {
  if (remaining() == 0) return std::string();
  const auto* begin = reinterpret_cast<const char*>(data_ + offset_);
  const void* zero = std::memchr(begin, 0, remaining());
  const size_t length =
      zero == nullptr ? remaining() : static_cast<size_t>(static_cast<const char*>(zero) - begin);
  // Bytes after the zero are consumed too, so a text has to be the last thing read.
  offset_ = size_;
  return std::string(begin, length);
}

RecordBuilder& RecordBuilder::Word(uint16_t value) {
  bytes_.push_back(static_cast<uint8_t>(value & 0xFF));
  bytes_.push_back(static_cast<uint8_t>(value >> 8));
  return *this;
}

RecordBuilder& RecordBuilder::Long(uint32_t value) {
  // Low word first: 0x00012345 is stored as 45 23 01 00.
  Word(static_cast<uint16_t>(value & 0xFFFF));
  return Word(static_cast<uint16_t>(value >> 16));
}

RecordBuilder& RecordBuilder::Text(std::string_view text) {
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  bytes_.push_back(0);
  return *this;
}

RecordBuilder& RecordBuilder::Bytes(const uint8_t* data, size_t size) {
  bytes_.insert(bytes_.end(), data, data + size);
  return *this;
}

}  // namespace qv::report
