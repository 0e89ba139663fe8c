// TableHandle: the driver's object for one table the engine opened.
//
// Created by the open export with an opened table source, destroyed by SQLCloseDataFile, which
// destroys the table source and the memo store with it.  Opaque to the engine.
#pragma once

#include <cstdint>
#include <memory>

#include "driver/lookup_index.h"
#include "tables/memo_store.h"
#include "tables/table_source.h"

struct TableHandle {
  std::unique_ptr<MapiTableSource> source;  // the opened table
  uint16_t lookupId = 0;                    // MAPI identifier of the lookup property (0: none)
  uint16_t lookupType = 0;                  // MAPI type of the lookup property
  uint32_t reserved = 0;                    // 0 at open
  std::unique_ptr<MemoStore> memoStore;     // from the query to the end of reading, when needed
  // The lookups of a linked table (record_reader.h): after one lookup the provider restricted
  // itself, the next builds an index of the table's rows by key, kept until the next query.
  enum class LookupIndexState { kNotYet, kWanted, kBuilt, kRefused };
  LookupIndexState lookupIndexState = LookupIndexState::kNotYet;
  std::unique_ptr<LookupIndex> lookupIndex;  // when kBuilt
  bool lookupFromIndex = false;              // the current lookup's rows come from lookupIndex
};
