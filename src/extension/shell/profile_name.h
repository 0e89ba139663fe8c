// The MAPI profile a session was logged on with, as the report files name it.
#pragma once

#include <string>

#include <mapi/mapi.h>

// The display name of the first row of the session's status table that describes the MAPI
// subsystem; MAPI_E_NOT_FOUND when there is no such row.  `name` is left as it was on failure.
HRESULT ReadProfileName(LPMAPISESSION session, std::string& name);
