/*
 * Reads a MAPI table as a stream of single rows. An Open method closes what was open and hands the
 * new table to Adopt; Prepare then sets restriction, sort order and columns, counts the rows and
 * seeks to the start. NextRow serves rows out of batch_ and queries again only once next_ has
 * reached its end. The count from Prepare is what lets NextRow fetch, so an opened cursor gives no
 * rows until it has been prepared.
 */
#include "mapi/table_cursor.h"

#include <cstring>
#include <utility>

#include "mapi/mapi_function_table.h"

namespace {

// Rows fetched per QueryRows call: a bound on the memory a cursor holds.
constexpr LONG kBatchSize = 50;

}  // namespace

MapiTableCursor::MapiTableCursor() = default;

MapiTableCursor::~MapiTableCursor() {
  Close();
  if (errorInfo_) Mapi().MAPIFreeBuffer(errorInfo_);
}

HRESULT MapiTableCursor::FetchLastError() {
  if (errorInfo_) {
    Mapi().MAPIFreeBuffer(errorInfo_);
    errorInfo_ = nullptr;
  }
  if (!table_) return MAPI_E_INVALID_OBJECT;
  HRESULT hr = table_->GetLastError(lastResult_, 0, &errorInfo_);
  if (FAILED(hr)) errorInfo_ = nullptr;
  return hr;
}

void MapiTableCursor::DropBatch() {
  if (batch_) {
    // Each row's values are an allocation of their own, and the pointers to them lie inside the
    // row set, so the set has to go last.
    for (ULONG i = 0; i < batch_->cRows; ++i) Mapi().MAPIFreeBuffer(batch_->aRow[i].lpProps);
    Mapi().MAPIFreeBuffer(batch_);
    batch_ = nullptr;
  }
  next_ = 0;
}

bool MapiTableCursor::Adopt(HRESULT hr, LPMAPITABLE table) {
  lastResult_ = hr;
  // Held before the check, so a table that came back with a failure code is released as well.
  MapiPtr<IMAPITable> held(table);
  if (FAILED(hr)) return false;
  table_ = std::move(held);
  return table_.get() != nullptr;
}

bool MapiTableCursor::OpenStatusTable(LPMAPISESSION session) {
  Close();
  if (!session) return false;
  LPMAPITABLE table = nullptr;
  HRESULT hr = session->GetStatusTable(0, &table);
  return Adopt(hr, table);
}

bool MapiTableCursor::OpenStoresTable(LPMAPISESSION session) {
  Close();
  if (!session) return false;
  LPMAPITABLE table = nullptr;
  HRESULT hr = session->GetMsgStoresTable(0, &table);
  return Adopt(hr, table);
}

bool MapiTableCursor::OpenHierarchyTable(LPMAPICONTAINER container) {
  Close();
  if (!container) return false;
  LPMAPITABLE table = nullptr;
  HRESULT hr = container->GetHierarchyTable(0, &table);
  return Adopt(hr, table);
}

bool MapiTableCursor::OpenContentsTable(LPMAPICONTAINER container) {
  Close();
  if (!container) return false;
  LPMAPITABLE table = nullptr;
  HRESULT hr = container->GetContentsTable(0, &table);
  return Adopt(hr, table);
}

bool MapiTableCursor::OpenAssociatedContentsTable(LPMAPIFOLDER folder) {
  Close();
  if (!folder) return false;
  LPMAPITABLE table = nullptr;
  HRESULT hr = folder->GetContentsTable(MAPI_ASSOCIATED, &table);
  return Adopt(hr, table);
}

bool MapiTableCursor::Prepare(const SPropTagArray* columns, const SRestriction* restriction,
                              const SSortOrderSet* sortOrder) {
  DropBatch();
  if (!table_) {
    lastResult_ = MAPI_E_INVALID_OBJECT;
    rowCount_ = 0;
    return false;
  }
  // MAPI's table methods take non-const pointers but do not change what they are given.
  if (restriction || restricted_) {
    // A null restriction lifts the earlier one. With neither, Restrict is not called at all, so a
    // table that does not support it can still be prepared.
    if (FAILED(CallWhenReady(
            [&] { return table_->Restrict(const_cast<LPSRestriction>(restriction), 0); })))
      return false;
    restricted_ = restriction != nullptr;
  }
  if (sortOrder && FAILED(CallWhenReady([&] {
        return table_->SortTable(const_cast<LPSSortOrderSet>(sortOrder), 0);
      })))
    return false;
  if (FAILED(CallWhenReady(
          [&] { return table_->SetColumns(const_cast<LPSPropTagArray>(columns), 0); })))
    return false;
  ULONG count = 0;
  if (FAILED(CallWhenReady([&] { return table_->GetRowCount(0, &count); }))) {
    rowCount_ = 0;
    return false;
  }
  rowCount_ = count;
  // The seek's result is not checked here but lands in lastResult_, which the return reads; for an
  // empty table that is still GetRowCount's result.
  if (rowCount_ > 0) CallWhenReady([&] { return table_->SeekRow(BOOKMARK_BEGINNING, 0, nullptr); });
  return SUCCEEDED(lastResult_);
}

const SRow* MapiTableCursor::NextRow() {
  if (batch_ && next_ < batch_->cRows) return &batch_->aRow[next_++];
  if (rowCount_ == 0 || !table_) return nullptr;
  DropBatch();
  LPSRowSet rows = nullptr;
  HRESULT hr = CallWhenReady([&] { return table_->QueryRows(kBatchSize, 0, &rows); });
  if (FAILED(hr)) {
    if (rows) Mapi().FreeProws(rows);
    return nullptr;
  }
  batch_ = rows;
  // An empty set marks the end. It stays in batch_ with next_ at 0, so a further call drops it and
  // queries again.
  if (!batch_ || batch_->cRows == 0) return nullptr;
  return &batch_->aRow[next_++];
}

void MapiTableCursor::Rewind() {
  if (table_) lastResult_ = table_->SeekRow(BOOKMARK_BEGINNING, 0, nullptr);
  DropBatch();
}

const SRow* MapiTableCursor::FindRowByName(const char* name) {
  Rewind();
  while (const SRow* row = NextRow()) {
    if (row->cValues == 0) continue;
    const SPropValue& first = row->lpProps[0];
    // A column the row lacks comes back as PT_ERROR with an error code in the same union, so the
    // type is checked before the pointer is read.
    if (PROP_TYPE(first.ulPropTag) == PT_STRING8 && first.Value.lpszA &&
        std::strcmp(first.Value.lpszA, name) == 0)
      return row;
  }
  return nullptr;
}

void MapiTableCursor::Close() {
  DropBatch();
  table_.reset();
  rowCount_ = 0;
  restricted_ = false;
}
