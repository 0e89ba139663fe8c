// IMAPITable operations shared by every table.
//
// Sections: fault points; columns; position, seeking and bookmarks; restriction and sort; rows;
// operations this provider does not offer (notifications, categories).
#include "table_base.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "fault_hook.h"
#include "mapi/mapi_tags.h"
#include "mapi_error.h"
#include "prop_value.h"

namespace qv::mapi {
namespace {

using fault::Kind;
using fault::Point;
// Each point is named after the method that checks it. A failure from Check() leaves the method
// before it touches the table's state, which lets tests exercise a caller's error handling one
// call at a time.
Point fpGetLastError("IMAPITable::GetLastError", Kind::kCall);
Point fpGetStatus("IMAPITable::GetStatus", Kind::kCall);
Point fpSetColumns("IMAPITable::SetColumns", Kind::kCall);
Point fpQueryColumns("IMAPITable::QueryColumns", Kind::kCall);
Point fpGetRowCount("IMAPITable::GetRowCount", Kind::kCall);
Point fpSeekRow("IMAPITable::SeekRow", Kind::kCall);
Point fpSeekRowApprox("IMAPITable::SeekRowApprox", Kind::kCall);
Point fpQueryPosition("IMAPITable::QueryPosition", Kind::kCall);
Point fpFindRow("IMAPITable::FindRow", Kind::kCall);
Point fpRestrict("IMAPITable::Restrict", Kind::kCall);
Point fpCreateBookmark("IMAPITable::CreateBookmark", Kind::kCall);
Point fpFreeBookmark("IMAPITable::FreeBookmark", Kind::kCall);
Point fpSortTable("IMAPITable::SortTable", Kind::kCall);
Point fpQuerySortOrder("IMAPITable::QuerySortOrder", Kind::kCall);
Point fpQueryRows("IMAPITable::QueryRows", Kind::kCall);
Point fpWaitForCompletion("IMAPITable::WaitForCompletion", Kind::kCall);

constexpr ULONG kMaxSortKeys = 64;
// FindRow reads this many rows at a time, so a match near the origin does not cost a read of the
// whole table.
constexpr ULONG kFindBatch = 50;

// Allocates a row set for n rows.
HRESULT NewRowSet(ULONG n, ProviderBuffer<SRowSet>* out) {
  *out = AllocateBuffer<SRowSet>(CbNewSRowSet(n ? n : 1));
  return *out ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
}

// Gathers the identifiers of the properties a restriction looks at, so that MatchRows can read
// those columns and no others. Types are dropped, and the set keeps a property named in several
// leaves from being read twice.
void CollectTags(const SRestriction& r, std::set<ULONG>* ids) {
  switch (r.rt) {
    case RES_AND:
    case RES_OR:
      // AND and OR have the same layout, a count and an array, so resAnd serves for both.
      for (ULONG i = 0; i < r.res.resAnd.cRes; ++i) CollectTags(r.res.resAnd.lpRes[i], ids);
      break;
    case RES_NOT:
      CollectTags(*r.res.resNot.lpRes, ids);
      break;
    case RES_CONTENT:
      ids->insert(PROP_ID(r.res.resContent.ulPropTag));
      break;
    case RES_PROPERTY:
      ids->insert(PROP_ID(r.res.resProperty.ulPropTag));
      break;
    case RES_COMPAREPROPS:
      ids->insert(PROP_ID(r.res.resCompareProps.ulPropTag1));
      ids->insert(PROP_ID(r.res.resCompareProps.ulPropTag2));
      break;
    case RES_BITMASK:
      ids->insert(PROP_ID(r.res.resBitMask.ulPropTag));
      break;
    case RES_SIZE:
      ids->insert(PROP_ID(r.res.resSize.ulPropTag));
      break;
    case RES_EXIST:
      ids->insert(PROP_ID(r.res.resExist.ulPropTag));
      break;
    case RES_COMMENT:
      if (r.res.resComment.lpRes) CollectTags(*r.res.resComment.lpRes, ids);
      break;
    // Other kinds add nothing, so the set can end up empty; MatchRows allows for that.
    default:
      break;
  }
}

}  // namespace

// ---- Columns -------------------------------------------------------------------------------------

HRESULT TableBase::QueryInterface(REFIID riid, void** ppv) {
  return QueryFor(riid, ppv, {&IID_IMAPITable});
}

HRESULT TableBase::GetLastError(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) {
  // Returned without Remember, unlike the failures of most other calls here, so that asking about
  // the last error does not replace it.
  if (HRESULT hr = fpGetLastError.Check(); FAILED(hr)) return hr;
  return MakeLastError(hResult, ulFlags, "qv message store table", lppMAPIError);
}

// Sets the starting columns without the fault point and the empty-list check of SetColumns.
// QueryColumns and QueryRows dereference columns_, so columns must have been set before either is
// called.
HRESULT TableBase::InitColumns(const SPropTagArray& columns) {
  return CopyTagArray(columns, &columns_);
}

HRESULT TableBase::SetColumns(LPSPropTagArray lpPropTagArray, ULONG) {
  if (HRESULT hr = fpSetColumns.Check(); FAILED(hr)) return Remember(hr);
  if (!lpPropTagArray || lpPropTagArray->cValues == 0) return Remember(MAPI_E_INVALID_PARAMETER);
  // The copy is made aside and moved in at the end, so a failure leaves the previous columns in
  // force.
  ProviderBuffer<SPropTagArray> copy;
  if (HRESULT hr = CopyTagArray(*lpPropTagArray, &copy); FAILED(hr)) return Remember(hr);
  columns_ = std::move(copy);
  return S_OK;
}

HRESULT TableBase::QueryColumns(ULONG ulFlags, LPSPropTagArray* lpPropTagArray) {
  if (!lpPropTagArray) return MAPI_E_INVALID_PARAMETER;
  *lpPropTagArray = nullptr;
  if (HRESULT hr = fpQueryColumns.Check(); FAILED(hr)) return Remember(hr);
  ProviderBuffer<SPropTagArray> out;
  // With TBL_ALL_COLUMNS the answer is what the table could deliver, from AllColumns; otherwise it
  // is the current selection. Both are new buffers that pass to the caller.
  HRESULT hr = (ulFlags & TBL_ALL_COLUMNS) ? AllColumns(&out) : CopyTagArray(*columns_, &out);
  if (FAILED(hr)) return Remember(hr);
  *lpPropTagArray = out.release();
  return S_OK;
}

HRESULT TableBase::GetStatus(ULONG* lpulTableStatus, ULONG* lpulTableType) {
  if (!lpulTableStatus || !lpulTableType) return MAPI_E_INVALID_PARAMETER;
  if (HRESULT hr = fpGetStatus.Check(); FAILED(hr)) return Remember(hr);
  *lpulTableStatus = TBLSTAT_COMPLETE;
  *lpulTableType = tableType_;
  return S_OK;
}

HRESULT TableBase::WaitForCompletion(ULONG, ULONG, ULONG* lpulTableStatus) {
  if (HRESULT hr = fpWaitForCompletion.Check(); FAILED(hr)) return Remember(hr);
  // Every operation completes before it returns.
  if (lpulTableStatus) *lpulTableStatus = TBLSTAT_COMPLETE;
  return S_OK;
}

// ---- Position, seeking and bookmarks -------------------------------------------------------------

HRESULT TableBase::GetRowCount(ULONG, ULONG* lpulCount) {
  if (!lpulCount) return MAPI_E_INVALID_PARAMETER;
  *lpulCount = 0;
  if (HRESULT hr = fpGetRowCount.Check(); FAILED(hr)) return Remember(hr);
  return Remember(RowCount(lpulCount));
}

// Turns a bookmark into a row index from 0 to count, where count means behind the last row. Stored
// positions are cut to the present count because the table may have shrunk since: a bookmark at 8
// in a table that now has 5 rows gives 5.
HRESULT TableBase::OriginPosition(BOOKMARK origin, ULONG count, ULONG* position) const {
  if (origin == BOOKMARK_BEGINNING) {
    *position = 0;
  } else if (origin == BOOKMARK_CURRENT) {
    *position = std::min(position_, count);
  } else if (origin == BOOKMARK_END) {
    *position = count;
  } else {
    auto it = bookmarks_.find(origin);
    if (it == bookmarks_.end()) return MAPI_E_INVALID_BOOKMARK;
    *position = std::min(it->second, count);
  }
  return S_OK;
}

HRESULT TableBase::SeekRow(BOOKMARK bkOrigin, LONG lRowCount, LONG* lplRowsSought) {
  if (lplRowsSought) *lplRowsSought = 0;
  if (HRESULT hr = fpSeekRow.Check(); FAILED(hr)) return Remember(hr);
  ULONG count = 0;
  if (HRESULT hr = RowCount(&count); FAILED(hr)) return Remember(hr);
  ULONG origin = 0;
  if (HRESULT hr = OriginPosition(bkOrigin, count, &origin); FAILED(hr)) return Remember(hr);
  // Computed in 64 bits so that neither a negative step nor a large one wraps. From row 3 a step
  // of -10 lands on 0, and the caller is told -3, the distance really moved.
  int64_t target = std::clamp<int64_t>(int64_t{origin} + lRowCount, 0, count);
  position_ = static_cast<ULONG>(target);
  if (lplRowsSought) *lplRowsSought = static_cast<LONG>(target - int64_t{origin});
  return S_OK;
}

HRESULT TableBase::SeekRowApprox(ULONG ulNumerator, ULONG ulDenominator) {
  if (HRESULT hr = fpSeekRowApprox.Check(); FAILED(hr)) return Remember(hr);
  if (ulDenominator == 0) return Remember(MAPI_E_INVALID_PARAMETER);
  ULONG count = 0;
  if (HRESULT hr = RowCount(&count); FAILED(hr)) return Remember(hr);
  // The product needs 64 bits: 100000 rows times a numerator of 50000 is already 5,000,000,000.
  // Division rounds down, so 1/3 of 10 rows is row 3. A fraction above one is cut to the end of
  // the table.
  uint64_t target = uint64_t{count} * ulNumerator / ulDenominator;
  position_ = static_cast<ULONG>(std::min<uint64_t>(target, count));
  return S_OK;
}

HRESULT TableBase::QueryPosition(ULONG* lpulRow, ULONG* lpulNumerator, ULONG* lpulDenominator) {
  if (!lpulRow || !lpulNumerator || !lpulDenominator) return MAPI_E_INVALID_PARAMETER;
  if (HRESULT hr = fpQueryPosition.Check(); FAILED(hr)) return Remember(hr);
  ULONG count = 0;
  if (HRESULT hr = RowCount(&count); FAILED(hr)) return Remember(hr);
  // The cut position is reported but not stored. An empty table answers 0 over 1, so a caller can
  // divide by the denominator.
  ULONG position = std::min(position_, count);
  *lpulRow = position;
  *lpulNumerator = position;
  *lpulDenominator = count ? count : 1;
  return S_OK;
}

HRESULT TableBase::CreateBookmark(BOOKMARK* lpbkPosition) {
  if (!lpbkPosition) return MAPI_E_INVALID_PARAMETER;
  if (HRESULT hr = fpCreateBookmark.Check(); FAILED(hr)) return Remember(hr);
  // OriginPosition tests the three predefined bookmarks before it looks in the map, so
  // nextBookmark_ has to start beyond their values.
  BOOKMARK b = nextBookmark_++;
  // A bookmark records a row number and not the row itself. It loses its meaning when the set or
  // order of rows changes, which is why Restrict and SortTable clear them all.
  bookmarks_[b] = position_;
  *lpbkPosition = b;
  return S_OK;
}

HRESULT TableBase::FreeBookmark(BOOKMARK bkPosition) {
  if (HRESULT hr = fpFreeBookmark.Check(); FAILED(hr)) return Remember(hr);
  // The predefined bookmarks are not in the map, so trying to free one gives
  // MAPI_E_INVALID_BOOKMARK.
  return bookmarks_.erase(bkPosition) ? S_OK : Remember(MAPI_E_INVALID_BOOKMARK);
}

// ---- Restriction and sort ------------------------------------------------------------------------

HRESULT TableBase::Restrict(LPSRestriction lpRestriction, ULONG) {
  if (HRESULT hr = fpRestrict.Check(); FAILED(hr)) return Remember(hr);
  // Stays null when the caller passes no restriction, and ApplyRestriction then receives null,
  // which stands for the whole table.
  std::unique_ptr<Restriction> compiled;
  if (lpRestriction) {
    // Asked just for a real restriction, so lifting one still works while the fault hook refuses
    // them.
    if (fault::RefuseRestrictions()) return Remember(MAPI_E_TOO_COMPLEX);
    if (HRESULT hr = Restriction::Compile(*lpRestriction, restrictionSupport(), &compiled);
        FAILED(hr)) {
      return Remember(hr);
    }
  }
  // The position and bookmarks are reset after this has succeeded. On failure the caller keeps its
  // place in the rows it had.
  if (HRESULT hr = ApplyRestriction(std::move(compiled)); FAILED(hr)) return Remember(hr);
  position_ = 0;
  bookmarks_.clear();
  return S_OK;
}

HRESULT TableBase::SortTable(LPSSortOrderSet lpSortCriteria, ULONG) {
  if (HRESULT hr = fpSortTable.Check(); FAILED(hr)) return Remember(hr);
  ProviderBuffer<SSortOrderSet> copy;
  if (lpSortCriteria) {
    ULONG n = lpSortCriteria->cSorts;
    if (n > kMaxSortKeys) return Remember(MAPI_E_TOO_COMPLEX);
    // Categories are the leading sort keys and the expanded ones are the first of those, so the
    // three counts must not increase in that order.
    if (lpSortCriteria->cCategories > n ||
        lpSortCriteria->cExpanded > lpSortCriteria->cCategories) {
      return Remember(MAPI_E_INVALID_PARAMETER);
    }
    for (ULONG i = 0; i < n; ++i) {
      const SSortOrder& key = lpSortCriteria->aSort[i];
      ULONG type = PROP_TYPE(key.ulPropTag);
      if (key.ulOrder != TABLE_SORT_ASCEND && key.ulOrder != TABLE_SORT_DESCEND) {
        return Remember(MAPI_E_TOO_COMPLEX);
      }
      // Multi-valued keys would need one row per value; unknown types have no order.
      if (IsMultiValued(type) || (type & MV_INSTANCE) || !IsKnownType(type)) {
        return Remember(MAPI_E_TOO_COMPLEX);
      }
    }
    // The structure is allocated with room for at least one key, but the copy below takes exactly
    // n keys and so does not read past the caller's array when n is 0.
    copy = AllocateBuffer<SSortOrderSet>(CbNewSSortOrderSet(n ? n : 1));
    if (!copy) return Remember(MAPI_E_NOT_ENOUGH_MEMORY);
    std::memcpy(copy.get(), lpSortCriteria, CbNewSSortOrderSet(n));
  }
  // Receives null when there are no criteria. The new order is applied before sort_ takes over the
  // copy; moving the owner does not move the block, so a pointer kept by ApplySort stays good
  // until the next successful sort.
  if (HRESULT hr = ApplySort(copy.get()); FAILED(hr)) return Remember(hr);
  sort_ = std::move(copy);
  position_ = 0;
  bookmarks_.clear();
  return S_OK;
}

HRESULT TableBase::QuerySortOrder(LPSSortOrderSet* lppSortCriteria) {
  if (!lppSortCriteria) return MAPI_E_INVALID_PARAMETER;
  *lppSortCriteria = nullptr;
  if (HRESULT hr = fpQuerySortOrder.Check(); FAILED(hr)) return Remember(hr);
  ULONG n = sort_ ? sort_->cSorts : 0;
  auto out = AllocateBuffer<SSortOrderSet>(CbNewSSortOrderSet(n ? n : 1));
  if (!out) return Remember(MAPI_E_NOT_ENOUGH_MEMORY);
  if (sort_) std::memcpy(out.get(), sort_.get(), CbNewSSortOrderSet(n));
  *lppSortCriteria = out.release();
  return S_OK;
}

// ---- Rows ----------------------------------------------------------------------------------------

HRESULT TableBase::QueryRows(LONG lRowCount, ULONG ulFlags, LPSRowSet* lppRows) {
  if (!lppRows) return MAPI_E_INVALID_PARAMETER;
  *lppRows = nullptr;
  if (HRESULT hr = fpQueryRows.Check(); FAILED(hr)) return Remember(hr);
  if (lRowCount == 0) return Remember(MAPI_E_INVALID_PARAMETER);
  ULONG count = 0;
  if (HRESULT hr = RowCount(&count); FAILED(hr)) return Remember(hr);
  ULONG position = std::min(position_, count);
  // A negative count reads the rows before the position, returned in table order.
  ULONG first, n;
  if (lRowCount > 0) {
    first = position;
    // The count is cut to the rows left, so reading at the end gives an empty set and S_OK, not an
    // error.
    n = static_cast<ULONG>(std::min<uint64_t>(static_cast<uint64_t>(lRowCount), count - position));
  } else {
    // Widened before the sign is changed, because the lowest LONG has no positive counterpart in
    // 32 bits. From position 5, -3 reads rows 2 to 4, and -10 is cut to the five rows before it.
    uint64_t back = std::min<uint64_t>(static_cast<uint64_t>(-int64_t{lRowCount}), position);
    first = position - static_cast<ULONG>(back);
    n = static_cast<ULONG>(back);
  }
  ProviderBuffer<SRowSet> rows;
  if (HRESULT hr = NewRowSet(n, &rows); FAILED(hr)) return Remember(hr);
  // The count must be valid before ReadRows starts, since FreeProws walks that many rows if the
  // read fails part way.
  rows->cRows = 0;
  if (n > 0) {
    HRESULT hr = ReadRows(first, n, *columns_, rows.get());
    if (FAILED(hr)) {
      // The rows own separate property blocks. Freeing the set as a plain buffer would leave them
      // behind, so it is released to FreeProws.
      FreeProws(rows.release());
      return Remember(hr);
    }
  }
  // A forward read moves past the rows really delivered; a backward read leaves the position on
  // the first row returned, so repeated calls walk towards the start.
  if (!(ulFlags & TBL_NOADVANCE)) position_ = lRowCount > 0 ? first + rows->cRows : first;
  *lppRows = rows.release();
  return S_OK;
}

// Searches in batches from the origin and moves the position just when a row matches. After
// MAPI_E_NOT_FOUND or any other failure the caller is still where it was.
HRESULT TableBase::FindRow(LPSRestriction lpRestriction, BOOKMARK bkOrigin, ULONG ulFlags) {
  if (HRESULT hr = fpFindRow.Check(); FAILED(hr)) return Remember(hr);
  if (!lpRestriction) return Remember(MAPI_E_INVALID_PARAMETER);
  // The same restrictions as Restrict takes, answering the rows Restrict would keep.
  std::unique_ptr<Restriction> compiled;
  if (HRESULT hr = Restriction::Compile(*lpRestriction, restrictionSupport(), &compiled);
      FAILED(hr)) {
    return Remember(hr);
  }
  ULONG count = 0;
  if (HRESULT hr = RowCount(&count); FAILED(hr)) return Remember(hr);
  ULONG origin = 0;
  if (HRESULT hr = OriginPosition(bkOrigin, count, &origin); FAILED(hr)) return Remember(hr);
  bool backward = ulFlags & DIR_BACKWARD;
  // Forward searches start at the origin row; backward ones at the row before it.
  int64_t at = backward ? int64_t{origin} - 1 : origin;
  std::vector<bool> matches;
  while (at >= 0 && at < int64_t{count}) {
    // A backward batch ends at row at. Starting at 119 the batches are rows 70 to 119, 20 to 69
    // and 0 to 19; then at becomes -1 and the loop ends, which is why at is signed.
    ULONG first = backward ? static_cast<ULONG>(std::max<int64_t>(0, at - kFindBatch + 1))
                           : static_cast<ULONG>(at);
    ULONG n =
        backward ? static_cast<ULONG>(at - first + 1) : std::min<ULONG>(kFindBatch, count - first);
    if (HRESULT hr = MatchRows(first, n, *compiled, &matches); FAILED(hr)) return Remember(hr);
    for (ULONG k = 0; k < matches.size(); ++k) {
      // Matches come in table order, so a backward search looks at them from the last to the first
      // to find the row nearest the origin.
      ULONG i = backward ? static_cast<ULONG>(matches.size()) - 1 - k : k;
      if (matches[i]) {
        position_ = first + i;
        return S_OK;
      }
    }
    // Steps by the rows asked for and not by those returned, so a short batch cannot stall the
    // loop.
    at = backward ? int64_t{first} - 1 : int64_t{first} + n;
  }
  return Remember(MAPI_E_NOT_FOUND);
}

// Reads the rows with just the columns the restriction needs and evaluates it in C++. The entry
// matches[i] belongs to row first + i.
HRESULT TableBase::MatchRows(ULONG first, ULONG count, const Restriction& restriction,
                             std::vector<bool>* matches) {
  matches->clear();
  std::set<ULONG> ids;
  CollectTags(restriction.root(), &ids);
  auto columns = AllocateBuffer<SPropTagArray>(CbNewSPropTagArray(ids.size() ? ids.size() : 1));
  if (!columns) return MAPI_E_NOT_ENOUGH_MEMORY;
  columns->cValues = 0;
  // PT_UNSPECIFIED asks for each property in whatever type it is stored, leaving questions of type
  // to the restriction.
  for (ULONG id : ids) columns->aulPropTag[columns->cValues++] = PROP_TAG(PT_UNSPECIFIED, id);
  // A restriction that names no property still needs its rows to be read, so one placeholder
  // column is requested.
  if (columns->cValues == 0) columns->aulPropTag[columns->cValues++] = PR_NULL;
  ProviderBuffer<SRowSet> rows;
  if (HRESULT hr = NewRowSet(count, &rows); FAILED(hr)) return hr;
  rows->cRows = 0;
  HRESULT hr = ReadRows(first, count, *columns, rows.get());
  // Released at once because both success and failure must end in FreeProws, which also frees the
  // property blocks of the rows.
  LPSRowSet raw = rows.release();
  if (SUCCEEDED(hr)) {
    for (ULONG i = 0; i < raw->cRows; ++i)
      matches->push_back(restriction.Matches(RowPropertySource(raw->aRow[i])));
  }
  FreeProws(raw);
  return hr;
}

// Builds one row with a value for every requested column, in the same order. The find callback
// looks up by identifier alone; the type is checked here and not converted, so a column asked for
// in another type than the stored one becomes an error value.
HRESULT FillRow(const SPropTagArray& columns,
                const std::function<const SPropValue*(ULONG propId)>& find, SRow* row) {
  // The row is made empty first and filled in at the very end, so a failure in between leaves a
  // row that can still be freed.
  row->ulAdrEntryPad = 0;
  row->cValues = 0;
  row->lpProps = nullptr;
  auto block = AllocateBuffer<SPropValue>(sizeof(SPropValue) *
                                          size_t{columns.cValues ? columns.cValues : 1});
  if (!block) return MAPI_E_NOT_ENOUGH_MEMORY;
  SPropValue* values = block.get();
  for (ULONG c = 0; c < columns.cValues; ++c) {
    ULONG tag = columns.aulPropTag[c];
    const SPropValue* v = find(PROP_ID(tag));
    ULONG want = PROP_TYPE(tag);
    if (v && (want == PT_UNSPECIFIED || want == PROP_TYPE(v->ulPropTag))) {
      // Strings and binaries are allocated on the row's own block, so freeing lpProps frees them
      // too, and a failure here releases whatever was copied before.
      if (HRESULT hr = CopyPropValue(&values[c], *v, values); FAILED(hr)) return hr;
    } else {
      // The slot is kept for a missing value, since callers find a column by its index.
      values[c].ulPropTag = ErrorTag(tag);
      values[c].Value.err = MAPI_E_NOT_FOUND;
    }
  }
  row->cValues = columns.cValues;
  row->lpProps = block.release();
  return S_OK;
}

// Error values count as absent, so a column that FillRow could not fill looks to a restriction
// like a property the row does not have. The pointer leads into the row and lasts no longer than
// it.
const SPropValue* RowPropertySource::Find(ULONG propId) const {
  for (ULONG i = 0; i < row_.cValues; ++i) {
    const SPropValue& v = row_.lpProps[i];
    if (PROP_ID(v.ulPropTag) == propId && PROP_TYPE(v.ulPropTag) != PT_ERROR) return &v;
  }
  return nullptr;
}

// ---- Not offered: notifications and categories ---------------------------------------------------

HRESULT TableBase::Advise(ULONG, LPMAPIADVISESINK, ULONG* lpulConnection) {
  if (lpulConnection) *lpulConnection = 0;
  return Remember(MAPI_E_NO_SUPPORT);
}

HRESULT TableBase::Unadvise(ULONG) { return Remember(MAPI_E_NO_SUPPORT); }

HRESULT TableBase::Abort() {
  // Nothing runs in the background, so there is never anything to stop.
  return S_OK;
}

// The outputs are cleared even though the call is refused, so a caller that frees or reads them
// regardless finds null and 0.
HRESULT TableBase::ExpandRow(ULONG, LPBYTE, ULONG, ULONG, LPSRowSet* lppRows, ULONG* lpulMoreRows) {
  if (lppRows) *lppRows = nullptr;
  if (lpulMoreRows) *lpulMoreRows = 0;
  return Remember(MAPI_E_NO_SUPPORT);
}

HRESULT TableBase::CollapseRow(ULONG, LPBYTE, ULONG, ULONG* lpulRowCount) {
  if (lpulRowCount) *lpulRowCount = 0;
  return Remember(MAPI_E_NO_SUPPORT);
}

HRESULT TableBase::GetCollapseState(ULONG, ULONG, LPBYTE, ULONG* lpcb, LPBYTE* lppb) {
  if (lpcb) *lpcb = 0;
  if (lppb) *lppb = nullptr;
  return Remember(MAPI_E_NO_SUPPORT);
}

HRESULT TableBase::SetCollapseState(ULONG, ULONG, LPBYTE, BOOKMARK* lpbkLocation) {
  // BOOKMARK_BEGINNING is valid in any table, so the value can still be used for seeking after the
  // refusal.
  if (lpbkLocation) *lpbkLocation = BOOKMARK_BEGINNING;
  return Remember(MAPI_E_NO_SUPPORT);
}

}  // namespace qv::mapi
