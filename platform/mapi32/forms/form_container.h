// A forms registry opened as an IMAPIFormContainer: the personal registry (a file named by the
// profile) or a folder's (its associated form messages).
//
// Opened by the form manager (IMAPIFormMgr::OpenFormContainer); the caller owns the one
// reference it gets.  The forms are read when the container is opened; InstallForm and
// RemoveForm change the registry and the container's view of it.
#pragma once

#include <filesystem>

#include "mapi/mapi.h"

namespace qv::forms {

// Opens the personal registry at `path` (an empty path: a profile without one, an empty
// registry that takes no forms).  MAPI_E_CORRUPT_DATA for a file that is not a registry.
HRESULT OpenPersonalContainer(const std::filesystem::path& path, LPMAPIFORMCONTAINER* out);

// Opens the registry of `folder`, which the container holds a reference to.
HRESULT OpenFolderContainer(IMAPIFolder* folder, LPMAPIFORMCONTAINER* out);

}  // namespace qv::forms
