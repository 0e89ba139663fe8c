// Private to the kernel side: where the file functions ask the test hook of win/file_faults.h
// whether this call is to fail.
#pragma once

#include "win/types.h"

namespace qv::win {

// The hook points, one per file function.
enum class FileCall {
  kCreateFile,
  kReadFile,
  kWriteFile,
  kSetFilePointer,
  kGetFileSize,
  kCloseHandle,
  kDeleteFile,
  kMoveFile,
  kGetTempPath,
  kGetTempFileName,
};

// Counts a call of `call` and answers whether a rule makes it fail; when it does, the rule's
// error is the thread's last error.
bool FileCallFails(FileCall call) noexcept;

}  // namespace qv::win
