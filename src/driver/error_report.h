// The one mapping of MAPI failures onto the driver's results and the engine's error text.
#pragma once

#include <win/types.h>

#include "qv/driver_result.h"

// Maps `hr` to the result the driver's export returns and, for failures that have one, copies a
// text (at most 254 characters and a NUL) into `errorText`, the engine's error buffer.  Success,
// the informational MAPI warnings, not-supported, cancel and out-of-memory codes leave the buffer
// untouched.  REQUIRES: `errorText` holds at least 255 bytes.
DriverResult ReportMapiResult(HRESULT hr, char* errorText);
