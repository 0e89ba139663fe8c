// The session's form manager: opens the personal forms registry and folders' registries.
//
// Made by MAPIOpenFormMgr, which answers it with one reference for the caller.  It keeps the
// personal registry's path, read from the profile of the session when it was made, and no
// reference to the session.
#pragma once

#include <filesystem>

#include "mapi/mapi.h"

namespace qv::forms {

// A form manager whose personal registry is the file at `personalRegistry` (empty: none).
HRESULT CreateFormManager(const std::filesystem::path& personalRegistry, LPMAPIFORMMGR* out);

// The personal forms registry named by the profile that `session` is logged on to: the profile's
// name comes from the session's status table (the MAPI_SUBSYSTEM row).  An empty path when the
// profile names none.
HRESULT PersonalRegistryPath(IMAPISession* session, std::filesystem::path* out);

}  // namespace qv::forms
