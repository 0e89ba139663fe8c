// The files a load of a store description writes (message stores, the address book, the forms
// registry): whose they are, building them beside their final places, putting them all in place
// or none, and removing what loads that were killed left beside them.
//
// A new file is built as FINAL.loading-PID.  To commit, each final place that holds a file gets a
// second link FINAL.replaced-PID (its -wal moved beside it as FINAL.replaced-PID-wal), and the new
// file is renamed over the final one: the final place always holds a whole file, old or new.
// When every rename is done and the profile names the files, the old links go; when one fails,
// the old files are renamed back.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "mapi/mapi_types.h"

namespace qv::store {

// The files of one load.  Made by the loader for one load and used from one thread; not
// copyable.  Destroying it removes every file it built that was not kept, and puts back the old
// files of a Replace that was neither kept nor undone.
class ProfileFiles {
 public:
  explicit ProfileFiles(std::vector<std::filesystem::path> finals);
  ~ProfileFiles();
  ProfileFiles(const ProfileFiles&) = delete;
  ProfileFiles& operator=(const ProfileFiles&) = delete;

  size_t size() const { return files_.size(); }
  const std::filesystem::path& final(size_t i) const { return files_[i].final; }
  // The name the new file for final(i) is built under.
  const std::filesystem::path& building(size_t i) const { return files_[i].building; }

  // Renames every built file over its final place.  On failure puts back every old file and
  // answers MAPI_E_DISK_ERROR with *error naming the file that could not be replaced.
  [[nodiscard]] HRESULT Replace(std::string* error);
  // After a successful Replace: keeps the new files and removes the old ones.
  void Keep();
  // After a successful Replace: puts the old files back (a final that held none is removed).
  void Undo();

 private:
  struct File {
    std::filesystem::path final;
    std::filesystem::path building;  // FINAL.loading-PID
    std::filesystem::path previous;  // FINAL.replaced-PID: the old file while the load commits
    bool hadPrevious = false;        // the final place held a file before Replace
    bool replaced = false;           // the final place holds the new file
  };
  void RemoveBuilt();

  std::vector<File> files_;
  bool kept_ = false;
};

// Whether a load of the profile `profileName` may write its files at `finals`.  A final place
// may be written when it holds nothing, or a file the profile names now, or a file in the
// profile's own data directory `directory`; never when another profile names it.  With
// `replaceAny` every place may be written.  MAPI_E_COLLISION with *error naming the place and
// whose file it is; S_OK otherwise.
[[nodiscard]] HRESULT CheckFileOwners(const std::string& profileName,
                                      const std::filesystem::path& directory,
                                      const std::vector<std::filesystem::path>& finals,
                                      bool replaceAny, std::string* error);

// Removes what loads left beside `finals` when they were killed: FINAL.loading-PID and
// FINAL.replaced-PID files (with their -wal, -shm and -journal files) of processes that no longer
// run.  A killed load that had moved an old file's -wal beside it but not yet replaced the file
// gets that -wal back, so that the old store keeps its last writes.
void RemoveLeftovers(const std::vector<std::filesystem::path>& finals);

// Makes `directory` and its parent (the profiles directory of the data directory) if missing,
// and makes both private to the user (0700).  MAPI_E_DISK_ERROR with *error on failure.
[[nodiscard]] HRESULT MakePrivateDirectory(const std::filesystem::path& directory,
                                           std::string* error);

}  // namespace qv::store
