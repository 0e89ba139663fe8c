// RecordStream: a sequence of tagged records read or written one record at a time.
//
// A record is a 16-bit tag (never 0), a 16-bit data length (at most kMaxRecordLength) and that many
// data bytes, little-endian, one after the other with nothing in between.  A report file is such a
// sequence, and so is each nested section inside it.  FileRecordStream works on an open file,
// BlockRecordStream on a sized block; the code above sees only this interface and knows nothing
// of what the tags mean.
//
// Streams are heap objects made by the factories of record_files.h and owned by the caller until
// CloseStream.  Every operation answers an RsResult; out-arguments are described per operation.
// The operations a stream kind does not offer answer RS_FAILED here.
#pragma once

#include <windows.h>

#include "qv/record_stream_result.h"

class RecordStream {
 public:
  RecordStream() = default;
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;

  // 1 for a stream over a file, else 0.
  virtual WORD IsFileStream();
  // 1 for a stream over a sized block, else 0.
  virtual WORD IsBlockStream();
  // Ends the stream's use of its file or block.
  virtual RsResult Close();
  // Reads the next record without copying: *data points into the stream's own memory and stays
  // valid until the stream's memory changes.  Only block streams offer it.
  virtual RsResult ReadRecordInPlace(WORD* tag, WORD* length, const BYTE** data);
  // Reads the next record; a record with data puts a new sized block with a copy of it into
  // *block (which the caller frees), a record of length 0 leaves *block untouched.  A failed read
  // consumes nothing.
  virtual RsResult ReadRecord(WORD* tag, WORD* length, BYTE** block);
  // Appends one record; `data` may be null when `length` is 0.  A tag of 0 or a length above
  // kMaxRecordLength is refused with RS_BAD_RECORD, since it could never be read back.
  virtual RsResult WriteRecord(WORD tag, WORD length, const void* data);
  // WriteRecord with the bytes of a sized block; RS_NO_MEMORY when `block` is null.
  virtual RsResult WriteBlockRecord(WORD tag, WORD length, const BYTE* block);
  // Moves forward to the next record with `tag`, leaving the stream at its header.  Starts at the
  // current position and never wraps; without such a record answers the failure that ended the
  // search (RS_END_OF_DATA at the end of a well-formed stream).
  virtual RsResult FindRecord(WORD tag);
  // The tag and length of the next record, without consuming it.
  virtual RsResult PeekRecordHeader(WORD* tag, WORD* length);
  // Passes over the next record.
  virtual RsResult SkipRecord();

  virtual ~RecordStream();
};

// Forwarders for callers that hold a stream pointer and prefer a function call.
RsResult StreamReadRecord(RecordStream* stream, WORD* tag, WORD* length, BYTE** block);
RsResult StreamWriteRecord(RecordStream* stream, WORD tag, WORD length, const void* data);
RsResult StreamWriteBlockRecord(RecordStream* stream, WORD tag, WORD length, const BYTE* block);

// True when a header with this tag and length can stand in a record sequence.
inline bool IsValidRecordHeader(WORD tag, WORD length) {
  return tag != 0 && length <= kMaxRecordLength;
}
