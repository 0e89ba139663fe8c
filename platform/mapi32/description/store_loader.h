// Writes a Profile description into a profile: its message stores, address book, personal forms
// registry and profile settings.
//
// All or nothing: every file is written beside its final place under a temporary name and
// renamed into place only when all of them are complete, and the profile is saved last; a
// failure removes the temporary files and leaves the profile and its files as they were
// (ProfileFiles).
#pragma once

#include <filesystem>
#include <string>

#include "description/store_description.h"

namespace qv::store {

// Where a profile's files go by default: a directory of the data directory named after the
// profile (letters, digits, "-" and "_" kept, every other byte written as %XX, so that a name
// never leaves the directory).
std::filesystem::path ProfileDataDirectory(const std::string& profileName);

// Loads `profile` as the profile `profileName` (replacing one of that name).  `storePath`, when
// not empty, is the file of the description's one store.  Files are written only where
// CheckFileOwners (profile_files.h) allows, or anywhere with `replaceAnyFile`; MAPI_E_COLLISION
// otherwise.  On failure answers the HRESULT and sets *error to what failed and where (the JSON
// pointer of the object being written).
HRESULT LoadProfile(const Profile& profile, const std::string& profileName,
                    const std::filesystem::path& storePath, bool replaceAnyFile,
                    std::string* error);

}  // namespace qv::store
