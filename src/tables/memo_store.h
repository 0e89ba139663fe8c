// The memo store: a temporary file that holds the long texts of one table while it is read.
//
// The flat record carries a MemoReference (length and offset) in place of each long text; the
// engine hands the reference back to fetch the text.  The query export creates a store for a table
// that delivers a memo field in its flat record and keeps it in the table's handle; ending the
// read, the next query and closing the table destroy it, which deletes the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "fields/memo_sink.h"

class MemoStore : public MemoSink {
 public:
  // Makes a new file with the prefix "memo" in the system's temporary directory.  A store whose
  // file could not be made or opened still exists: it hands out references and no texts.
  // Null only when the object itself cannot be allocated.
  static std::unique_ptr<MemoStore> Create() noexcept;

  MemoStore(const MemoStore&) = delete;
  MemoStore& operator=(const MemoStore&) = delete;
  // Closes and deletes the file.
  virtual ~MemoStore();

  // Writes length bytes of text at the end of the data.  *offset receives where they start (the
  // end of the data before the call) and *written the bytes written (0 on failure).  A failed
  // write leaves the end where it was.
  virtual bool AppendText(const char* text, uint32_t length, uint32_t* written, uint32_t* offset);
  // Reads length bytes from offset into buffer.  *read receives length on success, else 0.
  virtual bool ReadText(char* buffer, uint32_t length, uint32_t offset, uint32_t* read);

  const std::string& FileName() const { return fileName_; }
  bool HasFile() const { return file_ != nullptr; }

 private:
  MemoStore() = default;

  FILE* file_ = nullptr;      // the open file, or null when it could not be opened
  uint32_t endOffset_ = 0;    // end of the data written so far
  std::string fileName_;      // full name of the file
  bool atEnd_ = false;        // the stream stands at the end of the data after a write
};
