/*
 * Walks record sequences with a cursor and rewrites a report by copying its records into a new
 * file that is then renamed into place. CopyRecords drives the cursor and hands each record to a
 * callback, which decides what reaches the output. The cursor adds up the bytes it has read, and
 * comparing that offset with the known size tells an end from damage once a read stops. A failed
 * read, write or close makes CopyRecords answer -1; when the copy callback turns that into false,
 * RewriteReport deletes the new file.
 */
#include "extension/reportfiles/report_rewrite.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

RecordCursor::RecordCursor(RecordStream* file) : stream_(file) {
  if (!file->IsFileStream()) return;
  auto* stream = static_cast<FileRecordStream*>(file);
  DWORD start = 0;
  // The seek to the end yields the size, and the second one brings the stream back to offset 0 for
  // the first read. If either fails, sized_ stays false and the cursor reports kDamaged wherever
  // reading stops.
  sized_ = stream->Seek(2, 0, &size_) == RS_OK && stream->Seek(0, 0, &start) == RS_OK;
}

RecordCursor::RecordCursor(RecordStream* reader, const BYTE* section)
    : stream_(reader), section_(section), sized_(true), size_(BlockSize(section)) {}

RecordCursor::Step RecordCursor::Next() {
  RsResult result;
  if (stream_->IsBlockStream()) {
    result = stream_->ReadRecordInPlace(&tag_, &length_, &data_);
  } else {
    FreeBlock(block_.ref());
    result = stream_->ReadRecord(&tag_, &length_, block_.ref());
    data_ = block_.data();
  }
  if (result == RS_OK) {
    // Only a whole record moves the offset, so after a failed read it still marks where that
    // record would start, which AtEnd relies on.
    offset_ += kRecordHeaderSize + length_;
    return Step::kRecord;
  }
  data_ = nullptr;
  return AtEnd() ? Step::kEnd : Step::kDamaged;
}

bool RecordCursor::AtEnd() const {
  if (!sized_) return false;
  if (offset_ >= size_) return offset_ == size_;
  // Only a section may have a zero tail; in a file, leftover bytes are damage even when they are
  // zeros.
  if (section_ == nullptr) return false;
  // Zero bytes after a section's last record are padding, not a record.
  return std::all_of(section_ + offset_, section_ + size_, [](BYTE b) { return b == 0; });
}

std::string RecordCursor::text() const {
  if (data_ == nullptr) return {};
  const auto* text = reinterpret_cast<const char*>(data_);
  const void* zero = std::memchr(text, 0, length_);
  return std::string(text, zero ? static_cast<const char*>(zero) - text : length_);
}

RsResult CopyRecord(const RecordCursor& record, RecordStream& destination) {
  return destination.WriteRecord(record.tag(), record.length(), record.data());
}

RsResult WriteTextRecord(RecordStream& destination, WORD tag, const char* text) {
  if (text == nullptr) text = "";
  // The length counts the terminating zero: "Abc" gives 4 and a null text gives 1. It is checked
  // as size_t before the cast, since a WORD would wrap for a long text.
  const size_t length = std::strlen(text) + 1;
  if (length > kMaxRecordLength) return RS_BAD_RECORD;
  return destination.WriteRecord(tag, static_cast<WORD>(length), text);
}

long CopyRecords(const char* source, const char* destination, const RecordWriter& write) {
  RecordStream* in = nullptr;
  if (OpenFileStream(source, OF_READ, OF_SHARE_DENY_WRITE, &in) != RS_OK) return -1;
  OwnedStream input(in);
  RecordStream* out = nullptr;
  if (OpenFileStream(destination, OF_READWRITE, OF_SHARE_DENY_WRITE, &out) != RS_OK &&
      CreateFileStream(destination, OF_READWRITE, OF_SHARE_DENY_WRITE, &out) != RS_OK) {
    return -1;
  }
  OwnedStream output(out);
  RecordCursor cursor(in);
  long count = 0;
  for (;;) {
    const RecordCursor::Step step = cursor.Next();
    if (step == RecordCursor::Step::kEnd) break;
    if (step == RecordCursor::Step::kDamaged) return -1;
    if (write(static_cast<size_t>(count), cursor, *out) != RS_OK) return -1;
    ++count;
  }
  // A close that fails may have lost written bytes.
  if (CloseStream(output.release()) != RS_OK) return -1;
  return count;
}

namespace {

// The directory part of `path` ("." for a bare name), where the new file goes.
std::string DirectoryOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return ".";
  if (slash == path) return "/";
  return std::string(path, static_cast<size_t>(slash - path));
}

}  // namespace

int RewriteReport(const char* target, const char* source,
                  const std::function<bool(const char* source, const char* destination)>& copy) {
  if (target == nullptr || *target == '\0') return 0;
  namespace fs = std::filesystem;
  std::error_code error;
  // Through a symbolic link the file it leads to is replaced, and the link stays.
  std::string place = target;
  if (fs::is_symlink(place, error)) {
    const fs::path real = fs::canonical(place, error);
    if (error) return 0;
    place = real.string();
  }
  char fresh[MAX_PATH];
  // Passing 0 makes the call choose a unique name and create the file, so every later failure has
  // to delete it.
  if (GetTempFileNameA(DirectoryOf(place.c_str()).c_str(), "Rpt", 0, fresh) == 0) return 0;
  bool done = copy(source, fresh);
  if (done) {
    // The new file takes the report's permissions, then its place in one step.
    const fs::file_status status = fs::status(place, error);
    if (!error && fs::exists(status)) fs::permissions(fresh, status.permissions(), error);
    fs::rename(fresh, place, error);
    done = !error;
  }
  if (!done) (void)DeleteNamedFile(fresh);
  return done ? 1 : 0;
}
