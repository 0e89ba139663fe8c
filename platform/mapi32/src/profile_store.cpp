// Profile files.
#include "profile_store.h"

#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "mapi/mapi_codes.h"
#include "qv/config.h"

namespace qv::mapi {
namespace {

namespace fs = std::filesystem;

// Keeps profiles as JSON files in one directory and turns file and parse errors into MAPI result
// codes. Loading, saving, deleting and listing all begin here: the directory is created if needed
// and narrowed to its owner on every call, and an empty path, returned when there is no
// configuration directory, must be tested before use. Saving a profile and choosing the default
// both go through the same temporary-file writer. The default is only a name in a separate file,
// so it is checked against the existing profiles whenever it is read.
fs::path ProfilesDir() {
  fs::path config = qv::config::ConfigDir();
  if (config.empty()) return {};
  fs::path dir = config / "mapi" / "profiles";
  std::error_code ec;
  fs::create_directories(dir, ec);
  fs::permissions(config / "mapi", fs::perms::owner_all, ec);
  fs::permissions(dir, fs::perms::owner_all, ec);
  return dir;
}

// A profile name as a file name: letters, digits, '-', '_' and ' ' as they are, every other byte
// as %XX, so that no name can leave the directory or collide with another.
std::string FileNameOf(const std::string& name) {
  std::string out;
  // The byte must be unsigned: a negative char is not valid for isalnum and would print as more
  // than two hex digits.
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == ' ') {
      out.push_back(static_cast<char>(c));
    } else {
      // Room for '%', two hex digits and the terminator. '%' is itself escaped, so the name "a/b"
      // gives "a%2Fb.json" while the name "a%2Fb" gives "a%252Fb.json".
      char buf[4];
      std::snprintf(buf, sizeof(buf), "%%%02X", c);
      out += buf;
    }
  }
  return out + ".json";
}

// Writes a file atomically (temporary file, then rename), readable by its owner only.
HRESULT WriteFileAtomically(const fs::path& path, const std::string& text) {
  fs::path temp = path;
  // The temporary file is in the same directory as the target, so the rename stays within one file
  // system. Its extension is ".tmp", so ListProfiles passes over one left behind.
  temp += ".tmp";
  std::error_code ec;
  fs::remove(temp, ec);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return MAPI_E_DISK_ERROR;
    // Set while the file is still empty, before any of the text is written.
    fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, ec);
    out << text;
    // Flushing brings out write errors such as a full disk before the rename, so the old file
    // survives them. The enclosing block closes the stream first.
    out.flush();
    if (!out) {
      fs::remove(temp, ec);
      return MAPI_E_DISK_ERROR;
    }
  }
  fs::rename(temp, path, ec);
  if (ec) {
    fs::remove(temp, ec);
    return MAPI_E_DISK_ERROR;
  }
  return S_OK;
}

}  // namespace

HRESULT LoadProfile(const std::string& name, Profile* out) {
  fs::path dir = ProfilesDir();
  if (dir.empty() || name.empty()) return MAPI_E_NOT_FOUND;
  std::ifstream in(dir / FileNameOf(name), std::ios::binary);
  if (!in) return MAPI_E_NOT_FOUND;
  try {
    nlohmann::json j = nlohmann::json::parse(in);
    Profile p;
    p.name = j.at("name").get<std::string>();
    // The name inside the file must agree with the one asked for, so a file copied or renamed by
    // hand is reported as corrupt.
    if (p.name != name) return MAPI_E_CORRUPT_DATA;
    for (const auto& s : j.value("stores", nlohmann::json::array())) {
      // A store without a path makes at() throw, which rejects the whole profile; the other fields
      // fall back to defaults. The caller's output is assigned only after everything has been
      // read.
      p.stores.push_back({s.value("displayName", std::string()), s.at("path").get<std::string>(),
                          s.value("default", false)});
    }
    p.addressBook = j.value("addressBook", std::string());
    p.formsRegistry = j.value("formsRegistry", std::string());
    p.passwordHash = j.value("passwordHash", std::string());
    p.identityName = j.value("identityName", std::string());
    p.identityAddress = j.value("identityAddress", std::string());
    *out = std::move(p);
    return S_OK;
  } catch (const std::exception&) {
    return MAPI_E_CORRUPT_DATA;
  }
}

HRESULT SaveProfile(const Profile& p, bool replace) {
  if (p.name.empty()) return MAPI_E_INVALID_PARAMETER;
  fs::path dir = ProfilesDir();
  if (dir.empty()) return MAPI_E_DISK_ERROR;
  fs::path path = dir / FileNameOf(p.name);
  std::error_code ec;
  if (!replace && fs::exists(path, ec)) return MAPI_E_COLLISION;
  nlohmann::json stores = nlohmann::json::array();
  for (const auto& s : p.stores) {
    stores.push_back({{"displayName", s.displayName}, {"path", s.path}, {"default", s.isDefault}});
  }
  nlohmann::json j = {{"name", p.name},
                      {"stores", stores},
                      {"addressBook", p.addressBook},
                      {"formsRegistry", p.formsRegistry},
                      {"identityName", p.identityName},
                      {"identityAddress", p.identityAddress}};
  // Left out when there is no password; LoadProfile reads the absent key back as an empty hash.
  if (!p.passwordHash.empty()) j["passwordHash"] = p.passwordHash;
  return WriteFileAtomically(path, j.dump(2) + "\n");
}

HRESULT DeleteProfile(const std::string& name) {
  fs::path dir = ProfilesDir();
  std::error_code ec;
  // remove() also returns false on an error, so a file that cannot be deleted is reported as not
  // found too.
  if (dir.empty() || name.empty() || !fs::remove(dir / FileNameOf(name), ec))
    return MAPI_E_NOT_FOUND;
  return S_OK;
}

HRESULT ListProfiles(std::vector<std::string>* names) {
  names->clear();
  fs::path dir = ProfilesDir();
  if (dir.empty()) return S_OK;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    // Skips the default-profile file, which lives in the same directory without an extension.
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    try {
      nlohmann::json j = nlohmann::json::parse(in);
      names->push_back(j.at("name").get<std::string>());
    } catch (const std::exception&) {
      // An unreadable profile file is not a profile.
    }
  }
  // Directory order is unspecified; sorting makes the fallback in DefaultProfileName predictable.
  std::sort(names->begin(), names->end());
  return S_OK;
}

HRESULT DefaultProfileName(std::string* name) {
  std::vector<std::string> names;
  if (HRESULT hr = ListProfiles(&names); FAILED(hr)) return hr;
  if (names.empty()) return MAPI_E_NOT_FOUND;
  fs::path dir = ProfilesDir();
  std::ifstream in(dir / "default-profile", std::ios::binary);
  std::string chosen;
  // The chosen name is honoured only if it is still listed. With profiles "Home" and "Work", a
  // file naming a deleted "Old" gives "Home", the first in sorted order.
  if (in) std::getline(in, chosen);
  *name = std::find(names.begin(), names.end(), chosen) != names.end() ? chosen : names.front();
  return S_OK;
}

HRESULT SetDefaultProfileName(const std::string& name) {
  Profile p;
  // Loading proves that the profile exists and can be read before it becomes the default.
  if (HRESULT hr = LoadProfile(name, &p); FAILED(hr)) return hr;
  return WriteFileAtomically(ProfilesDir() / "default-profile", name + "\n");
}

HRESULT HashPassword(const std::string& password, std::string* hash) {
  // sodium_init may be called repeatedly: it returns 1 when already initialised and is negative
  // only on failure.
  if (sodium_init() < 0) return MAPI_E_CALL_FAILED;
  char out[crypto_pwhash_STRBYTES];
  // The resulting string carries its own salt and cost settings, so hashing one password twice
  // gives different strings. Compare with PasswordMatches, never by equality.
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return MAPI_E_NOT_ENOUGH_MEMORY;
  }
  *hash = out;
  return S_OK;
}

bool PasswordMatches(const std::string& hash, const std::string& password) {
  if (sodium_init() < 0) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace qv::mapi
