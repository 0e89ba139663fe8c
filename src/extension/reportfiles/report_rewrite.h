// Reading a report file's records to the end, and rewriting a report file so that it is never
// left half written.
//
// RecordCursor reads a record sequence (a report file or a nested section) and tells its end
// from damage: the sequence ends only where its bytes end, and anything else that stops a read (a
// truncated record, a header that cannot stand, a failed read) is damage.  A section may carry a
// tail of zero bytes after its last record; that tail counts as its end.
//
// RewriteReport writes a new file beside the report (in the same directory), and only when the
// whole new content is written renames it over the report in one step; on failure the new file
// is deleted and the report stays exactly as it was.  CopyRecords is the record-by-record copy the
// rewrites are made of.
#pragma once

#include <functional>
#include <string>

#include "extension/reportfiles/record_files.h"

// Reads the records of one stream, which it borrows: a file stream positioned at its start, or a
// block reader over the section block `section`.  A record's data stays valid until the next read.
class RecordCursor {
 public:
  enum class Step { kRecord, kEnd, kDamaged };

  // Over a file stream opened at offset 0 (its size is taken first).
  explicit RecordCursor(RecordStream* file);
  // Over a block reader opened on `section`, which must outlive the cursor.
  RecordCursor(RecordStream* reader, const BYTE* section);
  RecordCursor(const RecordCursor&) = delete;
  RecordCursor& operator=(const RecordCursor&) = delete;

  // The next record into tag(), length(), data(); kEnd where the bytes end, kDamaged otherwise.
  Step Next();

  WORD tag() const { return tag_; }
  WORD length() const { return length_; }
  const BYTE* data() const { return data_; }
  // The record's data as text: its bytes up to the first zero byte, or all of them when there is
  // none.
  std::string text() const;
  // A file record's data as a sized block reference (null for length 0), for a block reader on
  // a nested section.  Only for a file cursor.
  BYTE** block() { return block_.ref(); }

 private:
  bool AtEnd() const;

  RecordStream* stream_;
  const BYTE* section_ = nullptr;  // the section block of a block cursor
  bool sized_ = false;             // the size of the data is known
  DWORD size_ = 0;                 // bytes of the file or section
  DWORD offset_ = 0;               // offset of the next record
  ScopedBlock block_;              // the last file record's data
  WORD tag_ = 0;
  WORD length_ = 0;
  const BYTE* data_ = nullptr;
};

// Writes one record read from the source to the destination, changed or not, or nothing; answers
// RS_OK or the failure that ends the copy.  `index` counts the source's records from 0.
using RecordWriter =
    std::function<RsResult(size_t index, RecordCursor& record, RecordStream& destination)>;

// Copies the records of the file `source` in order through `write` into the file `destination`,
// which is opened if it exists (and is then written from its start) or else created.  Answers the
// number of records read, or -1 when a file cannot be opened, the source is damaged or a write
// fails.  An existing destination must be empty: nothing beyond the last record written is cut.
long CopyRecords(const char* source, const char* destination, const RecordWriter& write);

// Writes the record unchanged.
RsResult CopyRecord(const RecordCursor& record, RecordStream& destination);
// Writes `text` (null: the empty text) with its terminating zero byte as a record.
RsResult WriteTextRecord(RecordStream& destination, WORD tag, const char* text);

// Makes a new file beside `target`, lets `copy` fill it (from `source`, which may be `target`)
// and renames it over `target` when `copy` answers true.  A `target` that is a symbolic link is
// replaced where the link leads (a link to nothing fails).  Answers 1 when `target` now holds the
// new content; 0 with `target` as it was and the new file deleted otherwise.
int RewriteReport(const char* target, const char* source,
                  const std::function<bool(const char* source, const char* destination)>& copy);
