// Opening a table source by its table path (the driver's open export).
#pragma once

#include <mapi/mapi.h>

#include "driver/driver_session.h"
#include "tables/table_source.h"

// Resolves `path` with the session's MAPI session, address book and silent flag, opens the
// contents table of the folder or container it names, and collects a folder's form-defined
// fields with the session's form manager (none when the session has none for want of one).  The
// fields are collected here, where a failure can still be reported in words, so that a field list
// is never described without them; a session whose form manager failed to open (for another
// reason than MAPI_E_NO_SUPPORT) fails a folder table with that code.  False when the path does
// not resolve, names no container, the table cannot be opened or the forms cannot be read; the
// MAPI result is in source.LastResult() (S_OK for a path that names no container).  The name is
// set to the path's last component either way.
bool OpenTableSource(MapiTableSource& source, const DriverSession& session, const char* path);
