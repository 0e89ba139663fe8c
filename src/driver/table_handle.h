// TableHandle: the driver's object for one table the engine opened.
//
// Created by the open export with an opened table source, destroyed by SQLCloseDataFile, which
// destroys the table source and the memo store with it.  Opaque to the engine.
#pragma once

#include <cstdint>
#include <memory>

#include "tables/memo_store.h"
#include "tables/table_source.h"

struct TableHandle {
  std::unique_ptr<MapiTableSource> source;   // the opened table
  uint16_t lookupId = 0;                     // MAPI identifier of the lookup property (0: none)
  uint16_t lookupType = 0;                   // MAPI type of the lookup property
  uint32_t reserved = 0;                     // 0 at open
  std::unique_ptr<MemoStore> memoStore;      // from the query to the end of reading, when needed
};
