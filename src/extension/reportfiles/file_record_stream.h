// FileRecordStream: a record stream over an open file of the Windows layer.
//
// Made by OpenFileStream or CreateFileStream (record_files.h), which hand over the file handle;
// the stream closes it in Close.  The position starts at 0 and moves only through reads, writes,
// skips and seeks.  A failed ReadRecord leaves the position at the start of the failed record; a
// header that is not valid leaves PeekRecordHeader after that header.  Records cannot be read in
// place from a file: ReadRecordInPlace answers RS_INVALID.
#pragma once

#include "extension/reportfiles/record_stream.h"

class FileRecordStream : public RecordStream {
 public:
  // Takes over `file`, an open handle of the Windows layer.
  explicit FileRecordStream(HFILE file) : file_(file) {}
  // Closes the file if Close has not, so that a stream destroyed early leaves no handle open.
  ~FileRecordStream() override;

  WORD IsFileStream() override;
  WORD IsBlockStream() override;
  RsResult Close() override;
  RsResult ReadRecordInPlace(WORD* tag, WORD* length, const BYTE** data) override;
  RsResult ReadRecord(WORD* tag, WORD* length, BYTE** block) override;
  RsResult WriteRecord(WORD tag, WORD length, const void* data) override;
  RsResult PeekRecordHeader(WORD* tag, WORD* length) override;
  RsResult SkipRecord() override;

  // Moves the position: origin 0 from the start, 1 from the current position, 2 from the end.
  // *position receives the new position on success.
  virtual RsResult Seek(WORD origin, LONG distance, DWORD* position);
  // Transfers up to `count` bytes; *transferred receives the count actually moved in every case.
  // A short read is RS_END_OF_DATA, a short write RS_DISK_FULL, a failed transfer
  // RS_ACCESS_DENIED.
  virtual RsResult ReadBytes(WORD count, WORD* transferred, void* buffer);
  virtual RsResult WriteBytes(WORD count, WORD* transferred, const void* buffer);

 private:
  RsResult ReadHeader(WORD* tag, WORD* length);

  HFILE file_;  // the open file, HFILE_ERROR once closed
};
