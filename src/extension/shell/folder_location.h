// The table location of a folder: the store's display name, then the names of the folders from
// the top of the store's message tree down to the folder, joined with "@" (the top folder itself
// gives the store's name alone).  The report files the extension writes carry it so that the
// driver opens the same folder.
#pragma once

#include <string>

#include <mapi/mapi.h>

// The folder's location; its store is opened through the session from the folder's store entry
// identifier.  A folder outside the store's message tree fails (MAPI_E_NOT_FOUND).
HRESULT FolderTableLocation(LPMAPISESSION session, LPMAPIFOLDER folder, std::string& location);
