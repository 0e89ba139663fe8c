// The registry, read only, over one .reg file (see win/registry.h).
//
// Sections: loading the file; open keys; the exported functions.
#include "win/registry.h"

#include <stdio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

#include "last_error.h"
#include "qv/config.h"
#include "registry_file.h"
#include "win/kernel.h"

namespace qv::win {
namespace {

// ---- Loading the file ---------------------------------------------------------------------------

// What tells one version of the file from another.
struct FileIdentity {
  std::string path;
  // False leaves the fields below at zero, so a file that stays missing compares equal each time
  // and is not loaded again.
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified = {};

  // The path takes part because QV_REGISTRY may change while the program runs. The inode catches a
  // file replaced by a rename; size and time catch one rewritten in place.
  bool operator==(const FileIdentity& other) const {
    return path == other.path && exists == other.exists && device == other.device &&
           inode == other.inode && size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

// A QV_REGISTRY that is set but empty counts as unset. The result is empty when there is no
// configuration directory either, and Identify then treats the file as missing.
std::string RegistryPath() {
  const char* setting = std::getenv("QV_REGISTRY");
  if (setting && *setting) return setting;
  std::filesystem::path config = qv::config::ConfigDir();
  return config.empty() ? std::string() : (config / "registry.reg").string();
}

// Any failure of stat, not just a missing file, leaves exists false.
FileIdentity Identify(const std::string& path) {
  FileIdentity identity;
  identity.path = path;
  struct stat status;
  if (!path.empty() && stat(path.c_str(), &status) == 0) {
    identity.exists = true;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.size = status.st_size;
    identity.modified = status.st_mtim;
  }
  return identity;
}

// The keys of one version of the file; shared by the open keys that read it.
using Snapshot = std::shared_ptr<const RegistryKeys>;

// Gives back a usable registry whatever happens: a missing, unreadable or malformed file yields
// the predefined roots and nothing the file names, so programs see missing keys rather than an
// error.
Snapshot Load(const FileIdentity& identity) {
  auto keys = std::make_shared<RegistryKeys>();
  std::string message;
  int line = 0;
  bool parsed;
  if (!identity.exists) {
    // A text of just the header makes the parser create its built-in keys.
    parsed = ParseRegistryText("REGEDIT4\n", keys.get(), &line, &message);
  } else {
    std::ifstream file(identity.path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    // A file that could not be opened has its fail bit set without end of file, and is caught
    // here.
    if (!file && !file.eof()) {
      fprintf(stderr, "qvwin: registry file %s: cannot be read; every key reads as missing\n",
              identity.path.c_str());
      ParseRegistryText("REGEDIT4\n", keys.get(), &line, &message);
      return keys;
    }
    parsed = ParseRegistryText(text.str(), keys.get(), &line, &message);
  }
  // A failed parse has cleared every key, the roots included, so they have to be built again.
  // Current keeps the result, so the message is not repeated until the file's identity changes.
  if (!parsed) {
    fprintf(stderr, "qvwin: registry file %s:%d: %s; every key reads as missing\n",
            identity.path.c_str(), line, message.c_str());
    ParseRegistryText("REGEDIT4\n", keys.get(), &line, &message);  // the empty registry
  }
  return keys;
}

// What the exported functions share. An HKEY that is not a root is valid exactly while its pointer
// is in open_keys.
struct State {
  std::mutex mutex;
  FileIdentity loaded;        // the version in `snapshot`
  Snapshot snapshot;          // null until first read
  std::set<void*> open_keys;  // keys handed out and not yet closed
};

State& Registry() {
  static State* state = new State;  // never destroyed: keys may be closed during exit
  return *state;
}

// The current registry, read again if the file has changed.  REQUIRES: state.mutex held.
Snapshot Current(State& state) {
  // The identity is taken before the file is read. If the file is written in between, the next
  // call sees a different identity and loads it again.
  FileIdentity identity = Identify(RegistryPath());
  if (!state.snapshot || !(identity == state.loaded)) {
    // Replaces the pointer and never edits the old keys, so keys opened earlier go on reading the
    // version they hold. If Load throws, snapshot and loaded both stay as they were.
    state.snapshot = Load(identity);
    state.loaded = identity;
  }
  return state.snapshot;
}

// ---- Open keys ----------------------------------------------------------------------------------

// An opened key: the version of the registry it was opened on and its folded path.  Owned by the
// state's set from RegOpenKeyExA to RegCloseKey.
struct OpenKey {
  Snapshot snapshot;
  std::string path;
};

// The folded path of a predefined root, or "".
std::string RootPath(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE) return "hkey_local_machine";
  if (key == HKEY_CURRENT_USER) return "hkey_current_user";
  // An alias into HKEY_LOCAL_MACHINE: a class opened through this root and one opened through
  // software\classes are the same key.
  if (key == HKEY_CLASSES_ROOT) return "hkey_local_machine\\software\\classes";
  if (key == HKEY_USERS) return "hkey_users";
  return {};
}

// The snapshot and path of a root or an open key; false for anything else.
// REQUIRES: state.mutex held.
bool Resolve(State& state, HKEY key, Snapshot* snapshot, std::string* path) {
  std::string root = RootPath(key);
  // A root follows the file as it is now, while an open key below keeps the version it was opened
  // on.
  if (!root.empty()) {
    *snapshot = Current(state);
    *path = root;
    return true;
  }
  // The handle must be found in the set before it is used as a pointer, since a caller may pass a
  // closed or invented one.
  if (!state.open_keys.count(key)) return false;
  auto* open = reinterpret_cast<OpenKey*>(key);
  *snapshot = open->snapshot;
  *path = open->path;
  return true;
}

// The pointer returned points into *snapshot, so the caller must keep that snapshot for as long as
// it uses the key. This is what allows reading after the lock is released, even if the registry is
// loaded again meanwhile.
const RegistryKey* KeyOf(HKEY key, Snapshot* snapshot, LSTATUS* status) {
  State& state = Registry();
  std::lock_guard lock(state.mutex);
  std::string path;
  if (!Resolve(state, key, snapshot, &path)) {
    *status = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  auto found = (*snapshot)->find(path);
  if (found == (*snapshot)->end()) {
    *status = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  *status = ERROR_SUCCESS;
  return &found->second;
}

// KeyOf for the enumerations, which also refuse a reserved argument.
const RegistryKey* KeyToEnumerate(HKEY key, LPDWORD reserved, Snapshot* snapshot, LSTATUS* status) {
  if (reserved != nullptr) {
    *status = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  return KeyOf(key, snapshot, status);
}

// Copies a value's bytes out as RegQueryValueExA does.
LSTATUS DeliverData(const RegistryValue& value, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (type) *type = value.type;
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  if (size == nullptr) return ERROR_SUCCESS;
  auto needed = static_cast<DWORD>(value.data.size());
  // No buffer means a query for the size.
  if (data == nullptr) {
    *size = needed;
    return ERROR_SUCCESS;
  }
  // Nothing is copied when the buffer is too small. The text "abc" is stored as 4 bytes with its
  // NUL, so a size of 3 gives ERROR_MORE_DATA and sets *size to 4.
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  std::memcpy(data, value.data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

// The count includes the NUL on the way in but not on the way out: "Run" needs at least 4 and
// reports 3. A buffer that is too small leaves *count unchanged, unlike the size in DeliverData.
LSTATUS DeliverName(const std::string& name, LPSTR buffer, LPDWORD count) {
  if (buffer == nullptr || count == nullptr) return ERROR_INVALID_PARAMETER;
  if (*count < name.size() + 1) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *count = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

}  // namespace
}  // namespace qv::win

// ---- The exported functions ---------------------------------------------------------------------

extern "C" {

// A null or empty subkey opens a further handle on the same key. The options and access arguments
// are ignored.
LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, DWORD, PHKEY phkResult) noexcept {
  return qv::win::Guarded<LSTATUS>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LSTATUS {
    using namespace qv::win;
    if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    State& state = Registry();
    std::lock_guard lock(state.mutex);
    auto open = std::make_unique<OpenKey>();
    if (!Resolve(state, hKey, &open->snapshot, &open->path)) return ERROR_INVALID_HANDLE;
    std::string_view rest = lpSubKey ? lpSubKey : "";
    // Empty parts are skipped, so doubled, leading or trailing backslashes do no harm. Each part
    // is folded because the keys are stored under folded paths.
    while (!rest.empty()) {
      size_t next = rest.find('\\');
      std::string_view part = rest.substr(0, next);
      if (!part.empty()) open->path += "\\" + FoldName(part);
      rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    }
    // Checked against the snapshot the handle will hold, so the key stays readable through it even
    // if the file later drops it.
    if (!open->snapshot->count(open->path)) return ERROR_FILE_NOT_FOUND;
    OpenKey* key = open.release();
    state.open_keys.insert(key);
    *phkResult = reinterpret_cast<HKEY>(key);
    return ERROR_SUCCESS;
  });
}

LSTATUS WINAPI RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) noexcept {
  return RegOpenKeyExA(hKey, lpSubKey, 0, KEY_READ, phkResult);
}

LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                LPBYTE lpData, LPDWORD lpcbData) noexcept {
  return qv::win::Guarded<LSTATUS>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LSTATUS {
    using namespace qv::win;
    if (lpReserved != nullptr) return ERROR_INVALID_PARAMETER;
    Snapshot snapshot;
    LSTATUS status;
    const RegistryKey* key = KeyOf(hKey, &snapshot, &status);
    if (key == nullptr) return status;
    // A null name and an empty one both mean the default value, which the parser stores under an
    // empty name.
    std::string wanted = FoldName(lpValueName ? lpValueName : "");
    for (const RegistryValue& value : key->values) {
      // The parser keeps one value for each folded name, so the first match is the sole one.
      if (FoldName(value.name) == wanted) return DeliverData(value, lpType, lpData, lpcbData);
    }
    return ERROR_FILE_NOT_FOUND;
  });
}

// Subkeys come in file order. Through an open key the list stays fixed between calls; through a
// root each call may see a newer file, so indexes can shift.
LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName,
                             LPDWORD lpReserved, LPSTR lpClass, LPDWORD lpcchClass,
                             PFILETIME lpftLastWriteTime) noexcept {
  return qv::win::Guarded<LSTATUS>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LSTATUS {
    using namespace qv::win;
    Snapshot snapshot;
    LSTATUS status;
    const RegistryKey* key = KeyToEnumerate(hKey, lpReserved, &snapshot, &status);
    if (key == nullptr) return status;
    if (dwIndex >= key->subkeys.size()) return ERROR_NO_MORE_ITEMS;
    if (lpClass && lpcchClass && *lpcchClass > 0) {
      lpClass[0] = '\0';
      *lpcchClass = 0;
    }
    // The time is reported as zero, since the snapshot keeps none for a key.
    if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
    return DeliverName(key->subkeys[dwIndex], lpName, lpcchName);
  });
}

LSTATUS WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                             LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                             LPDWORD lpcbData) noexcept {
  return qv::win::Guarded<LSTATUS>(ERROR_NOT_ENOUGH_MEMORY, [&]() -> LSTATUS {
    using namespace qv::win;
    Snapshot snapshot;
    LSTATUS status;
    const RegistryKey* key = KeyToEnumerate(hKey, lpReserved, &snapshot, &status);
    if (key == nullptr) return status;
    if (dwIndex >= key->values.size()) return ERROR_NO_MORE_ITEMS;
    const RegistryValue& value = key->values[dwIndex];
    // The name goes first, and if it does not fit, type and data are untouched. If the data then
    // does not fit, the name's count already holds its length, so a caller must set it back to the
    // buffer's size before trying again.
    LSTATUS named = DeliverName(value.name, lpValueName, lpcchValueName);
    if (named != ERROR_SUCCESS) return named;
    return DeliverData(value, lpType, lpData, lpcbData);
  });
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) noexcept {
  using namespace qv::win;
  if (!RootPath(hKey).empty()) return ERROR_SUCCESS;
  State& state = Registry();
  // Declared outside the locked block so that the key, and perhaps the last hold on an old
  // snapshot, is freed after the mutex is released.
  std::unique_ptr<OpenKey> key;
  {
    std::lock_guard lock(state.mutex);
    // Erasing first makes a second close of the same handle fail here instead of freeing it twice.
    if (!state.open_keys.erase(hKey)) return ERROR_INVALID_HANDLE;
    key.reset(reinterpret_cast<OpenKey*>(hKey));
  }
  return ERROR_SUCCESS;
}

}  // extern "C"
