/*
 * Turns report rows into bytes and back, and keeps them in a temporary file that has no name left
 * in its directory. Writers append stretches at the end of the file, either encoding rows as they
 * go or taking bytes already encoded, and get back each stretch's offsets and row count. After a
 * flush, readers walk the stretches independently, each through its own buffer. Rows held in
 * memory and rows on disk share one encoding, so one decoding routine serves both.
 */
#include "spill_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace qv::engine {

using formula::Value;
using formula::ValueType;

namespace {

// Appends the bytes of n to out.
void Put(std::string& out, const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }

}  // namespace

// One row's encoding: its cell count, then each cell's type and value.
void EncodeRow(const render::Cells& row, std::string* encoded) {
  std::string& out = *encoded;
  uint32_t count = static_cast<uint32_t>(row.size());
  // Numbers go out in the machine's own byte order, as the same process reads them back. A row of
  // the text "ab" and a null takes 12 bytes: 4 for the count, 1 + 4 + 2 for the text, 1 for the
  // null.
  Put(out, &count, 4);
  for (const Value& v : row) {
    uint8_t type = static_cast<uint8_t>(v.type());
    Put(out, &type, 1);
    switch (v.type()) {
      case ValueType::kNull:
        break;
      case ValueType::kBoolean: {
        uint8_t b = v.boolean();
        Put(out, &b, 1);
        break;
      }
      case ValueType::kNumber: {
        double d = v.number();
        Put(out, &d, 8);
        break;
      }
      case ValueType::kText: {
        uint32_t n = static_cast<uint32_t>(v.text().size());
        Put(out, &n, 4);
        // The length written before the bytes lets a text hold any byte, NUL included.
        Put(out, v.text().data(), n);
        break;
      }
      case ValueType::kDateTime: {
        int64_t t = v.time().ticks;
        Put(out, &t, 8);
        break;
      }
    }
  }
}

namespace {

// Reads one row encoded by EncodeRow; Read(p, n) answers whether n bytes were read into p.
template <typename ReadBytes>
bool ReadRow(ReadBytes&& Read, render::Cells* row) {
  uint32_t count = 0;
  if (!Read(&count, 4)) return false;
  // On failure the row is left with the cells read so far, so callers must not use it.
  row->clear();
  row->reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t type = 0;
    if (!Read(&type, 1)) return false;
    switch (static_cast<ValueType>(type)) {
      case ValueType::kNull:
        row->emplace_back();
        break;
      case ValueType::kBoolean: {
        uint8_t b = 0;
        if (!Read(&b, 1)) return false;
        row->push_back(Value::Boolean(b != 0));
        break;
      }
      case ValueType::kNumber: {
        double d = 0;
        if (!Read(&d, 8)) return false;
        row->push_back(Value::Number(d));
        break;
      }
      case ValueType::kText: {
        uint32_t n = 0;
        if (!Read(&n, 4)) return false;
        std::string s(n, '\0');
        if (n && !Read(s.data(), n)) return false;
        row->push_back(Value::Text(std::move(s)));
        break;
      }
      case ValueType::kDateTime: {
        int64_t t = 0;
        if (!Read(&t, 8)) return false;
        row->push_back(Value::Time(formula::DateTime{t}));
        break;
      }
      default:
        // Without a known type the value's length is unknown, so nothing after it can be read
        // either.
        return false;
    }
  }
  return true;
}

}  // namespace

// Moves `at` past each piece read, so calling again with the same `at` gives the next row.
bool DecodeRow(std::string_view bytes, size_t* at, render::Cells* row) {
  return ReadRow(
      [&](void* p, size_t n) {
        // Subtracting keeps the test from overflowing for a large n; `at` never passes the end.
        if (bytes.size() - *at < n) return false;
        std::memcpy(p, bytes.data() + *at, n);
        *at += n;
        return true;
      },
      row);
}

std::unique_ptr<SpillFile> SpillFile::Open() {
  // The temporary directory as the Windows layer answers it (TMPDIR).
  char directory[MAX_PATH];
  const DWORD length = GetTempPathA(sizeof directory, directory);
  // The call returns 0 on failure, and the size needed when the buffer is too small.
  if (length == 0 || length >= sizeof directory) return nullptr;
  int fd = open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: the name goes as soon as the file is made.
    std::string name = std::string(directory) + "qvsortXXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    // mkostemp has filled in the name in place, so this removes the file just made; the descriptor
    // keeps it alive.
    if (fd >= 0) unlink(name.c_str());
  }
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "w+b");
  if (!file) {
    // A failed fdopen leaves the descriptor open; once it succeeds, fclose closes both.
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<SpillFile>(new SpillFile(file));
}

SpillFile::~SpillFile() { std::fclose(file_); }

bool SpillFile::Append(const render::Cells* first, const render::Cells* last, Stretch* stretch) {
  if (std::fseek(file_, 0, SEEK_END) != 0) return false;
  Stretch s;
  s.begin = std::ftell(file_);
  for (const render::Cells* r = first; r != last; ++r) {
    scratch_.clear();
    EncodeRow(*r, &scratch_);
    if (std::fwrite(scratch_.data(), 1, scratch_.size(), file_) != scratch_.size()) return false;
  }
  s.end = std::ftell(file_);
  if (s.begin < 0 || s.end < 0) return false;
  // The stretch is handed over only on success; bytes of a failed write belong to no stretch.
  s.rows = static_cast<size_t>(last - first);
  *stretch = s;
  return true;
}

// `rows` must be the number of rows in `encoded`, since a reader stops by that count.
bool SpillFile::AppendEncoded(std::string_view encoded, size_t rows, Stretch* stretch) {
  if (std::fseek(file_, 0, SEEK_END) != 0) return false;
  Stretch s;
  s.begin = std::ftell(file_);
  if (std::fwrite(encoded.data(), 1, encoded.size(), file_) != encoded.size()) return false;
  s.end = std::ftell(file_);
  if (s.begin < 0 || s.end < 0) return false;
  s.rows = rows;
  *stretch = s;
  return true;
}

// Needed before reading: readers use the descriptor directly and don't see bytes still in the
// stream's buffer.
bool SpillFile::Flush() { return std::fflush(file_) == 0; }

SpillFile::Reader::Reader(const SpillFile& file, const Stretch& stretch, size_t buffer)
    : file_(&file),
      position_(stretch.begin),
      end_(stretch.end),
      left_(stretch.rows),
      buffer_(buffer) {}

bool SpillFile::Reader::Read(void* p, size_t n) {
  char* to = static_cast<char*>(p);
  while (n > 0) {
    if (at_ == filled_) {
      // Never reads past the stretch: 10000 bytes through a 4096-byte buffer come as 4096, 4096
      // and 1808.
      const long wanted = std::min<long>(static_cast<long>(buffer_.size()), end_ - position_);
      if (wanted <= 0) return false;
      const ssize_t got =
          pread(fileno(file_->file_), buffer_.data(), static_cast<size_t>(wanted), position_);
      if (got <= 0) return false;
      position_ += got;
      at_ = 0;
      filled_ = static_cast<size_t>(got);
    }
    // A value may straddle two fills: with 3 bytes left, an 8-byte number takes those 3, then 5
    // after the refill.
    const size_t take = std::min(n, filled_ - at_);
    std::memcpy(to, buffer_.data() + at_, take);
    at_ += take;
    to += take;
    n -= take;
  }
  return true;
}

bool SpillFile::Reader::Next(render::Cells* row) {
  // False means the end or a failure; Failed() tells which. A failure is final, as the position
  // may be inside a row.
  if (failed_ || left_ == 0) return false;
  if (!ReadRow([&](void* p, size_t n) { return Read(p, n); }, row)) {
    failed_ = true;
    return false;
  }
  --left_;
  return true;
}

}  // namespace qv::engine
