/*
 * Checks the translation of errno values to Windows error codes, the numeric values of those
 * codes, and that the last error is kept per thread. The first two tests walk tables with
 * non-fatal expectations, so a single run reports each row that differs. The expected codes are
 * written out again here instead of being read from the mapping, so changing a mapping that has a
 * row here means changing that row too.
 */
#include <errno.h>
#include <gtest/gtest.h>

#include <thread>

#include "win/kernel.h"

namespace {

struct ErrnoCase {
  int error_number;
  DWORD expected;
};

// Every errno value the layer meets, with the Windows code a Windows program would see.
const ErrnoCase kErrnoCases[] = {
    {0, ERROR_SUCCESS},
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
    {EBUSY, ERROR_BUSY},
    {ENOEXEC, ERROR_BAD_EXE_FORMAT},
    {EPIPE, ERROR_BROKEN_PIPE},
    {EIO, ERROR_IO_DEVICE},
    {ENOSYS, ERROR_CALL_NOT_IMPLEMENTED},
    {ETIMEDOUT, ERROR_TIMEOUT},
    {EINTR, ERROR_OPERATION_ABORTED},
    {EHWPOISON, ERROR_GEN_FAILURE},  // an errno with no Windows counterpart
};

TEST(ErrorFromErrno, MapsEveryKnownErrnoToItsWindowsCode) {
  for (const ErrnoCase& c : kErrnoCases) {
    // The errno is streamed because the failure text would otherwise not say which row broke. Zero
    // returns before the mapping is searched, while EHWPOISON matches no entry and falls through
    // to ERROR_GEN_FAILURE.
    EXPECT_EQ(qv::win::ErrorFromErrno(c.error_number), c.expected) << "errno " << c.error_number;
  }
}

// The codes the record-stream layer tells apart have the values it expects.
TEST(ErrorCodes, HaveTheirWindowsValues) {
  // Plain numbers stand on the right because the mapping test uses the same constant names on both
  // sides and would not notice a constant with a wrong value.
  const std::pair<DWORD, DWORD> codes[] = {
      {ERROR_FILE_NOT_FOUND, 2},
      {ERROR_PATH_NOT_FOUND, 3},
      {ERROR_TOO_MANY_OPEN_FILES, 4},
      {ERROR_ACCESS_DENIED, 5},
      {ERROR_INVALID_HANDLE, 6},
      {ERROR_NOT_ENOUGH_MEMORY, 8},
      {ERROR_INVALID_ACCESS, 12},
      {ERROR_OUTOFMEMORY, 14},
      {ERROR_INVALID_DRIVE, 15},
      {ERROR_NO_MORE_FILES, 18},
      {ERROR_WRITE_PROTECT, 19},
      {ERROR_NOT_READY, 21},
      {ERROR_SEEK, 25},
      {ERROR_SHARING_VIOLATION, 32},
      {ERROR_LOCK_VIOLATION, 33},
      {ERROR_HANDLE_EOF, 38},
      {ERROR_HANDLE_DISK_FULL, 39},
      {ERROR_FILE_EXISTS, 80},
      {ERROR_ALREADY_EXISTS, 183},
      {ERROR_MORE_DATA, 234},
      {ERROR_MOD_NOT_FOUND, 126},
      {ERROR_PROC_NOT_FOUND, 127},
      {ERROR_DLL_INIT_FAILED, 1114},
  };
  for (auto [code, value] : codes) EXPECT_EQ(code, value);
}

TEST(LastError, BelongsToEachThread) {
  SetLastError(ERROR_SHARING_VIOLATION);
  // Starts at 1, not ERROR_SUCCESS, so the check below fails unless the thread really stores what
  // it read.
  DWORD seen_in_other_thread = 1;
  std::thread([&] {
    seen_in_other_thread = GetLastError();
    // With one shared variable, this write would replace the first thread's
    // ERROR_SHARING_VIOLATION and fail the last check.
    SetLastError(ERROR_ACCESS_DENIED);
  }).join();
  // The join above has finished the thread, so reading its result here is no data race.
  EXPECT_EQ(seen_in_other_thread, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
}

}  // namespace
