#include "tables/memo_store.h"

#include <new>

#include <windows.h>

std::unique_ptr<MemoStore> MemoStore::Create() noexcept {
  std::unique_ptr<MemoStore> store(new (std::nothrow) MemoStore());
  if (!store) return nullptr;
  char directory[MAX_PATH] = {};
  char name[MAX_PATH] = {};
  GetTempPathA(sizeof directory, directory);
  if (GetTempFileNameA(directory, "memo", 0, name) == 0) return store;
  try {
    store->fileName_ = name;
  } catch (const std::bad_alloc&) {
    DeleteFileA(name);
    return store;
  }
  store->file_ = std::fopen(name, "w+b");
  return store;
}

MemoStore::~MemoStore() {
  if (file_ != nullptr) std::fclose(file_);
  if (!fileName_.empty()) DeleteFileA(fileName_.c_str());
}

bool MemoStore::AppendText(const char* text, uint32_t length, uint32_t* written,
                           uint32_t* offset) {
  *offset = endOffset_;
  *written = 0;
  if (file_ == nullptr || length == 0) return false;
  if (!atEnd_) {
    // After a read, or after a write that failed part way, the data ends where the file ends.
    if (fseeko(file_, 0, SEEK_END) != 0) return false;
    const off_t end = ftello(file_);
    if (end < 0 || static_cast<uint64_t>(end) > UINT32_MAX) return false;
    endOffset_ = static_cast<uint32_t>(end);
    *offset = endOffset_;
    atEnd_ = true;
  }
  // References carry 32-bit offsets: a text that would end beyond them is not stored, so no
  // reference ever names the wrong bytes.
  if (length > UINT32_MAX - endOffset_) return false;
  if (std::fwrite(text, 1, length, file_) != length) {
    atEnd_ = false;
    return false;
  }
  *written = length;
  endOffset_ += length;
  return true;
}

bool MemoStore::ReadText(char* buffer, uint32_t length, uint32_t offset, uint32_t* read) {
  *read = 0;
  if (file_ == nullptr) return false;
  atEnd_ = false;
  if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  if (std::fread(buffer, 1, length, file_) != length) return false;
  *read = length;
  return true;
}
