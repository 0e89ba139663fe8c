// Profiles of the MAPI stand-in, kept as one JSON file per profile under
// qv::config::ConfigDir()/mapi/profiles, and the name of the default profile beside them
// (format in docs/mapi-provider.md).  A password is kept only as a salted slow hash.
#pragma once

#include <string>
#include <vector>

#include "mapi/mapi_types.h"

namespace qv::mapi {

struct Profile {
  struct Store {
    std::string displayName;  // empty: the store's own name
    std::string path;
    bool isDefault = false;
  };
  std::string name;
  std::vector<Store> stores;
  std::string addressBook;    // database path, or empty
  std::string formsRegistry;  // personal forms registry path, or empty
  std::string passwordHash;   // crypto_pwhash_str output, or empty for no password
  std::string identityName;
  std::string identityAddress;
};

// MAPI_E_NOT_FOUND for an unknown profile, MAPI_E_CORRUPT_DATA for an unreadable file.
[[nodiscard]] HRESULT LoadProfile(const std::string& name, Profile* out);
// MAPI_E_COLLISION when the profile exists and replace is false; MAPI_E_DISK_ERROR.  The file is
// replaced atomically and readable by its owner only.
[[nodiscard]] HRESULT SaveProfile(const Profile& profile, bool replace);
[[nodiscard]] HRESULT DeleteProfile(const std::string& name);
[[nodiscard]] HRESULT ListProfiles(std::vector<std::string>* names);
// The default profile's name: the one set, else the only or first profile; MAPI_E_NOT_FOUND.
[[nodiscard]] HRESULT DefaultProfileName(std::string* name);
[[nodiscard]] HRESULT SetDefaultProfileName(const std::string& name);

// Hashes a password (MAPI_E_CALL_FAILED when the hash cannot be made); checks one against a hash.
[[nodiscard]] HRESULT HashPassword(const std::string& password, std::string* hash);
bool PasswordMatches(const std::string& hash, const std::string& password);

}  // namespace qv::mapi
