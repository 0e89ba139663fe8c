#include "output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace qv::cli {

namespace {

// The temporary file of the open OutputFile, for the signal handler.
char signalTemporary[PATH_MAX];
volatile std::sig_atomic_t haveSignalTemporary = 0;

void KeepForSignal(const std::string& temporary) {
  haveSignalTemporary = 0;
  if (temporary.size() >= sizeof signalTemporary) return;
  std::memcpy(signalTemporary, temporary.c_str(), temporary.size() + 1);
  haveSignalTemporary = 1;
}

// `error` 0: a write failed without saying why.
std::string CannotWrite(const std::string& path, int error) {
  return "cannot write \"" + path + "\"" + (error ? std::string(": ") + std::strerror(error) : "");
}

// Creates a new file beside `target`, refusing any name that exists; -1 with errno on failure.
// Each name is handed to the signal handler before the file is made, so that there is no moment
// when the file exists and a signal would leave it; the names carry the process id, so what the
// handler may remove is never another writer's file.
int CreateBeside(const std::string& target, std::string* temporary) {
  std::filesystem::path t(target);
  std::filesystem::path directory = t.parent_path();
  std::string stem = "." + t.filename().string() + "." + std::to_string(getpid()) + "-";
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    *temporary = (directory / (stem + std::to_string(attempt) + ".part")).string();
    KeepForSignal(*temporary);
    int fd = open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

std::unique_ptr<OutputFile> OutputFile::Open(const std::string& path, std::string* error) {
  struct stat existing {};
  bool exists = stat(path.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) {
    *error = CannotWrite(path, errno);
    return nullptr;
  }
  if (exists && S_ISDIR(existing.st_mode)) {
    *error = "cannot write \"" + path + "\": it is a directory; give a file name";
    return nullptr;
  }
  if (exists && !S_ISREG(existing.st_mode)) {
    // A device or a pipe takes the report as it comes.
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      *error = CannotWrite(path, errno);
      return nullptr;
    }
    return std::unique_ptr<OutputFile>(new OutputFile(fd, path, std::string()));
  }
  // A file the user may not write is not replaced either.
  if (exists && access(path.c_str(), W_OK) != 0) {
    *error = CannotWrite(path, errno);
    return nullptr;
  }
  // Through a symbolic link the file it leads to is replaced, and the link stays.
  std::string target = path;
  if (exists) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
      *error = CannotWrite(path, errno);
      return nullptr;
    }
    target = resolved;
  }
  std::string temporary;
  int fd = CreateBeside(target, &temporary);
  if (fd < 0) {
    haveSignalTemporary = 0;
    *error = CannotWrite(path, errno);
    return nullptr;
  }
  // The new file keeps the permissions of the one it replaces.
  if (exists && fchmod(fd, existing.st_mode & 07777) != 0) {
    *error = CannotWrite(path, errno);
    close(fd);
    haveSignalTemporary = 0;
    unlink(temporary.c_str());
    return nullptr;
  }
  return std::unique_ptr<OutputFile>(new OutputFile(fd, target, temporary));
}

OutputFile::OutputFile(int fd, std::string path, std::string temporary)
    : buffer_(fd, std::ios::out),
      stream_(&buffer_),
      path_(std::move(path)),
      temporary_(std::move(temporary)) {}

OutputFile::~OutputFile() {
  if (committed_) return;
  buffer_.close();
  if (temporary_.empty()) return;
  haveSignalTemporary = 0;
  unlink(temporary_.c_str());
}

bool OutputFile::Commit(std::string* error) {
  stream_.flush();
  bool written = static_cast<bool>(stream_);
  int saved = 0;
  if (written && !temporary_.empty() && fsync(buffer_.fd()) != 0) {
    written = false;
    saved = errno;
  }
  if (buffer_.close() == nullptr && written) {
    written = false;
    saved = errno;
  }
  if (!written) {
    *error = CannotWrite(path_, saved);
    return false;
  }
  if (!temporary_.empty() && rename(temporary_.c_str(), path_.c_str()) != 0) {
    *error = CannotWrite(path_, errno);
    return false;
  }
  haveSignalTemporary = 0;
  committed_ = true;
  return true;
}

void RemoveTemporaryOnSignal() noexcept {
  if (haveSignalTemporary) unlink(signalTemporary);
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ignored;
  return std::filesystem::equivalent(a, b, ignored);
}

}  // namespace qv::cli
