// MapiTableCursor: the one way the system reads a MAPI table.
//
// A cursor is created closed, opened on one table (status, message stores, hierarchy or
// contents), prepared with columns and optionally a restriction and sort order, then read row by
// row.  It hides MAPI's busy answers (waiting up to five seconds per call), fetches rows 50 at a
// time and frees each batch before fetching the next, so a table of any size costs at most 50 rows
// of memory.  The owner creates and destroys the cursor; the cursor owns the table it opened and
// releases it when closed, reopened or destroyed.
//
// A row handed out by NextRow or FindRowByName belongs to the cursor and stays valid until the
// cursor fetches the next batch, is rewound, prepared again or closed.  The cursor keeps no copy
// of a column set, restriction or sort order: they need to live only for the Prepare call.
//
// The HRESULT of the last MAPI call made through the cursor is kept in LastResult(); a table
// source built on the cursor reports failures from there.
#pragma once

#include <mapi/mapi.h>
#include <mapi/mapi_holders.h>

class MapiTableCursor {
 public:
  // How long a busy table is waited for, per call.
  static constexpr ULONG kBusyTimeoutMs = 5000;

  MapiTableCursor();
  // Closes the cursor and frees the error information of FetchLastError.
  virtual ~MapiTableCursor();
  MapiTableCursor(const MapiTableCursor&) = delete;
  MapiTableCursor& operator=(const MapiTableCursor&) = delete;

  // Asks the table for MAPI's own description of LastResult() (IMAPITable::GetLastError), kept
  // until the cursor is destroyed or asked again.  Returns the result of that call; ErrorInfo()
  // is null on failure.
  virtual HRESULT FetchLastError();

  // Each closes the cursor first, then opens the named table of the object with flags 0.  A null
  // object gives false without a MAPI call.  Returns whether the table was opened; the MAPI
  // result is in LastResult().
  bool OpenStatusTable(LPMAPISESSION session);
  bool OpenStoresTable(LPMAPISESSION session);
  bool OpenHierarchyTable(LPMAPICONTAINER container);
  bool OpenContentsTable(LPMAPICONTAINER container);
  // The folder's associated (hidden) contents.
  bool OpenAssociatedContentsTable(LPMAPIFOLDER folder);

  // Sets the restriction (or removes one an earlier Prepare set, when `restriction` is null), the
  // sort order (unchanged when null) and the columns, reads the row count and positions the
  // table at its beginning.  Drops the current batch.  Returns whether every call succeeded; the
  // failing call's result is in LastResult().  REQUIRES: an open table.
  bool Prepare(const SPropTagArray* columns, const SRestriction* restriction,
               const SSortOrderSet* sortOrder);

  // The next row, or null when the table has no more rows or a fetch failed (LastResult()).
  const SRow* NextRow();

  // Seeks back to the beginning of the table and drops the current batch.
  void Rewind();

  // The first row from the beginning whose first column is a text equal to `name` (exact and
  // case-sensitive), or null.  Callers set the columns to (PR_DISPLAY_NAME_A, PR_ENTRYID) first,
  // so the second column of the answer is its entry identifier.
  const SRow* FindRowByName(const char* name);

  // The row count read by the last Prepare (0 when closed or when it failed).
  ULONG RowCount() const { return rowCount_; }

  // Drops the batch and releases the table.
  void Close();

  HRESULT LastResult() const { return lastResult_; }
  // For code built on the cursor that reports a result of its own through it.
  void SetLastResult(HRESULT hr) { lastResult_ = hr; }
  // The open table, or null.  Borrowed; valid while the cursor keeps it open.
  LPMAPITABLE Table() const { return table_.get(); }
  // MAPI's error information from the last FetchLastError, or null.  Owned by the cursor.
  const MAPIERROR* ErrorInfo() const { return errorInfo_; }

 private:
  // Makes one table call.  A busy table has not done what was asked: the cursor waits for it (up
  // to five seconds) and, once it is ready, asks again.  The result goes into LastResult().
  template <class Call>
  HRESULT CallWhenReady(Call call) {
    HRESULT hr = call();
    if (hr == MAPI_E_BUSY) {
      hr = table_->WaitForCompletion(0, kBusyTimeoutMs, nullptr);
      if (SUCCEEDED(hr)) hr = call();
    }
    lastResult_ = hr;
    return hr;
  }
  // Frees the current batch (each row's values, then the row set).
  void DropBatch();
  // Stores a newly opened table (or the failure) and returns whether it is open.
  bool Adopt(HRESULT hr, LPMAPITABLE table);

  HRESULT lastResult_ = S_OK;        // result of the last MAPI call through the cursor
  LPMAPIERROR errorInfo_ = nullptr;  // from FetchLastError; freed with MAPIFreeBuffer
  MapiPtr<IMAPITable> table_;        // the open table, or null
  ULONG rowCount_ = 0;               // from the last GetRowCount
  LPSRowSet batch_ = nullptr;        // current rows from QueryRows, or null
  ULONG next_ = 0;                   // index in batch_ of the next row to hand out
  bool restricted_ = false;          // a Prepare left a restriction on the table
};
