// Private to the kernel side: setting the thread's last error from the operating system's error.
#pragma once

#include <new>

#include "win/kernel.h"

namespace qv::win {

// SetLastError(ErrorFromErrno(error_number)).
void SetLastErrorFromErrno(int error_number) noexcept;

// Sets the last error and answers the failure value, so that a failing path is one statement:
//   return Fail(ERROR_INVALID_HANDLE, FALSE);
template <typename T>
T Fail(DWORD code, T result) noexcept {
  SetLastError(code);
  return result;
}

// Runs an export's body so that no exception leaves the export: an allocation failure becomes
// ERROR_NOT_ENOUGH_MEMORY and the export's failure value.
//   return Guarded(INVALID_HANDLE_VALUE, [&]() -> HANDLE { ... });
template <typename T, typename Body>
T Guarded(T failed, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  } catch (...) {
    SetLastError(ERROR_GEN_FAILURE);
  }
  return failed;
}

}  // namespace qv::win
