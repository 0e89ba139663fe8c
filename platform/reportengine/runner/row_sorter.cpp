#include "row_sorter.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <numeric>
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

// A held row's place in the sort: its position, and when its first key is a text, that text's
// first sixteen bytes as two numbers that order as the bytes do, which settles most comparisons
// without reaching the rows.
struct SortEntry {
  uint64_t prefix[2] = {0, 0};
  uint32_t position = 0;
  bool text = false;
};

// Bytes [from, from + 8) of the text, big-endian, zeros past its end.
uint64_t TextPrefix(const std::string& text, size_t from) {
  uint64_t prefix = 0;
  for (size_t i = from; i < from + 8; ++i)
    prefix = prefix << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
  return prefix;
}

// A held row's bytes, with its share of the sort's working memory (its entry and its place in
// the permutation).
size_t EstimatedSize(const render::Cells& row) {
  size_t n =
      sizeof(render::Cells) + row.size() * sizeof(Value) + sizeof(SortEntry) + sizeof(uint32_t);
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

// The bytes a run reads ahead: the budget shared out among the runs, within these bounds.
constexpr size_t kMinRunBuffer = size_t(4) << 10;
constexpr size_t kMaxRunBuffer = size_t(256) << 10;

// Appends the bytes of n to out.
void Put(std::string& out, const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }

// Writes one row: the whole row is encoded first and written with one call.
bool WriteRow(std::FILE* f, const render::Cells& row, std::string& scratch) {
  scratch.clear();
  uint32_t count = static_cast<uint32_t>(row.size());
  Put(scratch, &count, 4);
  for (const Value& v : row) {
    uint8_t type = static_cast<uint8_t>(v.type());
    Put(scratch, &type, 1);
    switch (v.type()) {
      case ValueType::kNull:
        break;
      case ValueType::kBoolean: {
        uint8_t b = v.boolean();
        Put(scratch, &b, 1);
        break;
      }
      case ValueType::kNumber: {
        double d = v.number();
        Put(scratch, &d, 8);
        break;
      }
      case ValueType::kText: {
        uint32_t n = static_cast<uint32_t>(v.text().size());
        Put(scratch, &n, 4);
        Put(scratch, v.text().data(), n);
        break;
      }
      case ValueType::kDateTime: {
        int64_t t = v.time().ticks;
        Put(scratch, &t, 8);
        break;
      }
    }
  }
  return Write(f, scratch.data(), scratch.size());
}

// Reads one row written by WriteRow; Read(p, n) answers whether n bytes were read into p.
template <typename ReadBytes>
bool ReadRow(ReadBytes&& Read, render::Cells* row) {
  uint32_t count = 0;
  if (!Read(&count, 4)) return false;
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

int RowSorter::Compare(const render::Cells& a, const render::Cells& b) const {
  for (const SortKey& k : keys_) {
    const formula::Value& x = a[k.slot];
    const formula::Value& y = b[k.slot];
    int c = k.collation && x.type() == ValueType::kText && y.type() == ValueType::kText
                ? k.collation->Compare(x.text(), y.text())
                : CompareForSort(x, y);
    if (c != 0) return k.ascending ? c : -c;
  }
  return 0;
}

void RowSorter::SortHeld() {
  // An unstable sort of positions, ties broken on the position, is stable and moves no row
  // until each is put in its place once.
  std::vector<SortEntry> entries(rows_.size());
  for (size_t i = 0; i < rows_.size(); ++i) {
    SortEntry& e = entries[i];
    e.position = static_cast<uint32_t>(i);
    if (keys_.empty()) continue;
    const Value& key = rows_[i][keys_[0].slot];
    // The byte prefixes order texts only where the key compares bytes, not by a collation.
    e.text = key.type() == ValueType::kText && !keys_[0].collation;
    if (e.text) {
      e.prefix[0] = TextPrefix(key.text(), 0);
      e.prefix[1] = TextPrefix(key.text(), 8);
    }
  }
  const bool ascending = keys_.empty() || keys_[0].ascending;
  std::sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
    // Texts that differ in their first sixteen bytes compare as those bytes do.
    if (a.text && b.text) {
      if (a.prefix[0] != b.prefix[0]) return (a.prefix[0] < b.prefix[0]) == ascending;
      if (a.prefix[1] != b.prefix[1]) return (a.prefix[1] < b.prefix[1]) == ascending;
    }
    int c = Compare(rows_[a.position], rows_[b.position]);
    return c != 0 ? c < 0 : a.position < b.position;
  });
  std::vector<uint32_t> order(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) order[i] = entries[i].position;
  entries = {};
  // Rows move into place along the permutation's cycles: no second array of rows is held.
  for (size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    render::Cells moving = std::move(rows_[start]);
    size_t at = start;
    while (order[at] != start) {
      const size_t from = order[at];
      rows_[at] = std::move(rows_[from]);
      order[at] = static_cast<uint32_t>(at);
      at = from;
    }
    rows_[at] = std::move(moving);
    order[at] = static_cast<uint32_t>(at);
  }
}

bool RowSorter::Add(render::Cells row) {
  held_ += EstimatedSize(row);
  rows_.push_back(std::move(row));
  if (held_ > budget_) return Spill();
  return true;
}

bool RowSorter::Spill() {
  if (rows_.empty()) return true;
  SortHeld();
  if (!file_) file_ = OpenSpillFile();
  if (!file_ || std::fseek(file_, 0, SEEK_END) != 0) return false;
  Run run;
  run.position = std::ftell(file_);
  run.left = rows_.size();
  std::string scratch;
  for (const render::Cells& r : rows_)
    if (!WriteRow(file_, r, scratch)) return false;
  run.end = std::ftell(file_);
  if (run.position < 0 || run.end < 0) return false;
  runs_.push_back(std::move(run));
  rows_.clear();
  rows_.shrink_to_fit();
  held_ = 0;
  return true;
}

bool RowSorter::Finish() {
  if (runs_.empty()) {
    SortHeld();
    return true;
  }
  if (!Spill() || std::fflush(file_) != 0) return false;
  const size_t buffer = std::clamp(budget_ / runs_.size(), kMinRunBuffer, kMaxRunBuffer);
  for (Run& r : runs_) {
    r.buffer.resize(buffer);
    if (!Advance(r)) return false;
  }
  return true;
}

bool RowSorter::ReadFromRun(Run& run, void* p, size_t n) {
  char* to = static_cast<char*>(p);
  while (n > 0) {
    if (run.at == run.filled) {
      const long wanted =
          std::min<long>(static_cast<long>(run.buffer.size()), run.end - run.position);
      if (wanted <= 0) return false;
      const ssize_t got =
          pread(fileno(file_), run.buffer.data(), static_cast<size_t>(wanted), run.position);
      if (got <= 0) return false;
      run.position += got;
      run.at = 0;
      run.filled = static_cast<size_t>(got);
    }
    const size_t take = std::min(n, run.filled - run.at);
    std::memcpy(to, run.buffer.data() + run.at, take);
    run.at += take;
    to += take;
    n -= take;
  }
  return true;
}

bool RowSorter::Advance(Run& run) {
  run.hasHead = false;
  if (run.left == 0) return true;
  if (!ReadRow([&](void* p, size_t n) { return ReadFromRun(run, p, n); }, &run.head)) return false;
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
