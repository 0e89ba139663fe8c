/*
 * Drives a renderer from rows that arrive already ordered by their group keys. Row compares each
 * row's keys with the open groups, closes and opens what changed, then counts the row into each
 * open level and the grand total. End closes what is left.
 */
#include "group_writer.h"

#include <algorithm>

#include "row_sorter.h"

namespace qv::engine {

GroupWriter::GroupWriter(render::Renderer& renderer, std::vector<size_t> groupSlots,
                         std::vector<size_t> sumSlots, size_t shown)
    : renderer_(renderer),
      groupSlots_(std::move(groupSlots)),
      sumSlots_(std::move(sumSlots)),
      shown_(shown) {
  grand_ = Empty();
}

render::Totals GroupWriter::Empty() const {
  render::Totals t;
  // A summed slot is a shown column: its totals stand under it.
  for (size_t slot : sumSlots_) {
    render::ColumnTotals c;
    c.column = static_cast<int>(slot);
    t.columns.push_back(c);
  }
  return t;
}

void GroupWriter::Count(render::Totals& totals, const render::Cells& row) const {
  ++totals.count;
  for (size_t i = 0; i < sumSlots_.size(); ++i) {
    const formula::Value& v = row[sumSlots_[i]];
    // Nulls and other non-numbers count as rows but leave the sums and the average alone.
    if (v.type() != formula::ValueType::kNumber) continue;
    render::ColumnTotals& c = totals.columns[i];
    double n = v.number();
    // The first number sets both bounds; the initial values are not compared.
    c.minimum = c.values ? std::min(c.minimum, n) : n;
    c.maximum = c.values ? std::max(c.maximum, n) : n;
    c.sum += n;
    ++c.values;
  }
}

// With keys Ann/01 open, Ann/02 closes only level 1, while Bob/01 closes both levels although the
// inner key is equal. Footers run from the innermost level outwards, headers inwards.
void GroupWriter::Row(const render::Cells& row) {
  size_t levels = groupSlots_.size();
  // The first level whose key changed: the groups from there inwards close and open again.
  size_t changed = open_ ? levels : 0;
  if (open_)
    for (size_t l = 0; l < levels; ++l)
      if (CompareForSort(keys_[l], row[groupSlots_[l]]) != 0) {
        changed = l;
        break;
      }
  if (changed < levels) {
    if (open_)
      for (size_t l = levels; l-- > changed;) renderer_.GroupFooter(l, keys_[l], levels_[l]);
    keys_.resize(levels);
    levels_.resize(levels);
    for (size_t l = changed; l < levels; ++l) {
      keys_[l] = row[groupSlots_[l]];
      levels_[l] = Empty();
      renderer_.GroupHeader(l, keys_[l]);
    }
    open_ = true;
  }
  for (auto& t : levels_) Count(t, row);
  Count(grand_, row);
  // A row of shown cells alone goes to the renderer as it is.
  if (row.size() == shown_) {
    renderer_.Row(row);
    return;
  }
  // Cuts off the key slots, which the renderer must not see.
  cells_.assign(row.begin(), row.begin() + static_cast<long>(shown_));
  renderer_.Row(cells_);
}

void GroupWriter::End(bool interrupted) {
  if (open_)
    for (size_t l = groupSlots_.size(); l-- > 0;) renderer_.GroupFooter(l, keys_[l], levels_[l]);
  open_ = false;
  renderer_.End(grand_, interrupted);
}

}  // namespace qv::engine
