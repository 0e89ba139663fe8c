// The part of IMAPITable that every table of the provider shares: columns, the current position,
// seeking, bookmarks, batches of rows, sort-order and restriction bookkeeping, status, errors and
// the fault hook.  A kind of table supplies its rows through the hooks below; the in-memory table
// (memory_table.h) and the contents tables of message stores are the two kinds.
//
// Positions run from 0 (before the first row) to the row count (after the last); the view's
// order is fixed until the next SortTable or Restrict, which return the position to the start.
// Created by the object that opens the table, with one reference for the caller.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "com_object.h"
#include "mapi_memory.h"
#include "restriction.h"

namespace qv::mapi {

class TableBase : public ComObject<IMAPITable> {
 public:
  MAPIMETHOD(QueryInterface)(REFIID riid, void** ppv) override;
  MAPIMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) override;
  MAPIMETHOD(Advise)
  (ULONG ulEventMask, LPMAPIADVISESINK lpAdviseSink, ULONG* lpulConnection) override;
  MAPIMETHOD(Unadvise)(ULONG ulConnection) override;
  MAPIMETHOD(GetStatus)(ULONG* lpulTableStatus, ULONG* lpulTableType) override;
  MAPIMETHOD(SetColumns)(LPSPropTagArray lpPropTagArray, ULONG ulFlags) override;
  MAPIMETHOD(QueryColumns)(ULONG ulFlags, LPSPropTagArray* lpPropTagArray) override;
  MAPIMETHOD(GetRowCount)(ULONG ulFlags, ULONG* lpulCount) override;
  MAPIMETHOD(SeekRow)(BOOKMARK bkOrigin, LONG lRowCount, LONG* lplRowsSought) override;
  MAPIMETHOD(SeekRowApprox)(ULONG ulNumerator, ULONG ulDenominator) override;
  MAPIMETHOD(QueryPosition)(ULONG* lpulRow, ULONG* lpulNumerator, ULONG* lpulDenominator) override;
  MAPIMETHOD(FindRow)(LPSRestriction lpRestriction, BOOKMARK bkOrigin, ULONG ulFlags) override;
  MAPIMETHOD(Restrict)(LPSRestriction lpRestriction, ULONG ulFlags) override;
  MAPIMETHOD(CreateBookmark)(BOOKMARK* lpbkPosition) override;
  MAPIMETHOD(FreeBookmark)(BOOKMARK bkPosition) override;
  MAPIMETHOD(SortTable)(LPSSortOrderSet lpSortCriteria, ULONG ulFlags) override;
  MAPIMETHOD(QuerySortOrder)(LPSSortOrderSet* lppSortCriteria) override;
  MAPIMETHOD(QueryRows)(LONG lRowCount, ULONG ulFlags, LPSRowSet* lppRows) override;
  MAPIMETHOD(Abort)() override;
  MAPIMETHOD(ExpandRow)
  (ULONG cbInstanceKey, LPBYTE pbInstanceKey, ULONG ulRowCount, ULONG ulFlags, LPSRowSet* lppRows,
   ULONG* lpulMoreRows) override;
  MAPIMETHOD(CollapseRow)
  (ULONG cbInstanceKey, LPBYTE pbInstanceKey, ULONG ulFlags, ULONG* lpulRowCount) override;
  MAPIMETHOD(WaitForCompletion)(ULONG ulFlags, ULONG ulTimeout, ULONG* lpulTableStatus) override;
  MAPIMETHOD(GetCollapseState)
  (ULONG ulFlags, ULONG cbInstanceKey, LPBYTE lpbInstanceKey, ULONG* lpcbCollapseState,
   LPBYTE* lppbCollapseState) override;
  MAPIMETHOD(SetCollapseState)
  (ULONG ulFlags, ULONG cbCollapseState, LPBYTE pbCollapseState, BOOKMARK* lpbkLocation) override;

 protected:
  // tableType: TBLTYPE_SNAPSHOT or TBLTYPE_DYNAMIC.  Call InitColumns before handing it out.
  explicit TableBase(ULONG tableType) : tableType_(tableType) {}
  [[nodiscard]] HRESULT InitColumns(const SPropTagArray& columns);

  // ---- What a kind of table provides -----------------------------------------------------------
  virtual RestrictionSupport restrictionSupport() const { return {}; }
  // Replaces the restriction (null: none).  MAPI_E_TOO_COMPLEX when it cannot be evaluated here.
  virtual HRESULT ApplyRestriction(std::unique_ptr<Restriction> restriction) = 0;
  // Replaces the sort order (null or no keys: the natural order).  Keys are checked already:
  // single-valued, known types.  MAPI_E_TOO_COMPLEX when a key cannot be sorted on here.
  virtual HRESULT ApplySort(const SSortOrderSet* sort) = 0;
  virtual HRESULT RowCount(ULONG* count) = 0;
  // Reads rows [first, first + count) of the view, which the caller has checked to exist, into
  // rows->aRow[0..count) with the given columns, setting rows->cRows to the rows filled (also on
  // failure, so that the caller can free them).
  virtual HRESULT ReadRows(ULONG first, ULONG count, const SPropTagArray& columns,
                           SRowSet* rows) = 0;
  // Every column a row may have (QueryColumns with TBL_ALL_COLUMNS).
  virtual HRESULT AllColumns(ProviderBuffer<SPropTagArray>* out) = 0;
  // Whether each of rows [first, first + count) of the view, which the caller has checked to
  // exist, satisfies `restriction` as Restrict would evaluate it: (*matches)[i] for row first + i.
  // This reads the rows with the restriction's properties as columns, which serves rows held
  // whole; a kind whose rows show values cut evaluates its stored objects instead.
  virtual HRESULT MatchRows(ULONG first, ULONG count, const Restriction& restriction,
                            std::vector<bool>* matches);

  const SPropTagArray& columns() const { return *columns_; }

 private:
  HRESULT OriginPosition(BOOKMARK origin, ULONG count, ULONG* position) const;
  HRESULT Remember(HRESULT hr) {
    lastError_ = hr;
    return hr;
  }

  ULONG tableType_;
  ProviderBuffer<SPropTagArray> columns_;
  ProviderBuffer<SSortOrderSet> sort_;
  ULONG position_ = 0;
  std::map<BOOKMARK, ULONG> bookmarks_;
  BOOKMARK nextBookmark_ = BOOKMARK_END + 1;
  HRESULT lastError_ = S_OK;
};

// Fills one row with a value per column: the value find answers for the column's property
// identifier when its type matches the column (any type for PT_UNSPECIFIED), copied into the
// row's own MAPI block; otherwise PT_ERROR with MAPI_E_NOT_FOUND.
[[nodiscard]] HRESULT FillRow(const SPropTagArray& columns,
                              const std::function<const SPropValue*(ULONG propId)>& find,
                              SRow* row);

// The properties of a row read back from a table, as a restriction sees them.
class RowPropertySource : public PropertySource {
 public:
  explicit RowPropertySource(const SRow& row) : row_(row) {}
  const SPropValue* Find(ULONG propId) const override;

 private:
  const SRow& row_;
};

}  // namespace qv::mapi
