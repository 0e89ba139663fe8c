// Sections: committing the files of a load; whose files they are; leftovers; directories.
#include "description/profile_files.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "mapi/mapi_codes.h"
#include "mapi/qv_admin.h"

namespace qv::store {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBuildingTag = ".loading-";
constexpr const char* kPreviousTag = ".replaced-";
constexpr const char* kDatabaseSuffixes[] = {"", "-wal", "-shm", "-journal"};

fs::path Beside(const fs::path& final, const char* tag, pid_t pid) {
  return final.string() + tag + std::to_string(pid);
}

fs::path WithSuffix(const fs::path& path, const char* suffix) { return path.string() + suffix; }

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

void RemoveWithDatabaseFiles(const fs::path& path) {
  std::error_code ec;
  for (const char* suffix : kDatabaseSuffixes) fs::remove(WithSuffix(path, suffix), ec);
}

// Renames `from` to `to` when `from` exists; false when a rename that was due failed.
bool RenameIfThere(const fs::path& from, const fs::path& to) {
  if (!Exists(from)) return true;
  std::error_code ec;
  fs::rename(from, to, ec);
  return !ec;
}

}  // namespace

// ---- Committing ---------------------------------------------------------------------------------

ProfileFiles::ProfileFiles(std::vector<fs::path> finals) {
  for (auto& final : finals) {
    File file;
    file.building = Beside(final, kBuildingTag, getpid());
    file.previous = Beside(final, kPreviousTag, getpid());
    file.final = std::move(final);
    files_.push_back(std::move(file));
  }
  RemoveBuilt();
}

ProfileFiles::~ProfileFiles() {
  if (!kept_) Undo();
  RemoveBuilt();
}

void ProfileFiles::RemoveBuilt() {
  for (const File& file : files_) RemoveWithDatabaseFiles(file.building);
}

HRESULT ProfileFiles::Replace(std::string* error) {
  for (File& file : files_) {
    std::error_code ec;
    RemoveWithDatabaseFiles(file.previous);
    file.hadPrevious = Exists(file.final);
    if (file.hadPrevious) {
      // A second link keeps the old file whole while the new one takes its name; its -wal must
      // go with it, or the new database would be read with the old one's log.
      fs::create_hard_link(file.final, file.previous, ec);
      if (ec) {
        // A file system without links: the old file steps aside, leaving its place empty until
        // the new one is renamed in.
        ec.clear();
        fs::rename(file.final, file.previous, ec);
      }
      if (ec || !RenameIfThere(WithSuffix(file.final, "-wal"), WithSuffix(file.previous, "-wal"))) {
        *error = file.final.string() + ": cannot be replaced: " +
                 (ec ? ec.message() : std::string("its -wal file cannot be moved"));
        Undo();
        return MAPI_E_DISK_ERROR;
      }
      fs::remove(WithSuffix(file.final, "-shm"), ec);
    }
    fs::rename(file.building, file.final, ec);
    if (ec) {
      *error = file.final.string() + ": cannot be replaced: " + ec.message();
      Undo();
      return MAPI_E_DISK_ERROR;
    }
    file.replaced = true;
  }
  return S_OK;
}

void ProfileFiles::Keep() {
  kept_ = true;
  for (File& file : files_) {
    RemoveWithDatabaseFiles(file.previous);
    file.replaced = false;
  }
}

void ProfileFiles::Undo() {
  for (File& file : files_) {
    std::error_code ec;
    if (file.hadPrevious) {
      if (file.replaced) {
        fs::remove(WithSuffix(file.final, "-wal"), ec);
        fs::remove(WithSuffix(file.final, "-shm"), ec);
      }
      // The old file goes back over the final name in one step, whichever file that holds now.
      (void)RenameIfThere(file.previous, file.final);
      (void)RenameIfThere(WithSuffix(file.previous, "-wal"), WithSuffix(file.final, "-wal"));
    } else if (file.replaced) {
      RemoveWithDatabaseFiles(file.final);
    }
    file.hadPrevious = false;
    file.replaced = false;
  }
}

// ---- Whose files ----------------------------------------------------------------------------------

namespace {

// The place `path` stands for, links and ".." resolved as far as the path exists.
fs::path Place(const fs::path& path) {
  std::error_code ec;
  fs::path place = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : place;
}

// Every file that a profile names, with the profile's name.
HRESULT NamedFiles(std::multimap<fs::path, std::string>* out) {
  ULONG count = 0;
  LPSTR* names = nullptr;
  HRESULT hr = QvListProfiles(&count, &names);
  if (FAILED(hr)) return hr;
  for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i) {
    QvProfileSpec* spec = nullptr;
    hr = QvGetProfile(names[i], &spec);
    if (hr == MAPI_E_CORRUPT_DATA || hr == MAPI_E_NOT_FOUND) {
      // A profile file that cannot be read names nothing; it cannot be logged on to either.
      hr = S_OK;
      continue;
    }
    if (FAILED(hr)) break;
    for (ULONG s = 0; s < spec->storeCount; ++s)
      out->emplace(Place(spec->stores[s].path), spec->name);
    for (const char* path : {spec->addressBookPath, spec->formsRegistryPath}) {
      if (path != nullptr && *path != '\0') out->emplace(Place(path), spec->name);
    }
    MAPIFreeBuffer(spec);
  }
  MAPIFreeBuffer(names);
  return hr;
}

}  // namespace

HRESULT CheckFileOwners(const std::string& profileName, const fs::path& directory,
                        const std::vector<fs::path>& finals, bool replaceAny, std::string* error) {
  if (replaceAny) return S_OK;
  std::multimap<fs::path, std::string> named;
  if (HRESULT hr = NamedFiles(&named); FAILED(hr)) {
    *error = "the profiles cannot be read";
    return hr;
  }
  const fs::path ownDirectory = Place(directory);
  for (const fs::path& final : finals) {
    const fs::path place = Place(final);
    bool ours = false;
    const auto [first, last] = named.equal_range(place);
    for (auto it = first; it != last; ++it) {
      if (it->second != profileName) {
        *error = final.string() + ": a file of the profile \"" + it->second + "\"; not replaced";
        return MAPI_E_COLLISION;
      }
      ours = true;
    }
    if (!ours && Exists(final) && place.parent_path() != ownDirectory) {
      *error = final.string() + ": holds a file that is not the profile \"" + profileName +
               "\"'s own; not replaced";
      return MAPI_E_COLLISION;
    }
  }
  return S_OK;
}

// ---- Leftovers ----------------------------------------------------------------------------------

namespace {

bool Running(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// The process id in `name` = `stem` + tag + digits + a database suffix; 0 when it is not such a
// name.
pid_t LeftoverPid(const std::string& name, const std::string& stem, const char* tag) {
  const std::string prefix = stem + tag;
  if (name.compare(0, prefix.size(), prefix) != 0) return 0;
  size_t end = prefix.size();
  long long pid = 0;
  while (end < name.size() && name[end] >= '0' && name[end] <= '9' && pid < 1'000'000'000) {
    pid = pid * 10 + (name[end++] - '0');
  }
  if (end == prefix.size() || pid <= 0) return 0;
  const std::string suffix = name.substr(end);
  for (const char* known : kDatabaseSuffixes) {
    if (suffix == known) return static_cast<pid_t>(pid);
  }
  return 0;
}

}  // namespace

void RemoveLeftovers(const std::vector<fs::path>& finals) {
  for (const fs::path& final : finals) {
    std::error_code ec;
    const std::string stem = final.filename().string();
    std::map<pid_t, bool> dead;  // by process id: whether it no longer runs
    std::vector<std::pair<fs::path, pid_t>> found;
    for (const auto& entry : fs::directory_iterator(final.parent_path(), ec)) {
      const std::string name = entry.path().filename().string();
      for (const char* tag : {kBuildingTag, kPreviousTag}) {
        const pid_t pid = LeftoverPid(name, stem, tag);
        if (pid == 0 || pid == getpid()) continue;
        if (!dead.count(pid)) dead[pid] = !Running(pid);
        if (dead[pid]) found.emplace_back(entry.path(), pid);
      }
    }
    for (const auto& [pid, gone] : dead) {
      const fs::path previous = Beside(final, kPreviousTag, pid);
      if (!gone || !Exists(previous)) continue;
      // Killed before the new file was renamed in: the old file (still in place, or stepped
      // aside) takes its place and its -wal back.
      const bool stillInPlace = Exists(final) && fs::equivalent(previous, final, ec);
      if (!Exists(final)) (void)RenameIfThere(previous, final);
      if ((stillInPlace || !Exists(previous)) && !Exists(WithSuffix(final, "-wal"))) {
        (void)RenameIfThere(WithSuffix(previous, "-wal"), WithSuffix(final, "-wal"));
      }
    }
    for (const auto& [path, pid] : found) fs::remove(path, ec);
  }
}

// ---- Directories --------------------------------------------------------------------------------

HRESULT MakePrivateDirectory(const fs::path& directory, std::string* error) {
  std::error_code ec;
  fs::create_directories(directory, ec);
  for (const fs::path& made : {directory.parent_path(), directory}) {
    if (!ec) fs::permissions(made, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  if (ec) {
    *error = "the directory " + directory.string() + " cannot be made: " + ec.message();
    return MAPI_E_DISK_ERROR;
  }
  return S_OK;
}

}  // namespace qv::store
