#include "row_grouper.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace qv::engine {

using formula::Value;
using formula::ValueType;

namespace {

// The bytes a group takes beyond its rows: its entry in the hash, besides its record.
constexpr size_t kHashEntry = 64;

// The bytes a stretch reads ahead.
constexpr size_t kMinBuffer = size_t(4) << 10;
constexpr size_t kMaxBuffer = size_t(256) << 10;

void Put(std::string& out, const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }

// Appends an encoding of v that is the same for two values exactly when the sort finds them
// equal: 0 and -0 are one number, and every NaN one value.
void EncodeKey(const Value& v, std::string& out) {
  out.push_back(static_cast<char>(v.type()));
  switch (v.type()) {
    case ValueType::kNull:
      break;
    case ValueType::kBoolean:
      out.push_back(v.boolean() ? 1 : 0);
      break;
    case ValueType::kNumber: {
      double d = v.number();
      if (d == 0) d = 0;
      if (std::isnan(d)) d = std::nan("");
      Put(out, &d, sizeof d);
      break;
    }
    case ValueType::kText: {
      uint32_t n = static_cast<uint32_t>(v.text().size());
      Put(out, &n, sizeof n);
      out += v.text();
      break;
    }
    case ValueType::kDateTime: {
      int64_t t = v.time().ticks;
      Put(out, &t, sizeof t);
      break;
    }
  }
}

}  // namespace

RowGrouper::RowGrouper(std::vector<SortKey> keys, size_t memoryBudget)
    : keys_(std::move(keys)), groupKeys_(keys_), budget_(memoryBudget) {
  for (size_t i = 0; i < groupKeys_.size(); ++i) groupKeys_[i].slot = i;
}

RowGrouper::~RowGrouper() = default;

bool RowGrouper::Add(render::Cells row) {
  if (sorter_) return sorter_->Add(std::move(row));
  scratch_.clear();
  for (const SortKey& k : keys_) EncodeKey(row[k.slot], scratch_);
  auto [at, added] = index_.try_emplace(scratch_, groups_.size());
  if (added) {
    Group g;
    for (const SortKey& k : keys_) g.keys.push_back(row[k.slot]);
    directory_ += sizeof(Group) + kHashEntry + HeldRowSize(g.keys) + 2 * scratch_.size();
    groups_.push_back(std::move(g));
    ++groupsSeen_;
  }
  std::string& held = groups_[at->second].held;
  const size_t reserved = held.capacity();
  EncodeRow(row, &held);
  ++groups_[at->second].heldRows;
  held_ += held.capacity() - reserved;
  if (held_ + directory_ <= budget_) return true;
  return Spill();
}

bool RowGrouper::Spill() {
  if (directory_ <= budget_ / 4) {
    if (!file_) file_ = SpillFile::Open();
    if (!file_) return false;
    for (Group& g : groups_) {
      if (g.heldRows == 0) continue;
      SpillFile::Stretch s;
      if (!file_->AppendEncoded(g.held, g.heldRows, &s)) return false;
      g.stretches.push_back(s);
      directory_ += sizeof s;
      g.held = std::string();
      g.heldRows = 0;
    }
    held_ = 0;
    spilled_ = true;
  }
  // The groups alone outgrow their share: grouping would no longer keep to the budget.
  if (directory_ > budget_ / 4) return SortInstead();
  return true;
}

bool RowGrouper::SortInstead() {
  sorter_ = std::make_unique<RowSorter>(keys_, budget_);
  index_ = {};
  if (file_ && !file_->Flush()) return false;
  const size_t buffer = std::clamp(budget_ / 4, kMinBuffer, kMaxBuffer);
  render::Cells row;
  for (Group& g : groups_) {
    for (const SpillFile::Stretch& s : g.stretches) {
      SpillFile::Reader reader(*file_, s, buffer);
      while (reader.Next(&row))
        if (!sorter_->Add(std::move(row))) return false;
      if (reader.Failed()) return false;
    }
    size_t at = 0;
    for (size_t i = 0; i < g.heldRows; ++i)
      if (!DecodeRow(g.held, &at, &row) || !sorter_->Add(std::move(row))) return false;
    g = Group();
  }
  groups_ = {};
  file_.reset();
  held_ = directory_ = 0;
  return true;
}

bool RowGrouper::Finish() {
  if (sorter_) return sorter_->Finish();
  if (file_ && !file_->Flush()) return false;
  index_ = {};
  order_.resize(groups_.size());
  std::iota(order_.begin(), order_.end(), size_t(0));
  // Groups that the keys find equal (only NaNs can be) stay in the order they were first seen.
  std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
    return CompareOnKeys(groupKeys_, groups_[a].keys, groups_[b].keys) < 0;
  });
  return true;
}

bool RowGrouper::Next(render::Cells* row) {
  if (sorter_) return sorter_->Next(row);
  while (!failed_ && current_ < order_.size()) {
    Group& g = groups_[order_[current_]];
    if (reader_) {
      if (reader_->Next(row)) return true;
      failed_ = reader_->Failed();
      reader_.reset();
      ++stretch_;
    } else if (stretch_ < g.stretches.size()) {
      reader_.emplace(*file_, g.stretches[stretch_], std::clamp(budget_, kMinBuffer, kMaxBuffer));
    } else if (row_ < g.heldRows) {
      ++row_;
      if (DecodeRow(g.held, &at_, row)) return true;
      failed_ = true;
    } else {
      g = Group();  // handed out: its memory goes
      ++current_;
      stretch_ = row_ = at_ = 0;
    }
  }
  return false;
}

bool RowGrouper::Failed() const { return sorter_ ? sorter_->Failed() : failed_; }

}  // namespace qv::engine
