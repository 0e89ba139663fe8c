// The in-memory table: a vector of rows and a view (the row indices that pass the restriction,
// in sort order).
#include "memory_table.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "mapi/mapi_tags.h"
#include "prop_value.h"
#include "restriction.h"
#include "table_base.h"

namespace qv::mapi {
namespace {

// Serves table reads from rows that stay unchanged after construction; a list of row indices,
// filtered and then sorted, stands between them and the reader. Setting a restriction or a sort
// stores the new rule and rebuilds that list from the full set of rows, so the two combine
// whichever is set first. The index also serves as the fallback instance key, so a row keeps its
// key through sorting and filtering. RowSource lets the restriction evaluator read one row; it
// holds only a reference, so the row must outlive it.
class RowSource : public PropertySource {
 public:
  explicit RowSource(const PropRow& row) : row_(row) {}
  const SPropValue* Find(ULONG propId) const override { return row_.Find(propId); }

 private:
  const PropRow& row_;
};

class MemoryTable : public TableBase {
 public:
  explicit MemoryTable(std::vector<PropRow> rows)
      : TableBase(TBLTYPE_SNAPSHOT), rows_(std::move(rows)) {
    ResetView();
  }
  // Kept apart from the constructor because setting the columns can fail and a constructor has no
  // HRESULT to return.
  HRESULT Init(const SPropTagArray& columns) { return InitColumns(columns); }

 protected:
  // A null restriction drops the old one, and Rebuild then takes in every row again.
  HRESULT ApplyRestriction(std::unique_ptr<Restriction> restriction) override {
    restriction_ = std::move(restriction);
    Rebuild();
    return S_OK;
  }

  HRESULT ApplySort(const SSortOrderSet* sort) override {
    sortKeys_.clear();
    // Copies the keys, since later rebuilds need them after the caller's sort order may be gone.
    if (sort) sortKeys_.assign(sort->aSort, sort->aSort + sort->cSorts);
    Rebuild();
    return S_OK;
  }

  HRESULT RowCount(ULONG* count) override {
    *count = static_cast<ULONG>(view_.size());
    return S_OK;
  }

  // The caller must keep first + count within RowCount and provide room for count rows.
  HRESULT ReadRows(ULONG first, ULONG count, const SPropTagArray& columns, SRowSet* rows) override {
    for (ULONG i = 0; i < count; ++i) {
      size_t index = view_[first + i];
      const PropRow& row = rows_[index];
      // The fallback key is the index in rows_, not the place in the view, so sorting does not
      // change it. It points at a local, so FillRow must copy it before this pass of the loop
      // ends.
      SPropValue instanceKey{};
      uint32_t key = static_cast<uint32_t>(index);
      instanceKey.ulPropTag = PR_INSTANCE_KEY;
      instanceKey.Value.bin.cb = sizeof(key);
      instanceKey.Value.bin.lpb = reinterpret_cast<LPBYTE>(&key);
      HRESULT hr = FillRow(
          columns,
          [&](ULONG id) -> const SPropValue* {
            const SPropValue* v = row.Find(id);
            if (!v && id == PROP_ID(PR_INSTANCE_KEY)) return &instanceKey;
            return v;
          },
          &rows->aRow[i]);
      if (FAILED(hr)) return hr;
      // Raised only after a row is complete, so a failure part-way leaves cRows at the number of
      // rows filled.
      rows->cRows = i + 1;
    }
    return S_OK;
  }

  // Lists the current columns first, then tags found in the rows, including rows the restriction
  // hides, and last the instance key. seen drops repeated tags while tags keeps the order of first
  // appearance.
  HRESULT AllColumns(ProviderBuffer<SPropTagArray>* out) override {
    std::set<ULONG> seen;
    std::vector<ULONG> tags;
    auto add = [&](ULONG tag) {
      if (PROP_TYPE(tag) != PT_ERROR && seen.insert(tag).second) tags.push_back(tag);
    };
    for (ULONG i = 0; i < columns().cValues; ++i) add(columns().aulPropTag[i]);
    for (const PropRow& row : rows_) {
      for (ULONG i = 0; i < row.count(); ++i) add(row.values()[i].ulPropTag);
    }
    add(PR_INSTANCE_KEY);
    auto block = AllocateBuffer<SPropTagArray>(CbNewSPropTagArray(tags.size()));
    if (!block) return MAPI_E_NOT_ENOUGH_MEMORY;
    block->cValues = static_cast<ULONG>(tags.size());
    std::copy(tags.begin(), tags.end(), block->aulPropTag);
    *out = std::move(block);
    return S_OK;
  }

 private:
  void ResetView() {
    view_.resize(rows_.size());
    for (size_t i = 0; i < view_.size(); ++i) view_[i] = i;
  }

  // Compares two rows by the sort keys; absent values (or values of another type) come first
  // in ascending order.
  int CompareRows(size_t a, size_t b) const {
    for (const SSortOrder& key : sortKeys_) {
      ULONG type = PROP_TYPE(key.ulPropTag);
      const SPropValue* va = rows_[a].Find(PROP_ID(key.ulPropTag));
      const SPropValue* vb = rows_[b].Find(PROP_ID(key.ulPropTag));
      // A value of another type counts as absent, because the comparison below treats both sides
      // as the key's type.
      if (va && PROP_TYPE(va->ulPropTag) != type) va = nullptr;
      if (vb && PROP_TYPE(vb->ulPropTag) != type) vb = nullptr;
      // With a side absent, the presence flags decide: only b present gives 0 - 1 = -1, so a comes
      // first; both absent gives 0 and the next key is tried.
      int c = (!va || !vb) ? (va ? 1 : 0) - (vb ? 1 : 0) : CompareScalars(type, *va, *vb, true);
      // Flipping the sign also moves absent values to the end in descending order.
      if (c != 0) return key.ulOrder == TABLE_SORT_DESCEND ? -c : c;
    }
    return 0;
  }

  void Rebuild() {
    view_.clear();
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (!restriction_ || restriction_->Matches(RowSource(rows_[i]))) view_.push_back(i);
    }
    if (!sortKeys_.empty()) {
      // The indices went in ascending and the stable sort keeps that for ties: rows 0 to 2 with
      // values 0, 1, 0 come out as 0, 2, 1.
      std::stable_sort(view_.begin(), view_.end(),
                       [this](size_t a, size_t b) { return CompareRows(a, b) < 0; });
    }
  }

  std::vector<PropRow> rows_;
  std::vector<size_t> view_;
  std::unique_ptr<Restriction> restriction_;
  std::vector<SSortOrder> sortKeys_;
};

}  // namespace

// Empties *out first and fills it only after the copy succeeded, so count_ never exceeds the
// values held.
HRESULT PropRow::Make(const SPropValue* values, ULONG count, PropRow* out) {
  out->values_.reset();
  out->count_ = 0;
  ProviderBuffer<SPropValue> copy;
  if (HRESULT hr = CopyPropArray(count, values, &copy); FAILED(hr)) return hr;
  out->values_ = std::move(copy);
  out->count_ = count;
  return S_OK;
}

// An error value is passed over, so the row reads as if it lacked that property; among duplicates
// the first one wins.
const SPropValue* PropRow::Find(ULONG propId) const {
  for (ULONG i = 0; i < count_; ++i) {
    const SPropValue& v = values_.get()[i];
    if (PROP_ID(v.ulPropTag) == propId && PROP_TYPE(v.ulPropTag) != PT_ERROR) return &v;
  }
  return nullptr;
}

HRESULT CreateMemoryTable(std::vector<PropRow> rows, const SPropTagArray& defaultColumns,
                          IMAPITable** out) {
  if (!out) return MAPI_E_INVALID_PARAMETER;
  *out = nullptr;
  auto* table = new (std::nothrow) MemoryTable(std::move(rows));
  if (!table) return MAPI_E_NOT_ENOUGH_MEMORY;
  if (HRESULT hr = table->Init(defaultColumns); FAILED(hr)) {
    // Drops the table's only reference and so destroys it; on success that same reference goes to
    // the caller.
    table->Release();
    return hr;
  }
  *out = table;
  return S_OK;
}

HRESULT CreateMemoryTable(std::vector<PropRow> rows, std::initializer_list<ULONG> defaultColumns,
                          IMAPITable** out) {
  if (!out) return MAPI_E_INVALID_PARAMETER;
  *out = nullptr;
  ProviderBuffer<SPropTagArray> columns;
  if (HRESULT hr = MakeTagArray(defaultColumns, &columns); FAILED(hr)) return hr;
  return CreateMemoryTable(std::move(rows), *columns, out);
}

}  // namespace qv::mapi
