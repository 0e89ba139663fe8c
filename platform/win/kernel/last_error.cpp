// The thread's last error, and the one mapping from errno values to Windows error codes.
#include "last_error.h"

#include <errno.h>

#include "win/kernel.h"

namespace {

thread_local DWORD last_error = ERROR_SUCCESS;

struct ErrnoMapping {
  int error_number;
  DWORD code;
};

// Each errno value once; the Windows code a Windows program would see for the same failure.
// ENOSPC and EDQUOT give ERROR_HANDLE_DISK_FULL, the code callers treat as "disk full".
constexpr ErrnoMapping kErrnoMappings[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {ELOOP, ERROR_PATH_NOT_FOUND},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {ENOBUFS, ERROR_OUTOFMEMORY},
    {ENODEV, ERROR_INVALID_DRIVE},
    {ENXIO, ERROR_INVALID_DRIVE},
    {EROFS, ERROR_WRITE_PROTECT},
    {ENOMEDIUM, ERROR_NOT_READY},
    {ESPIPE, ERROR_SEEK},
    {ENODATA, ERROR_HANDLE_EOF},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EBUSY, ERROR_BUSY},
    {EAGAIN, ERROR_LOCK_VIOLATION},
    {EDEADLK, ERROR_LOCK_VIOLATION},
    {ENOLCK, ERROR_LOCK_VIOLATION},
    {ENOSPC, ERROR_HANDLE_DISK_FULL},
    {EDQUOT, ERROR_HANDLE_DISK_FULL},
    {EFBIG, ERROR_HANDLE_DISK_FULL},
    {EEXIST, ERROR_ALREADY_EXISTS},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ERANGE, ERROR_INSUFFICIENT_BUFFER},
    {E2BIG, ERROR_INSUFFICIENT_BUFFER},
    {EOVERFLOW, ERROR_ARITHMETIC_OVERFLOW},
    {EFAULT, ERROR_INVALID_ADDRESS},
    {ENOEXEC, ERROR_BAD_EXE_FORMAT},
    {EPIPE, ERROR_BROKEN_PIPE},
    {EIO, ERROR_IO_DEVICE},
    {ENOSYS, ERROR_CALL_NOT_IMPLEMENTED},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {ETIMEDOUT, ERROR_TIMEOUT},
    {ECHILD, ERROR_INVALID_HANDLE},
    {ESRCH, ERROR_INVALID_HANDLE},
    {EINTR, ERROR_OPERATION_ABORTED},
};

}  // namespace

extern "C" {

DWORD WINAPI GetLastError(void) noexcept { return last_error; }

void WINAPI SetLastError(DWORD code) noexcept { last_error = code; }

}  // extern "C"

namespace qv::win {

DWORD ErrorFromErrno(int error_number) noexcept {
  if (error_number == 0) return ERROR_SUCCESS;
  for (const ErrnoMapping& mapping : kErrnoMappings) {
    if (mapping.error_number == error_number) return mapping.code;
  }
  return ERROR_GEN_FAILURE;
}

void SetLastErrorFromErrno(int error_number) noexcept {
  SetLastError(ErrorFromErrno(error_number));
}

}  // namespace qv::win
