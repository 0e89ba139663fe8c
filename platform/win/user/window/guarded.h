// Runs the body of an export so that no exception leaves it: running out of memory inside the
// layer becomes the export's failure value with ERROR_NOT_ENOUGH_MEMORY.
#pragma once

#include <new>

#include "win/kernel.h"

namespace qv::user {

template <typename Result, typename Body>
Result Guarded(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return failure;
  }
}

}  // namespace qv::user
