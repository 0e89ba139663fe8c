// Opens a folder named by its table path: the store's display name, then the display names of the
// folders from the top of the store's interpersonal tree down, joined with "@" ("Personal
// Folders@Inbox@Projects"; the store's name alone is the top folder).
#pragma once

#include <string>

#include "mapi/mapi.h"

namespace qv::mailclient {

// S_OK and the folder (one reference for the caller, opened for writing where the store allows),
// and its store when `store` is given (one reference too); MAPI_E_NOT_FOUND when no store or
// folder of that name exists; otherwise the failing call's code.  Names compare exactly; the
// first of equal siblings is taken.
[[nodiscard]] HRESULT OpenFolderByPath(LPMAPISESSION session, const std::string& path,
                                       LPMAPIFOLDER* folder, LPMDB* store = nullptr);

}  // namespace qv::mailclient
