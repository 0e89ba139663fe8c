// Folder paths as the driver opens them: display names joined with "@", a store, then folders
// from the top of its interpersonal tree.  The listing of every table path of a profile is
// shared with qvreport (table_path_listing.h).
#pragma once

#include <string>
#include <vector>

#include "mapi/mapi.h"

namespace qv::qvstore {

// Opens the folder that a folder path names; with `create`, missing folders below the store are
// made.  *store and *folder are the caller's to release.
HRESULT OpenFolderPath(IMAPISession* session, const std::string& path, bool create,
                       IMsgStore** store, IMAPIFolder** folder);

}  // namespace qv::qvstore
