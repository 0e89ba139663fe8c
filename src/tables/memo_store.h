// The memo store: a temporary file that holds the long texts of one table while it is read.
//
// The flat record carries a MemoReference (length and offset) in place of each long text; the
// engine hands the reference back to fetch the text.  The query export creates a store for a table
// that delivers a memo field in its flat record and keeps it in the table's handle; ending the
// read, the next query and closing the table destroy it.  The texts are message bodies: the file
// is made private to the user and its name is removed as soon as it is open, so that no way the
// process ends (a signal included) leaves them behind and nobody else can open it.  All file work
// goes through the Windows layer's file functions.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fields/memo_sink.h"

class MemoStore : public MemoSink {
 public:
  // Makes a new file with the prefix "memo" in the system's temporary directory.  A store whose
  // file could not be made or opened still exists: it refuses every text.  Null only when the
  // object itself cannot be allocated.
  static std::unique_ptr<MemoStore> Create() noexcept;

  MemoStore(const MemoStore&) = delete;
  MemoStore& operator=(const MemoStore&) = delete;
  // Closes the file (and deletes it, where its name could not be removed at once).
  virtual ~MemoStore();

  // Writes length bytes of text at the end of the data.  *offset receives where they start (the
  // end of the data before the call) and *written the bytes written (0 on failure).  False for an
  // empty text, without a file, or when the write fails; a failed write leaves the end where it
  // was, so the next text takes its place.
  virtual bool AppendText(const char* text, uint32_t length, uint32_t* written, uint32_t* offset);
  // Reads length bytes from offset into buffer.  *read receives length on success, else 0.
  // Bytes beyond the data written are never read.
  virtual bool ReadText(char* buffer, uint32_t length, uint32_t offset, uint32_t* read);

  // The name the file was made with; it no longer names the file once that is open.
  const std::string& FileName() const { return fileName_; }
  bool HasFile() const { return file_ != INVALID_HANDLE_VALUE; }
  // Puts a one-line account of the last failure (what, where, the Windows error) into text, cut
  // to capacity - 1 bytes and terminated.  REQUIRES: capacity > 0.
  void DescribeFailure(char* text, size_t capacity) const override;

 private:
  MemoStore() = default;

  HANDLE file_ = INVALID_HANDLE_VALUE;  // the open file, or none when it could not be made
  uint32_t endOffset_ = 0;              // end of the data written so far
  std::string fileName_;                // full name the file was made with
  std::string directory_;               // the temporary directory, for failure texts
  bool nameRemoved_ = false;            // the name is gone from the directory
  bool atEnd_ = false;                  // the file position stands at endOffset_
  DWORD lastError_ = ERROR_SUCCESS;     // the Windows error of the last failure
};
