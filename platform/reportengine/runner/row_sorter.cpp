#include "row_sorter.h"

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

int CompareForSort(const Value& a, const Value& b) {
  if (a.IsNull() || b.IsNull()) return int(!a.IsNull()) - int(!b.IsNull());
  if (a.type() != b.type()) return int(a.type()) - int(b.type());
  switch (a.type()) {
    case ValueType::kBoolean:
      return int(a.boolean()) - int(b.boolean());
    case ValueType::kNumber:
      return a.number() < b.number() ? -1 : a.number() > b.number() ? 1 : 0;
    case ValueType::kText: {
      int c = a.text().compare(b.text());
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    case ValueType::kDateTime:
      return a.time() < b.time() ? -1 : a.time() > b.time() ? 1 : 0;
    case ValueType::kNull:
      return 0;
  }
  return 0;
}

namespace {

size_t EstimatedSize(const render::Cells& row) {
  size_t n = sizeof(render::Cells) + row.size() * sizeof(Value);
  for (const Value& v : row)
    if (v.type() == ValueType::kText && v.text().size() > 15) n += v.text().size() + 1;
  return n;
}

// A new spill file in the temporary directory (TMPDIR, as the Windows layer answers it) that has
// no name there: the rows hold the report's values, message texts among them, and no way the run
// ends may leave them behind.  Null when it cannot be made.
std::FILE* OpenSpillFile() {
  char directory[MAX_PATH];
  const DWORD length = GetTempPathA(sizeof directory, directory);
  if (length == 0 || length >= sizeof directory) return nullptr;
  int fd = open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: the name goes as soon as the file is made.
    std::string name = std::string(directory) + "qvsortXXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
  }
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "w+b");
  if (!file) close(fd);
  return file;
}

bool Write(std::FILE* f, const void* p, size_t n) { return std::fwrite(p, 1, n, f) == n; }
bool Read(std::FILE* f, void* p, size_t n) { return std::fread(p, 1, n, f) == n; }

bool WriteRow(std::FILE* f, const render::Cells& row) {
  uint32_t count = static_cast<uint32_t>(row.size());
  if (!Write(f, &count, 4)) return false;
  for (const Value& v : row) {
    uint8_t type = static_cast<uint8_t>(v.type());
    if (!Write(f, &type, 1)) return false;
    switch (v.type()) {
      case ValueType::kNull:
        break;
      case ValueType::kBoolean: {
        uint8_t b = v.boolean();
        if (!Write(f, &b, 1)) return false;
        break;
      }
      case ValueType::kNumber: {
        double d = v.number();
        if (!Write(f, &d, 8)) return false;
        break;
      }
      case ValueType::kText: {
        uint32_t n = static_cast<uint32_t>(v.text().size());
        if (!Write(f, &n, 4) || !Write(f, v.text().data(), n)) return false;
        break;
      }
      case ValueType::kDateTime: {
        int64_t t = v.time().ticks;
        if (!Write(f, &t, 8)) return false;
        break;
      }
    }
  }
  return true;
}

bool ReadRow(std::FILE* f, render::Cells* row) {
  uint32_t count = 0;
  if (!Read(f, &count, 4)) return false;
  row->clear();
  row->reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t type = 0;
    if (!Read(f, &type, 1)) return false;
    switch (static_cast<ValueType>(type)) {
      case ValueType::kNull:
        row->emplace_back();
        break;
      case ValueType::kBoolean: {
        uint8_t b = 0;
        if (!Read(f, &b, 1)) return false;
        row->push_back(Value::Boolean(b != 0));
        break;
      }
      case ValueType::kNumber: {
        double d = 0;
        if (!Read(f, &d, 8)) return false;
        row->push_back(Value::Number(d));
        break;
      }
      case ValueType::kText: {
        uint32_t n = 0;
        if (!Read(f, &n, 4)) return false;
        std::string s(n, '\0');
        if (n && !Read(f, s.data(), n)) return false;
        row->push_back(Value::Text(std::move(s)));
        break;
      }
      case ValueType::kDateTime: {
        int64_t t = 0;
        if (!Read(f, &t, 8)) return false;
        row->push_back(Value::Time(formula::DateTime{t}));
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

RowSorter::RowSorter(std::vector<SortKey> keys, size_t memoryBudget)
    : keys_(std::move(keys)), budget_(memoryBudget) {}

RowSorter::~RowSorter() {
  if (file_) std::fclose(file_);
}

bool RowSorter::Less(const render::Cells& a, const render::Cells& b) const {
  for (const SortKey& k : keys_) {
    int c = CompareForSort(a[k.slot], b[k.slot]);
    if (c != 0) return k.ascending ? c < 0 : c > 0;
  }
  return false;
}

bool RowSorter::Add(render::Cells row) {
  held_ += EstimatedSize(row);
  rows_.push_back(std::move(row));
  if (held_ > budget_) return Spill();
  return true;
}

bool RowSorter::Spill() {
  if (rows_.empty()) return true;
  std::stable_sort(rows_.begin(), rows_.end(),
                   [this](const auto& a, const auto& b) { return Less(a, b); });
  if (!file_) file_ = OpenSpillFile();
  if (!file_ || std::fseek(file_, 0, SEEK_END) != 0) return false;
  Run run;
  run.start = run.position = std::ftell(file_);
  run.left = rows_.size();
  for (const render::Cells& r : rows_)
    if (!WriteRow(file_, r)) return false;
  runs_.push_back(std::move(run));
  rows_.clear();
  rows_.shrink_to_fit();
  held_ = 0;
  return true;
}

bool RowSorter::Finish() {
  if (runs_.empty()) {
    std::stable_sort(rows_.begin(), rows_.end(),
                     [this](const auto& a, const auto& b) { return Less(a, b); });
    return true;
  }
  if (!Spill()) return false;
  for (Run& r : runs_)
    if (!Advance(r)) return false;
  return true;
}

bool RowSorter::Advance(Run& run) {
  run.hasHead = false;
  if (run.left == 0) return true;
  if (std::fseek(file_, run.position, SEEK_SET) != 0 || !ReadRow(file_, &run.head)) return false;
  run.position = std::ftell(file_);
  --run.left;
  run.hasHead = true;
  return true;
}

bool RowSorter::Next(render::Cells* row) {
  if (runs_.empty()) {
    if (next_ >= rows_.size()) return false;
    *row = std::move(rows_[next_++]);
    return true;
  }
  if (failed_) return false;
  Run* best = nullptr;
  for (Run& r : runs_)
    if (r.hasHead && (!best || Less(r.head, best->head))) best = &r;
  if (!best) return false;
  *row = std::move(best->head);
  // The row taken is handed out; a run that cannot be read on ends the merge as failed.
  if (!Advance(*best)) failed_ = true;
  return true;
}

}  // namespace qv::engine
