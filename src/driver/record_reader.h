// Reading the rows of a table source into the engine's flat and recurring record buffers, and
// setting up the lookups of linked tables.
#pragma once

#include <mapi/mapi.h>

#include "qv/driver_result.h"
#include "tables/memo_store.h"
#include "driver/table_handle.h"
#include "tables/table_source.h"

// Reads the next matching row: every field of the flat map into `flatRecord` in the engine's form
// (long texts into `memoStore`), then every field of the recurring map into `recurringRecord` in
// MAPI's form, with one null flag per delivered field.  `read` tells whether a row was delivered;
// the first field that cannot be converted ends the read with its result.  When the table fails
// to deliver its next rows, that is a failure, reported into `errorText`, not the end of the table.
DriverResult ReadRecord(MapiTableSource& source, MemoStore* memoStore, void* flatRecord, uint16_t* flatNulls,
                        void* recurringRecord, uint16_t* recurringNulls, bool& read, char* errorText);

// Restricts the handle's table to the rows whose lookup property equals `key` (in MAPI form; a
// text without its trailing blanks).  A provider that refuses the restriction gets the table
// unrestricted and the rows are compared here instead.  Fails only when the table cannot be
// prepared at all, or memory runs out.
HRESULT SetLookup(TableHandle& handle, const void* key, bool keyNull);
