// Turning the engine's selection conditions into a MAPI restriction, so that the message store
// does the filtering.  The engine checks its selection itself as well, so a restriction only has
// to keep every row the selection keeps, and must never keep fewer: number and date bounds become
// the MAPI values that split the rows exactly as the engine's comparison of their flat forms does
// (an inclusive day ends at the end of the day, a date text covers its whole second, minute or
// day), and a condition whose bound no value expresses is left to the engine.
#pragma once

#include <cstdint>

#include <mapi/mapi.h>

#include "qv/engine_blocks.h"
#include "tables/table_source.h"

// Builds into `root` the conditions of `conditions` that name table `tableName` (compared without
// regard to case) and a field of `source` (likewise): one condition directly, several under an
// RES_AND node.  `root` must be a block from MAPIAllocateBuffer; every further node, value and
// text is linked to it with MAPIAllocateMore.  `filled` tells whether any condition was built;
// the result is an allocation failure or S_OK.
HRESULT BuildTableRestriction(const TableSourceBase& source, const char* tableName,
                              TableCondition* const* conditions, uint16_t conditionCount,
                              SRestriction* root, bool& filled);
