// Fuzz target for record streams: any bytes, read as records from a file and from a sized block.
//
// The records read from a file are a well-formed prefix of its bytes: written again through a
// file stream they give exactly that prefix, and written through a block writer they read back
// as the same records.  Peeking and skipping visits the same headers as reading.  In-place data
// of a block reader lies inside its block.  A violation aborts, which the fuzzer reports.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "extension/reportfiles/record_files.h"
#include "extension/reportfiles/record_stream.h"
#include "extension/reportfiles/sized_block.h"

namespace {

struct Record {
  WORD tag = 0;
  std::vector<BYTE> data;
  bool operator==(const Record&) const = default;
};

std::string ScratchPath(const char* name) {
  return (std::filesystem::temp_directory_path() /
          ("qv-fuzz-" + std::to_string(getpid()) + "-" + name))
      .string();
}

void Check(bool holds) {
  if (!holds) abort();
}

// Every record ReadRecord answers, and the result that ended the reading.
RsResult ReadAll(RecordStream* stream, std::vector<Record>* records) {
  for (;;) {
    Record record;
    WORD length = 0;
    ScopedBlock block;
    const RsResult read = stream->ReadRecord(&record.tag, &length, block.ref());
    if (read != RS_OK) return read;
    Check(IsValidRecordHeader(record.tag, length));
    Check(length == 0 ? block.data() == nullptr : block.size() == length);
    record.data.assign(block.data(), block.data() + length);
    records->push_back(std::move(record));
  }
}

std::vector<BYTE> Encode(const std::vector<Record>& records) {
  std::vector<BYTE> bytes;
  for (const Record& r : records) {
    const auto length = static_cast<WORD>(r.data.size());
    const BYTE header[] = {static_cast<BYTE>(r.tag), static_cast<BYTE>(r.tag >> 8),
                           static_cast<BYTE>(length), static_cast<BYTE>(length >> 8)};
    bytes.insert(bytes.end(), std::begin(header), std::end(header));
    bytes.insert(bytes.end(), r.data.begin(), r.data.end());
  }
  return bytes;
}

std::vector<BYTE> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void CheckFileStream(const uint8_t* data, size_t size) {
  static const std::string input = ScratchPath("records.in");
  static const std::string output = ScratchPath("records.out");
  {
    std::ofstream out(input, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::error_code ignored;
  std::filesystem::remove(output, ignored);

  RecordStream* raw = nullptr;
  Check(OpenFileStream(input.c_str(), OF_READ, OF_SHARE_DENY_WRITE, &raw) == RS_OK);
  std::vector<Record> records;
  const RsResult ended = ReadAll(raw, &records);
  Check(CloseStream(raw) == RS_OK);
  const std::vector<BYTE> prefix = Encode(records);
  Check(prefix.size() <= size &&
        (prefix.empty() || std::memcmp(prefix.data(), data, prefix.size()) == 0));
  // Only a whole stream ends in RS_END_OF_DATA at its last byte; a damaged tail is refused.
  Check(ended == RS_END_OF_DATA || ended == RS_BAD_RECORD);
  if (ended == RS_END_OF_DATA)
    Check(prefix.size() == size || size - prefix.size() < kRecordHeaderSize);

  raw = nullptr;
  Check(OpenFileStream(input.c_str(), OF_READ, OF_SHARE_DENY_WRITE, &raw) == RS_OK);
  for (const Record& r : records) {
    WORD tag = 0;
    WORD length = 0;
    Check(raw->PeekRecordHeader(&tag, &length) == RS_OK);
    Check(tag == r.tag && length == r.data.size());
    Check(raw->SkipRecord() == RS_OK);
  }
  Check(CloseStream(raw) == RS_OK);

  raw = nullptr;
  Check(CreateFileStream(output.c_str(), OF_READWRITE, OF_SHARE_DENY_WRITE, &raw) == RS_OK);
  for (const Record& r : records) {
    Check(raw->WriteRecord(r.tag, static_cast<WORD>(r.data.size()), r.data.data()) == RS_OK);
  }
  Check(CloseStream(raw) == RS_OK);
  Check(FileBytes(output) == prefix);

  std::filesystem::remove(input, ignored);
  std::filesystem::remove(output, ignored);

  // Records that fit one block come back the same from a block writer and reader.
  if (prefix.size() > kMaxBlockLength) return;
  ScopedBlock block;
  raw = nullptr;
  Check(CreateBlockWriter(block.ref(), &raw) == RS_OK);
  for (const Record& r : records) {
    Check(raw->WriteRecord(r.tag, static_cast<WORD>(r.data.size()), r.data.data()) == RS_OK);
  }
  Check(CloseStream(raw) == RS_OK);
  Check(block.size() == prefix.size());
  raw = nullptr;
  Check(OpenBlockReader(block.ref(), &raw) == RS_OK);
  std::vector<Record> again;
  Check(ReadAll(raw, &again) == RS_END_OF_DATA);
  Check(CloseStream(raw) == RS_OK);
  Check(again == records);
}

void CheckBlockReader(const uint8_t* data, size_t size) {
  ScopedBlock block;
  const size_t length = size < kMaxBlockLength ? size : kMaxBlockLength;
  Check(AllocBlock(block.ref(), length));
  if (length != 0) std::memcpy(block.data(), data, length);
  RecordStream* raw = nullptr;
  Check(OpenBlockReader(block.ref(), &raw) == RS_OK);
  OwnedStream reader(raw);
  for (;;) {
    WORD tag = 0;
    WORD record_length = 0;
    const BYTE* record = nullptr;
    if (reader->ReadRecordInPlace(&tag, &record_length, &record) != RS_OK) break;
    Check(IsValidRecordHeader(tag, record_length));
    Check(record >= block.data() + kRecordHeaderSize &&
          record + record_length <= block.data() + length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckFileStream(data, size);
  CheckBlockReader(data, size);
  return 0;
}
