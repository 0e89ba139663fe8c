#include "extension/reportfiles/block_record_stream.h"

#include <cstring>

#include "extension/reportfiles/sized_block.h"

namespace {

// Slack a writer leaves beyond a record whenever it has to grow its block.
constexpr size_t kGrowthSlack = 256;

WORD LoadWord(const BYTE* bytes) { return static_cast<WORD>(bytes[0] | (bytes[1] << 8)); }

void StoreWord(BYTE* bytes, WORD value) {
  bytes[0] = static_cast<BYTE>(value & 0xFF);
  bytes[1] = static_cast<BYTE>(value >> 8);
}

}  // namespace

WORD BlockRecordStream::IsFileStream() { return 0; }
WORD BlockRecordStream::IsBlockStream() { return 1; }

RsResult BlockRecordStream::Close() {
  data_ = nullptr;
  return RS_OK;
}

RsResult BlockRecordStream::PeekRecordHeader(WORD* tag, WORD* length) {
  // The block's length is read through the owner's reference each time; a closed stream, or one
  // over no block, has no records.
  const size_t size = data_ == nullptr ? 0 : BlockSize(*ref_);
  if (size <= position_) return RS_END_OF_DATA;
  if (size - position_ < kRecordHeaderSize) return RS_BAD_RECORD;
  const WORD found_tag = LoadWord(data_ + position_);
  const WORD found_length = LoadWord(data_ + position_ + 2);
  if (!IsValidRecordHeader(found_tag, found_length)) return RS_BAD_RECORD;
  if (size - position_ - kRecordHeaderSize < found_length) return RS_BAD_RECORD;
  *tag = found_tag;
  *length = found_length;
  return RS_OK;
}

RsResult BlockRecordStream::SkipRecord() {
  WORD tag = 0;
  WORD length = 0;
  if (const RsResult peeked = PeekRecordHeader(&tag, &length); peeked != RS_OK) return peeked;
  position_ = static_cast<WORD>(position_ + kRecordHeaderSize + length);
  return RS_OK;
}

RsResult BlockRecordStream::ReadRecordInPlace(WORD* tag, WORD* length, const BYTE** data) {
  if (const RsResult peeked = PeekRecordHeader(tag, length); peeked != RS_OK) return peeked;
  *data = data_ + position_ + kRecordHeaderSize;
  return SkipRecord();
}

RsResult BlockRecordStream::ReadRecord(WORD* tag, WORD* length, BYTE** block) {
  const BYTE* data = nullptr;
  if (const RsResult read = ReadRecordInPlace(tag, length, &data); read != RS_OK) return read;
  if (*length == 0) return RS_OK;
  BYTE* copy = nullptr;
  if (!AllocBlock(&copy, *length)) return RS_NO_MEMORY;
  std::memcpy(copy, data, *length);
  *block = copy;
  return RS_OK;
}

// Grows the block so that a record of `length` data bytes fits at the position.  The block
// cannot pass kMaxBlockLength: a record that would take it further is refused with RS_NO_MEMORY,
// and the slack is cut short when the limit comes first.
RsResult BlockRecordStream::MakeRoom(WORD length) {
  const size_t needed = size_t{position_} + kRecordHeaderSize + length;
  if (data_ != nullptr && BlockSize(*ref_) >= needed) return RS_OK;
  if (needed > kMaxBlockLength) return RS_NO_MEMORY;
  size_t grown = size_t{position_} + length + kRecordHeaderSize + kGrowthSlack;
  if (grown > kMaxBlockLength) grown = kMaxBlockLength;
  if (!ResizeBlock(ref_, grown)) return RS_NO_MEMORY;
  data_ = *ref_;
  return RS_OK;
}

RsResult BlockRecordStream::WriteRecord(WORD tag, WORD length, const void* data) {
  if (!IsValidRecordHeader(tag, length)) return RS_BAD_RECORD;
  if (const RsResult room = MakeRoom(length); room != RS_OK) return room;
  StoreWord(data_ + position_, tag);
  StoreWord(data_ + position_ + 2, length);
  if (length != 0) std::memcpy(data_ + position_ + kRecordHeaderSize, data, length);
  position_ = static_cast<WORD>(position_ + kRecordHeaderSize + length);
  return RS_OK;
}

BlockRecordStream::~BlockRecordStream() {
  // A writer leaves the owner a block of exactly the records written.  If the cut cannot be made
  // the block keeps its zero slack, which readers take as the end of the records.
  if (writeMode_ == 1 && ResizeBlock(ref_, position_)) data_ = *ref_;
  (void)Close();
}
