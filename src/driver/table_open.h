// Opening a table source by its table path (the driver's open export).
#pragma once

#include <mapi/mapi.h>

#include "tables/table_source.h"

// Resolves `path` with the session and the address book and opens the contents table of the
// folder or container it names.  False when the path does not resolve, names no container, or
// the table cannot be opened; the MAPI result is in source.LastResult() (S_OK for a path that
// names no container).  The name is set to the path's last component either way.
bool OpenTableSource(MapiTableSource& source, LPMAPISESSION session, LPADRBOOK addressBook, const char* path,
                     LONG silent);
