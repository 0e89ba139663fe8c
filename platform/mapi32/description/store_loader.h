// Writes a Profile description into a profile: its message stores, address book, personal forms
// registry and profile settings.
//
// All or nothing: every file is written beside its final place under a temporary name and
// renamed into place only when all of them are complete, and the profile is saved last; a
// failure removes the temporary files and leaves the profile and its files as they were
// (ProfileFiles).  The messages may come from a second reading of the description (a
// MessageSource), one at a time, so that a load holds one message whatever the size of the
// description.
//
// An append adds to the stores a profile has, in place: each store's additions are one
// transaction, and all of them are committed at the end or none.
#pragma once

#include <filesystem>
#include <string>

#include "description/store_description.h"
#include "description/store_json_reader.h"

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

// Reads the messages of a description that was read once already.
class MessageSource {
 public:
  virtual ~MessageSource() = default;
  // Reads the description again, handing each message to `sink`.  False with *error when the
  // reading or the sink failed.
  virtual bool Read(MessageSink* sink, std::string* error) = 0;
};

// The same with the messages from `messages` (when not null) in place of those of `profile`,
// which gives the rest: folders, forms, address book and settings.  A description that no longer
// reads as it did the first time fails with MAPI_E_CORRUPT_DATA.
HRESULT LoadProfile(const Profile& profile, MessageSource* messages, const std::string& profileName,
                    const std::filesystem::path& storePath, bool replaceAnyFile,
                    std::string* error);

// Adds the stores of `profile` (with the messages of `messages` when not null) to the profile
// `profileName`: each store to the profile's store of the same name, each folder to the folder
// of the same path, made when missing.  Nothing there is replaced: a folder that exists keeps its
// properties and forms, and messages are added after those it holds.  A description with an
// address book or personal forms is refused (MAPI_E_INVALID_PARAMETER), and so is one whose
// store the profile does not have (MAPI_E_NOT_FOUND).  All or nothing, as for a load.
HRESULT AppendToProfile(const Profile& profile, MessageSource* messages,
                        const std::string& profileName, std::string* error);

}  // namespace qv::store
