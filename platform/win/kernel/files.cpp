// Files: CreateFileA and OpenFile with Windows sharing modes, transfers, positions, deleting and
// renaming.
//
// Sections: sharing locks; errors for paths; opening; transfers and positions; OpenFile and the
// HFILE functions; deleting and renaming.
//
// Sharing between handles is kept in advisory open-file-description locks (F_OFD_*) on bytes far
// beyond any file's data, one byte per access right and one per right denied to others.  Each
// handle holds shared locks on the bytes of the rights it has and of the rights it denies; a new
// handle conflicts when another handle holds the byte of a right it asks for, or of a right it
// denies.  These locks belong to one open file description, so handles of this process conflict
// with each other just as with handles of other processes, and a process that ends releases them.
// An exclusive flock() on the file, held only while checking and taking, makes check and take one
// step.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "file_fault_point.h"
#include "file_object.h"
#include "last_error.h"
#include "qv/utf8_cut.h"
#include "win/kernel.h"

namespace qv::win {

FileObject::~FileObject() {
  if (!delete_on_close_.empty()) unlink(delete_on_close_.c_str());
  if (lock_fd_ >= 0) close(lock_fd_);
  close(fd_);
}

namespace {

// ---- Sharing locks ------------------------------------------------------------------------------

constexpr off_t kLockBase = LLONG_MAX - 64;
enum LockByte : off_t {
  kHasRead = 0,
  kHasWrite = 1,
  kHasDelete = 2,
  kDeniesRead = 3,
  kDeniesWrite = 4,
  kDeniesDelete = 5,
};

enum class ShareCheck { kGranted, kViolation, kUnsupported };

// Whether a handle of another open file description holds a lock on the byte.
bool ByteHeld(int fd, LockByte byte, bool* unsupported) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLockBase + byte;
  lock.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) {
    *unsupported = true;
    return false;
  }
  return lock.l_type != F_UNLCK;
}

bool TakeByte(int fd, LockByte byte) {
  struct flock lock = {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLockBase + byte;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Holds flock(LOCK_EX) on a descriptor for the life of the object.
class Gate {
 public:
  explicit Gate(int fd) : fd_(fd) {
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~Gate() { flock(fd_, LOCK_UN); }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

 private:
  int fd_;
};

// A descriptor on which shared locks can be taken: fd itself when it is open for reading, else a
// new read-only descriptor of the same file (owned by the caller), or -1.
int LockableDescriptor(int fd, bool readable, bool* opened) {
  *opened = false;
  if (readable) return fd;
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  int reopened = open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (reopened >= 0) *opened = true;
  return reopened;
}

// Checks the new handle's access and share mode against every other handle of the file and, when
// they agree, takes its locks on lock_fd.
ShareCheck CheckAndTakeShare(int lock_fd, DWORD access, DWORD share) {
  Gate gate(lock_fd);
  bool unsupported = false;
  bool violation = ((access & GENERIC_READ) && ByteHeld(lock_fd, kDeniesRead, &unsupported)) ||
                   ((access & GENERIC_WRITE) && ByteHeld(lock_fd, kDeniesWrite, &unsupported)) ||
                   ((access & DELETE) && ByteHeld(lock_fd, kDeniesDelete, &unsupported)) ||
                   (!(share & FILE_SHARE_READ) && ByteHeld(lock_fd, kHasRead, &unsupported)) ||
                   (!(share & FILE_SHARE_WRITE) && ByteHeld(lock_fd, kHasWrite, &unsupported)) ||
                   (!(share & FILE_SHARE_DELETE) && ByteHeld(lock_fd, kHasDelete, &unsupported));
  if (unsupported) return ShareCheck::kUnsupported;
  if (violation) return ShareCheck::kViolation;
  if (access & GENERIC_READ) TakeByte(lock_fd, kHasRead);
  if (access & GENERIC_WRITE) TakeByte(lock_fd, kHasWrite);
  if (access & DELETE) TakeByte(lock_fd, kHasDelete);
  if (!(share & FILE_SHARE_READ)) TakeByte(lock_fd, kDeniesRead);
  if (!(share & FILE_SHARE_WRITE)) TakeByte(lock_fd, kDeniesWrite);
  if (!(share & FILE_SHARE_DELETE)) TakeByte(lock_fd, kDeniesDelete);
  return ShareCheck::kGranted;
}

// Whether some handle of this layer keeps others from deleting or renaming the file at path.  A
// file that cannot be opened for the check is not held.
bool DeleteDenied(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  bool unsupported = false;
  bool denied;
  {
    Gate gate(fd);
    denied = ByteHeld(fd, kDeniesDelete, &unsupported);
  }
  close(fd);
  return denied && !unsupported;
}

// ---- Errors for paths ---------------------------------------------------------------------------

// As SetLastErrorFromErrno, but a missing directory on the way is ERROR_PATH_NOT_FOUND, as on
// Windows, and only a missing last component is ERROR_FILE_NOT_FOUND.
void SetLastErrorForPath(int error_number, const char* path) {
  if (error_number == ENOENT) {
    std::error_code ignored;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty() && !std::filesystem::is_directory(parent, ignored)) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return;
    }
  }
  SetLastErrorFromErrno(error_number);
}

bool ValidPath(LPCSTR path) { return path != nullptr && *path != '\0'; }

// ---- Opening ------------------------------------------------------------------------------------

DWORD GrantedAccess(DWORD desired) {
  DWORD granted = desired & (GENERIC_READ | GENERIC_WRITE | DELETE);
  if (desired & GENERIC_ALL) granted |= GENERIC_READ | GENERIC_WRITE | DELETE;
  if (desired & GENERIC_EXECUTE) granted |= GENERIC_READ;
  return granted;
}

int OpenFlags(DWORD access) {
  int flags = O_CLOEXEC | O_NOCTTY;
  if ((access & GENERIC_READ) && (access & GENERIC_WRITE)) return flags | O_RDWR;
  if (access & GENERIC_WRITE) return flags | O_WRONLY;
  return flags | O_RDONLY;
}

// Opens or creates the file as the disposition says, without emptying it.  Answers the
// descriptor and whether the file existed before, or -1 with errno set.
int OpenForDisposition(const char* path, int flags, DWORD disposition, mode_t mode, bool* existed) {
  *existed = false;
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (disposition != CREATE_NEW) {
      int fd = open(path, flags);
      if (fd >= 0 || errno != ENOENT || disposition == OPEN_EXISTING ||
          disposition == TRUNCATE_EXISTING) {
        *existed = fd >= 0;
        return fd;
      }
    }
    int fd = open(path, flags | O_CREAT | O_EXCL, mode);
    if (fd >= 0 || errno != EEXIST || disposition == CREATE_NEW) return fd;
    // Created by someone else between the two calls: open it as existing.
  }
  errno = EEXIST;
  return -1;
}

bool TransferAllowed(const std::shared_ptr<FileObject>& file, bool write) {
  if (!file) return Fail(ERROR_INVALID_HANDLE, false);
  if (write ? !file->can_write() : !file->can_read()) return Fail(ERROR_ACCESS_DENIED, false);
  return true;
}

}  // namespace
}  // namespace qv::win

using qv::win::Fail;
using qv::win::FileObject;
using qv::win::LookUpFile;

extern "C" {

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE) noexcept {
  return qv::win::Guarded<HANDLE>(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
    using namespace qv::win;
    if (FileCallFails(FileCall::kCreateFile)) return INVALID_HANDLE_VALUE;
    if (!ValidPath(lpFileName)) return Fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING) {
      return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    }
    DWORD access = GrantedAccess(dwDesiredAccess);
    if (dwCreationDisposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE)) {
      return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    }
    bool empties =
        dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING;
    // Emptying needs a writable descriptor even when the handle is only for reading.
    int flags = OpenFlags(empties ? access | GENERIC_WRITE : access);
    mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

    bool existed = false;
    int fd = OpenForDisposition(lpFileName, flags, dwCreationDisposition, mode, &existed);
    if (fd < 0) {
      if (errno == EEXIST && dwCreationDisposition == CREATE_NEW) {
        return Fail(ERROR_FILE_EXISTS, INVALID_HANDLE_VALUE);
      }
      SetLastErrorForPath(errno, lpFileName);
      return INVALID_HANDLE_VALUE;
    }
    int lock_fd = -1;  // a separate descriptor holding the locks, when fd cannot
    auto fail = [&](DWORD code) {
      if (lock_fd >= 0) close(lock_fd);
      close(fd);
      return Fail(code, INVALID_HANDLE_VALUE);
    };
    struct stat status;
    if (fstat(fd, &status) != 0) return fail(ErrorFromErrno(errno));
    if (S_ISDIR(status.st_mode)) return fail(ERROR_ACCESS_DENIED);

    if (S_ISREG(status.st_mode)) {
      bool separate = false;
      int locks_on = LockableDescriptor(fd, (flags & O_ACCMODE) != O_WRONLY, &separate);
      if (separate) lock_fd = locks_on;
      if (locks_on >= 0 &&
          CheckAndTakeShare(locks_on, access, dwShareMode) == ShareCheck::kViolation) {
        return fail(ERROR_SHARING_VIOLATION);
      }
      if (existed && empties && ftruncate(fd, 0) != 0) return fail(ErrorFromErrno(errno));
    }

    auto file = std::make_shared<FileObject>(fd, lock_fd, access);
    HANDLE handle = AddHandle(file);
    if (handle == nullptr) return Fail(ERROR_TOO_MANY_OPEN_FILES, INVALID_HANDLE_VALUE);
    if (dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) file->DeleteOnClose(lpFileName);
    bool reports_existing =
        dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS;
    SetLastError(existed && reports_existing ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
  });
}

// ---- Transfers and positions --------------------------------------------------------------------

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) noexcept {
  using namespace qv::win;
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  if (FileCallFails(FileCall::kReadFile)) return FALSE;
  if (lpOverlapped) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::shared_ptr<FileObject> file = LookUpFile(hFile);
  if (!TransferAllowed(file, false)) return FALSE;
  if (lpBuffer == nullptr && nNumberOfBytesToRead > 0) return Fail(ERROR_INVALID_ADDRESS, FALSE);
  DWORD done = 0;
  while (done < nNumberOfBytesToRead) {
    ssize_t got =
        read(file->fd(), static_cast<char*>(lpBuffer) + done, nNumberOfBytesToRead - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
      return Fail(errno == EBADF ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno), FALSE);
    }
    if (got == 0) break;
    done += static_cast<DWORD>(got);
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                      LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) noexcept {
  using namespace qv::win;
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  if (FileCallFails(FileCall::kWriteFile)) return FALSE;
  if (lpOverlapped) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::shared_ptr<FileObject> file = LookUpFile(hFile);
  if (!TransferAllowed(file, true)) return FALSE;
  if (lpBuffer == nullptr && nNumberOfBytesToWrite > 0) return Fail(ERROR_INVALID_ADDRESS, FALSE);
  DWORD done = 0;
  while (done < nNumberOfBytesToWrite) {
    ssize_t put =
        write(file->fd(), static_cast<const char*>(lpBuffer) + done, nNumberOfBytesToWrite - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
      int error_number = put == 0 ? ENOSPC : errno;
      return Fail(error_number == EBADF ? ERROR_ACCESS_DENIED : ErrorFromErrno(error_number),
                  FALSE);
    }
    done += static_cast<DWORD>(put);
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
  return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, LONG* lpDistanceToMoveHigh,
                            DWORD dwMoveMethod) noexcept {
  using namespace qv::win;
  if (FileCallFails(FileCall::kSetFilePointer)) return INVALID_SET_FILE_POINTER;
  std::shared_ptr<FileObject> file = LookUpFile(hFile);
  if (!file) return Fail(ERROR_INVALID_HANDLE, INVALID_SET_FILE_POINTER);
  int64_t distance =
      lpDistanceToMoveHigh
          ? static_cast<int64_t>(
                (static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                static_cast<uint32_t>(lDistanceToMove))
          : static_cast<int64_t>(lDistanceToMove);
  off_t base;
  switch (dwMoveMethod) {
    case FILE_BEGIN:
      base = 0;
      break;
    case FILE_CURRENT:
      base = lseek(file->fd(), 0, SEEK_CUR);
      break;
    case FILE_END: {
      struct stat status;
      base = fstat(file->fd(), &status) == 0 ? status.st_size : -1;
      break;
    }
    default:
      return Fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
  }
  if (base < 0) return Fail(ErrorFromErrno(errno), INVALID_SET_FILE_POINTER);
  int64_t target;
  if (__builtin_add_overflow(static_cast<int64_t>(base), distance, &target)) {
    return Fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
  }
  if (target < 0) return Fail(ERROR_NEGATIVE_SEEK, INVALID_SET_FILE_POINTER);
  if (!lpDistanceToMoveHigh && target > INT64_C(0xFFFFFFFF)) {
    return Fail(ERROR_INVALID_PARAMETER, INVALID_SET_FILE_POINTER);
  }
  if (lseek(file->fd(), target, SEEK_SET) < 0) {
    return Fail(ErrorFromErrno(errno), INVALID_SET_FILE_POINTER);
  }
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(target >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(target);
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) noexcept {
  using namespace qv::win;
  if (FileCallFails(FileCall::kGetFileSize)) return INVALID_FILE_SIZE;
  std::shared_ptr<FileObject> file = LookUpFile(hFile);
  if (!file) return Fail(ERROR_INVALID_HANDLE, INVALID_FILE_SIZE);
  struct stat status;
  if (fstat(file->fd(), &status) != 0) return Fail(ErrorFromErrno(errno), INVALID_FILE_SIZE);
  auto size = static_cast<uint64_t>(status.st_size);
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

// ---- OpenFile and the HFILE functions -----------------------------------------------------------

HFILE WINAPI OpenFile(LPCSTR lpFileName, LPOFSTRUCT lpReOpenBuff, UINT uStyle) noexcept {
  return qv::win::Guarded<HFILE>(HFILE_ERROR, [&]() -> HFILE {
    using namespace qv::win;
    if (lpReOpenBuff == nullptr) return Fail(ERROR_INVALID_PARAMETER, HFILE_ERROR);
    std::string name = (uStyle & OF_REOPEN) ? std::string(lpReOpenBuff->szPathName)
                                            : std::string(lpFileName ? lpFileName : "");
    auto finish = [lpReOpenBuff](HFILE result) {
      lpReOpenBuff->nErrCode = result == HFILE_ERROR ? static_cast<WORD>(GetLastError()) : 0;
      return result;
    };
    lpReOpenBuff->cBytes = sizeof(OFSTRUCT);
    lpReOpenBuff->fFixedDisk = 1;
    lpReOpenBuff->Reserved1 = 0;
    lpReOpenBuff->Reserved2 = 0;
    if (name.empty()) {
      lpReOpenBuff->szPathName[0] = '\0';
      SetLastError(ERROR_PATH_NOT_FOUND);
      return finish(HFILE_ERROR);
    }
    std::error_code ignored;
    std::string full = std::filesystem::absolute(name, ignored).lexically_normal().string();
    if (full.empty()) full = name;
    CopyUtf8Cut(lpReOpenBuff->szPathName, OFS_MAXPATHNAME, full.data(), full.size());

    if (uStyle & OF_PARSE) {
      SetLastError(ERROR_SUCCESS);
      return finish(0);
    }
    if (uStyle & OF_DELETE) return finish(DeleteFileA(name.c_str()) ? 1 : HFILE_ERROR);

    DWORD access;
    switch (uStyle & 0x3) {
      case OF_READ:
        access = GENERIC_READ;
        break;
      case OF_WRITE:
        access = GENERIC_WRITE;
        break;
      case OF_READWRITE:
        access = GENERIC_READ | GENERIC_WRITE;
        break;
      default:
        SetLastError(ERROR_INVALID_ACCESS);
        return finish(HFILE_ERROR);
    }
    DWORD share;
    switch (uStyle & 0x70) {
      case OF_SHARE_COMPAT:
      case OF_SHARE_DENY_NONE:
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
      case OF_SHARE_DENY_WRITE:
        share = FILE_SHARE_READ;
        break;
      case OF_SHARE_DENY_READ:
        share = FILE_SHARE_WRITE;
        break;
      default:
        share = 0;
        break;
    }
    DWORD disposition = OPEN_EXISTING;
    if (uStyle & OF_CREATE) {
      disposition = CREATE_ALWAYS;
      access |= GENERIC_WRITE;
    }
    HANDLE handle = CreateFileA(name.c_str(), access, share, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return finish(HFILE_ERROR);
    if (uStyle & OF_EXIST) {
      CloseHandle(handle);
      SetLastError(ERROR_SUCCESS);
      return finish(1);
    }
    SetLastError(ERROR_SUCCESS);
    return finish(HfileFromHandle(handle));
  });
}

UINT WINAPI _lread(HFILE hFile, LPVOID lpBuffer, UINT uBytes) noexcept {
  DWORD done = 0;
  if (!ReadFile(qv::win::HandleFromHfile(hFile), lpBuffer, uBytes, &done, nullptr)) {
    return static_cast<UINT>(HFILE_ERROR);
  }
  return done;
}

// A count of 0 sets the end of the file at the current position, as the 16-bit function did.
UINT WINAPI _lwrite(HFILE hFile, LPCSTR lpBuffer, UINT uBytes) noexcept {
  using namespace qv::win;
  HANDLE handle = HandleFromHfile(hFile);
  if (uBytes == 0) {
    if (FileCallFails(FileCall::kWriteFile)) return static_cast<UINT>(HFILE_ERROR);
    std::shared_ptr<FileObject> file = LookUpFile(handle);
    if (!TransferAllowed(file, true)) return static_cast<UINT>(HFILE_ERROR);
    off_t position = lseek(file->fd(), 0, SEEK_CUR);
    if (position < 0 || ftruncate(file->fd(), position) != 0) {
      SetLastErrorFromErrno(errno);
      return static_cast<UINT>(HFILE_ERROR);
    }
    return 0;
  }
  DWORD done = 0;
  if (!WriteFile(handle, lpBuffer, uBytes, &done, nullptr)) return static_cast<UINT>(HFILE_ERROR);
  return done;
}

HFILE WINAPI _lclose(HFILE hFile) noexcept {
  return CloseHandle(qv::win::HandleFromHfile(hFile)) ? 0 : HFILE_ERROR;
}

// ---- Deleting and renaming ----------------------------------------------------------------------

BOOL WINAPI DeleteFileA(LPCSTR lpFileName) noexcept {
  return qv::win::Guarded<BOOL>(FALSE, [&]() -> BOOL {
    using namespace qv::win;
    if (FileCallFails(FileCall::kDeleteFile)) return FALSE;
    if (!ValidPath(lpFileName)) return Fail(ERROR_PATH_NOT_FOUND, FALSE);
    struct stat status;
    if (lstat(lpFileName, &status) != 0) {
      SetLastErrorForPath(errno, lpFileName);
      return FALSE;
    }
    if (S_ISDIR(status.st_mode)) return Fail(ERROR_ACCESS_DENIED, FALSE);
    if (S_ISREG(status.st_mode) && DeleteDenied(lpFileName)) {
      return Fail(ERROR_SHARING_VIOLATION, FALSE);
    }
    if (unlink(lpFileName) != 0) {
      SetLastErrorForPath(errno, lpFileName);
      return FALSE;
    }
    return TRUE;
  });
}

}  // extern "C"

namespace qv::win {
namespace {

// Copies the regular file from to a new file to (never replacing one), then removes from.
bool MoveByCopying(const char* from, const char* to) {
  int source = open(from, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (source < 0) {
    SetLastErrorForPath(errno, from);
    return false;
  }
  struct stat status;
  if (fstat(source, &status) != 0) {
    SetLastErrorFromErrno(errno);
    close(source);
    return false;
  }
  int target = open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 07777);
  if (target < 0) {
    int error_number = errno;
    close(source);
    if (error_number == EEXIST) return Fail(ERROR_ALREADY_EXISTS, false);
    SetLastErrorForPath(error_number, to);
    return false;
  }
  char buffer[64 * 1024];
  int error_number = 0;
  for (;;) {
    ssize_t got = read(source, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) error_number = errno;
      break;
    }
    for (ssize_t put = 0; put < got && error_number == 0;) {
      ssize_t n = write(target, buffer + put, static_cast<size_t>(got - put));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        error_number = n == 0 ? ENOSPC : errno;
      else
        put += n;
    }
    if (error_number != 0) break;
  }
  close(source);
  if (error_number == 0 && fsync(target) != 0) error_number = errno;
  if (close(target) != 0 && error_number == 0) error_number = errno;
  if (error_number == 0 && unlink(from) != 0) error_number = errno;
  if (error_number != 0) {
    unlink(to);
    SetLastErrorFromErrno(error_number);
    return false;
  }
  return true;
}

}  // namespace
}  // namespace qv::win

extern "C" {

BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) noexcept {
  return qv::win::Guarded<BOOL>(FALSE, [&]() -> BOOL {
    using namespace qv::win;
    if (FileCallFails(FileCall::kMoveFile)) return FALSE;
    if (!ValidPath(lpExistingFileName) || !ValidPath(lpNewFileName)) {
      return Fail(ERROR_PATH_NOT_FOUND, FALSE);
    }
    struct stat status;
    if (lstat(lpExistingFileName, &status) != 0) {
      SetLastErrorForPath(errno, lpExistingFileName);
      return FALSE;
    }
    if (S_ISREG(status.st_mode) && DeleteDenied(lpExistingFileName)) {
      return Fail(ERROR_SHARING_VIOLATION, FALSE);
    }
    if (renameat2(AT_FDCWD, lpExistingFileName, AT_FDCWD, lpNewFileName, RENAME_NOREPLACE) == 0) {
      return TRUE;
    }
    int error_number = errno;
    if (error_number == EINVAL || error_number == ENOSYS) {
      // A file system without RENAME_NOREPLACE: a hard link never replaces either.
      if (S_ISREG(status.st_mode) && link(lpExistingFileName, lpNewFileName) == 0) {
        unlink(lpExistingFileName);
        return TRUE;
      }
      error_number = errno;
    }
    if (error_number == EEXIST || error_number == ENOTEMPTY)
      return Fail(ERROR_ALREADY_EXISTS, FALSE);
    if (error_number == EXDEV && S_ISREG(status.st_mode)) {
      return MoveByCopying(lpExistingFileName, lpNewFileName) ? TRUE : FALSE;
    }
    SetLastErrorForPath(error_number, lpNewFileName);
    return FALSE;
  });
}

}  // extern "C"
