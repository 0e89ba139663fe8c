// Running the engine's query: preparing every table of a report for reading.
//
// For each table the query makes sure the table source has its fields, sets up its columns and
// record maps from the engine's description, takes the lookup property from the engine's index
// choice, and restricts the contents table by the engine's selection conditions so that the
// message store does the filtering (a restriction the store refuses is dropped: the engine checks
// its selection itself).  When the report asks for it, the user is warned before a large result.
#pragma once

#include <cstdint>

#include "qv/driver_result.h"
#include "qv/engine_blocks.h"

// The query export's arguments that the driver uses.
struct QueryRequest {
  LogonInfo* info;              // the logon block, with the report's options
  TableHandle** handles;        // one per table of the report
  DataFileInfo** descriptions;  // the engine's description of each table, same order
  IndexInfo** indexes;          // each table's index description with the engine's choice
  uint16_t tableCount;
  TableCondition** conditions;  // the selection conditions of all tables
  uint16_t conditionCount;
  void* buffer36;   // engine buffer of 36 bytes, zeroed
  void* buffer34;   // engine buffer of 34 bytes, zeroed
  char* errorText;  // the engine's error buffer
};

// Prepares every table.  resultNoMemory when fields or record maps cannot be made,
// resultCancelled when the user declines a large result, otherwise the mapping of the first
// failing table's MAPI result.
DriverResult RunQuery(const QueryRequest& request);
