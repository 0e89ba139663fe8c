/*
 * Folds Windows error codes into the smaller set of report-file results, so several errors share
 * one result and the original code cannot be told from it.
 */
#include "extension/reportfiles/map_system_error.h"

RsResult MapSystemError(DWORD error) noexcept {
  switch (error) {
    case NO_ERROR:
      return RS_OK;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return RS_NOT_FOUND;
    case ERROR_TOO_MANY_OPEN_FILES:
      return RS_TOO_MANY_FILES;
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_ACCESS:
    case ERROR_WRITE_PROTECT:
    case ERROR_NOT_READY:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return RS_ACCESS_DENIED;
    case ERROR_INVALID_HANDLE:
      return RS_INVALID;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return RS_NO_MEMORY;
    case ERROR_NO_MORE_FILES:
      return RS_NO_MORE_FILES;
    case ERROR_SEEK:
      return RS_SEEK_ERROR;
    case ERROR_HANDLE_EOF:
      return RS_END_OF_DATA;
    case ERROR_HANDLE_DISK_FULL:
      return RS_DISK_FULL;
    // ERROR_FILE_EXISTS is not listed and falls to RS_FAILED; CreateFileStream therefore tests for
    // it before calling here.
    case ERROR_ALREADY_EXISTS:
      return RS_EXISTS;
    default:
      return RS_FAILED;
  }
}
