// Reading the rows of a table source into the engine's flat and recurring record buffers, and
// setting up the lookups of linked tables.
#pragma once

#include <mapi/mapi.h>

#include "driver/table_handle.h"
#include "qv/driver_result.h"
#include "tables/memo_store.h"
#include "tables/table_source.h"

// Reads the next matching row: every field of the flat map into `flatRecord` in the engine's form
// (long texts into `memoStore`), then every field of the recurring map into `recurringRecord` in
// MAPI's form, with one null flag per delivered field.  `read` tells whether a row was delivered;
// the first field that cannot be converted ends the read with its result.  When the table fails
// to deliver its next rows, that is a failure, reported into `errorText`, not the end of the table.
DriverResult ReadRecord(MapiTableSource& source, MemoStore* memoStore, void* flatRecord,
                        uint16_t* flatNulls, void* recurringRecord, uint16_t* recurringNulls,
                        bool& read, char* errorText);

// Writes `row` of `source` into the record buffers as ReadRecord does.
DriverResult DeliverRow(MapiTableSource& source, const SRow& row, MemoStore* memoStore,
                        void* flatRecord, uint16_t* flatNulls, void* recurringRecord,
                        uint16_t* recurringNulls, char* errorText);

// Restricts the handle's table to the rows whose lookup property equals `key` (in MAPI form; a
// text without its trailing blanks).  A provider that refuses the restriction gets the table
// unrestricted and the rows are compared here instead.  Once the provider has restricted the
// table for one key, the next lookup indexes the table's rows by key (lookup_index.h) and every
// key the index can answer is answered from it (ReadLookupRecord, LookupRowCount).  Fails only
// when the table cannot be prepared at all, or memory runs out.
HRESULT SetLookup(TableHandle& handle, const void* key, bool keyNull);

// Reads the next row of the current lookup (or of the table, when no lookup was set) as
// ReadRecord does.
DriverResult ReadLookupRecord(TableHandle& handle, void* flatRecord, uint16_t* flatNulls,
                              void* recurringRecord, uint16_t* recurringNulls, bool& read,
                              char* errorText);

// The row count of the current lookup (or of the prepared table).
ULONG LookupRowCount(TableHandle& handle);
