#include "row_sorter.h"

#include <algorithm>
#include <numeric>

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

size_t HeldRowSize(const render::Cells& row) {
  size_t n = sizeof(render::Cells) + row.size() * sizeof(Value);
  for (const Value& v : row)
    if (v.type() == ValueType::kText && v.text().size() > 15) n += v.text().size() + 1;
  return n;
}

namespace {

// A held row's place in the sort: its position, and when its first key is a text, that key's
// bytes (the text, or its sort key under a collation) with their first sixteen as two numbers
// that order as the bytes do, which settles most comparisons without reaching the rows.
struct SortEntry {
  uint64_t prefix[2] = {0, 0};
  std::string_view key;
  uint32_t position = 0;
  bool text = false;
};

// Bytes [from, from + 8) of the key, big-endian, zeros past its end.
uint64_t KeyPrefix(std::string_view key, size_t from) {
  uint64_t prefix = 0;
  for (size_t i = from; i < from + 8; ++i)
    prefix = prefix << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
  return prefix;
}

// A held row's bytes, with its share of the sort's working memory (its entry and its place in
// the permutation).
size_t EstimatedSize(const render::Cells& row) {
  return HeldRowSize(row) + sizeof(SortEntry) + sizeof(uint32_t);
}

// The bytes a run reads ahead: the budget shared out among the runs, within these bounds.
constexpr size_t kMinRunBuffer = size_t(4) << 10;
constexpr size_t kMaxRunBuffer = size_t(256) << 10;

}  // namespace

RowSorter::RowSorter(std::vector<SortKey> keys, size_t memoryBudget)
    : keys_(std::move(keys)), budget_(memoryBudget) {}

RowSorter::~RowSorter() = default;

int CompareOnKeys(const std::vector<SortKey>& keys, const render::Cells& a,
                  const render::Cells& b) {
  for (const SortKey& k : keys) {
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
    e.text = key.type() == ValueType::kText;
    if (!e.text) continue;
    if (keys_[0].collation) {
      const size_t begin = i ? sortKeyEnds_[i - 1] : 0;
      e.key = std::string_view(sortKeys_).substr(begin, sortKeyEnds_[i] - begin);
    } else {
      e.key = key.text();
    }
    e.prefix[0] = KeyPrefix(e.key, 0);
    e.prefix[1] = KeyPrefix(e.key, 8);
  }
  const bool ascending = keys_.empty() || keys_[0].ascending;
  std::sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
    // Texts whose keys differ compare as the keys' bytes do; equal keys (the same text, or
    // texts the collation finds equal) go on to the whole comparison.
    if (a.text && b.text) {
      if (a.prefix[0] != b.prefix[0]) return (a.prefix[0] < b.prefix[0]) == ascending;
      if (a.prefix[1] != b.prefix[1]) return (a.prefix[1] < b.prefix[1]) == ascending;
      if (int c = a.key.compare(b.key); c != 0) return (c < 0) == ascending;
    }
    int c = Compare(rows_[a.position], rows_[b.position]);
    return c != 0 ? c < 0 : a.position < b.position;
  });
  std::vector<uint32_t> order(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) order[i] = entries[i].position;
  entries = {};
  sortKeys_ = std::string();
  sortKeyEnds_ = {};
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
  // A text compared under a collation is collated once, into its sort key, as it comes.
  if (!keys_.empty() && keys_[0].collation) {
    const Value& key = row[keys_[0].slot];
    const size_t before = sortKeys_.size();
    if (key.type() == ValueType::kText) keys_[0].collation->AppendSortKey(key.text(), &sortKeys_);
    sortKeyEnds_.push_back(sortKeys_.size());
    held_ += sortKeys_.size() - before + sizeof(size_t);
  }
  rows_.push_back(std::move(row));
  if (held_ > budget_) return Spill();
  return true;
}

bool RowSorter::Spill() {
  if (rows_.empty()) return true;
  SortHeld();
  if (!file_) file_ = SpillFile::Open();
  SpillFile::Stretch run;
  if (!file_ || !file_->Append(rows_.data(), rows_.data() + rows_.size(), &run)) return false;
  stretches_.push_back(run);
  rows_.clear();
  rows_.shrink_to_fit();
  held_ = 0;
  return true;
}

bool RowSorter::Finish() {
  if (stretches_.empty()) {
    SortHeld();
    return true;
  }
  if (!Spill() || !file_->Flush()) return false;
  const size_t buffer = std::clamp(budget_ / stretches_.size(), kMinRunBuffer, kMaxRunBuffer);
  runs_.reserve(stretches_.size());
  for (const SpillFile::Stretch& s : stretches_) {
    runs_.push_back({SpillFile::Reader(*file_, s, buffer), {}, false});
    if (!Advance(runs_.back())) return false;
  }
  return true;
}

bool RowSorter::Advance(Run& run) {
  run.hasHead = run.reader.Next(&run.head);
  return !run.reader.Failed();
}

bool RowSorter::Next(render::Cells* row) {
  if (stretches_.empty()) {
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
