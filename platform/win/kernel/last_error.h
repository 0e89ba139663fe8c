// Private to the kernel side: setting the thread's last error from the operating system's error.
#pragma once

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

}  // namespace qv::win
