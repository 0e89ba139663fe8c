// The table paths of a profile: every message store and folder, and every address-book container
// and distribution list, named as the driver opens them (display names joined with "@": a store,
// then folders from the top of its interpersonal tree; or "Address Book", then containers).
#pragma once

#include <string>
#include <vector>

#include "mapi/mapi.h"

namespace qv::qvstore {

// All table paths of the session's profile, stores first (in the message-stores table's order,
// each followed by its folders depth first), then the address book's.
HRESULT ListTablePaths(IMAPISession* session, std::vector<std::string>* out);

// Opens the folder that a folder path names; with `create`, missing folders below the store are
// made.  *store and *folder are the caller's to release.
HRESULT OpenFolderPath(IMAPISession* session, const std::string& path, bool create,
                       IMsgStore** store, IMAPIFolder** folder);

}  // namespace qv::qvstore
