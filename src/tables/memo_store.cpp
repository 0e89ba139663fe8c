#include "tables/memo_store.h"

#include <cstdio>
#include <new>

#include "mapi/text_cut.h"

namespace {

// Sets the file position to offset (any 32-bit value); the Windows error on failure.
bool SeekTo(HANDLE file, uint32_t offset, DWORD* error) {
  LONG high = 0;
  if (SetFilePointer(file, static_cast<LONG>(offset), &high, FILE_BEGIN) ==
          INVALID_SET_FILE_POINTER &&
      GetLastError() != NO_ERROR) {
    *error = GetLastError();
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<MemoStore> MemoStore::Create() noexcept {
  std::unique_ptr<MemoStore> store(new (std::nothrow) MemoStore());
  if (!store) return nullptr;
  char directory[MAX_PATH] = {};
  char name[MAX_PATH] = {};
  const DWORD directoryLength = GetTempPathA(sizeof directory, directory);
  if (directoryLength == 0 || directoryLength >= sizeof directory) {
    store->lastError_ = directoryLength == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW;
    return store;
  }
  try {
    store->directory_ = directory;
  } catch (const std::bad_alloc&) {
    store->lastError_ = ERROR_NOT_ENOUGH_MEMORY;
    return store;
  }
  // The name is made with the file, private to the user.
  if (GetTempFileNameA(directory, "memo", 0, name) == 0) {
    store->lastError_ = GetLastError();
    return store;
  }
  try {
    store->fileName_ = name;
  } catch (const std::bad_alloc&) {
    store->lastError_ = ERROR_NOT_ENOUGH_MEMORY;
    DeleteFileA(name);
    return store;
  }
  // Nobody else may open it; removing its name while it is open must be allowed.
  store->file_ = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                             TRUNCATE_EXISTING, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (store->file_ == INVALID_HANDLE_VALUE) {
    store->lastError_ = GetLastError();
    store->nameRemoved_ = DeleteFileA(name) != FALSE;
    return store;
  }
  // The open handle keeps the file; without its name nothing is left behind however the process
  // ends.  Should the name stay, the destructor tries again.
  store->nameRemoved_ = DeleteFileA(name) != FALSE;
  return store;
}

MemoStore::~MemoStore() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  if (!nameRemoved_ && !fileName_.empty()) DeleteFileA(fileName_.c_str());
}

bool MemoStore::AppendText(const char* text, uint32_t length, uint32_t* written, uint32_t* offset) {
  *offset = endOffset_;
  *written = 0;
  if (length == 0) return false;
  if (file_ == INVALID_HANDLE_VALUE) return false;
  // References carry 32-bit offsets: a text that would end beyond them is not stored, so no
  // reference ever names the wrong bytes.
  if (length > UINT32_MAX - endOffset_) {
    lastError_ = ERROR_ARITHMETIC_OVERFLOW;
    return false;
  }
  // After a read, or after a write that failed part way, the position is set back to the end of
  // the data; a partly written text is overwritten by the next one.
  if (!atEnd_ && !SeekTo(file_, endOffset_, &lastError_)) return false;
  atEnd_ = true;
  DWORD done = 0;
  if (!WriteFile(file_, text, length, &done, nullptr) || done != length) {
    lastError_ =
        done != length && GetLastError() == ERROR_SUCCESS ? ERROR_HANDLE_DISK_FULL : GetLastError();
    atEnd_ = false;
    return false;
  }
  *written = length;
  endOffset_ += length;
  return true;
}

bool MemoStore::ReadText(char* buffer, uint32_t length, uint32_t offset, uint32_t* read) {
  *read = 0;
  if (file_ == INVALID_HANDLE_VALUE) return false;
  if (length > endOffset_ || offset > endOffset_ - length) {
    lastError_ = ERROR_HANDLE_EOF;
    return false;
  }
  atEnd_ = false;
  if (!SeekTo(file_, offset, &lastError_)) return false;
  DWORD done = 0;
  if (!ReadFile(file_, buffer, length, &done, nullptr) || done != length) {
    lastError_ =
        done != length && GetLastError() == ERROR_SUCCESS ? ERROR_HANDLE_EOF : GetLastError();
    return false;
  }
  *read = length;
  return true;
}

void MemoStore::DescribeFailure(char* text, size_t capacity) const {
  char line[MAX_PATH + 128];
  std::snprintf(line, sizeof line,
                "Cannot keep a memo text in a temporary file in %s (Windows error %lu).",
                directory_.empty() ? "the temporary directory" : directory_.c_str(),
                static_cast<unsigned long>(lastError_));
  CopyTextCut(text, line, capacity);
}
