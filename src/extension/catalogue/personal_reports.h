// The personal reports folder: the common views folder of the session's default message store,
// where a user keeps the report templates that run against any folder.
#pragma once

#include <mapi/mapi.h>
#include <mapi/mapi_holders.h>

// The session's default store opened for writing; empty when there is none or it does not open.
MapiPtr<IMsgStore> OpenDefaultStore(LPMAPISESSION session);
// MAPI_E_NOT_FOUND without a default store; success with `folder` empty when the store has no
// valid common views folder.
HRESULT OpenPersonalReportsFolder(LPMAPISESSION session, MapiPtr<IMAPIFolder>& folder);
