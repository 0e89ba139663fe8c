/*
 * Supplies the answers a stream kind inherits when it overrides nothing, and builds two operations
 * out of the virtual ones. WriteBlockRecord ends in WriteRecord, and FindRecord alternates
 * PeekRecordHeader and SkipRecord, so a kind that overrides those three gets both without further
 * code.
 */
#include "extension/reportfiles/record_stream.h"

WORD RecordStream::IsFileStream() { return 0; }
WORD RecordStream::IsBlockStream() { return 0; }
RsResult RecordStream::Close() { return RS_OK; }
RsResult RecordStream::ReadRecordInPlace(WORD*, WORD*, const BYTE**) { return RS_FAILED; }
RsResult RecordStream::ReadRecord(WORD*, WORD*, BYTE**) { return RS_FAILED; }
RsResult RecordStream::WriteRecord(WORD, WORD, const void*) { return RS_FAILED; }
RsResult RecordStream::PeekRecordHeader(WORD*, WORD*) { return RS_FAILED; }
RsResult RecordStream::SkipRecord() { return RS_FAILED; }
RecordStream::~RecordStream() = default;

RsResult RecordStream::WriteBlockRecord(WORD tag, WORD length, const BYTE* block) {
  // Null is refused even for length 0, where WriteRecord accepts it; an empty record has to be
  // written with WriteRecord.
  if (block == nullptr) return RS_NO_MEMORY;
  return WriteRecord(tag, length, block);
}

RsResult RecordStream::FindRecord(WORD tag) {
  for (;;) {
    WORD found = 0;
    WORD length = 0;
    // A header that cannot be read ends the search: skipping past it would take the bytes after
    // a damaged header for the next record.
    if (const RsResult peeked = PeekRecordHeader(&found, &length); peeked != RS_OK) return peeked;
    // The header stays unread, so a repeated search for the same tag stops here again until the
    // caller reads or skips the record.
    if (found == tag) return RS_OK;
    if (const RsResult skipped = SkipRecord(); skipped != RS_OK) return skipped;
  }
}

RsResult StreamReadRecord(RecordStream* stream, WORD* tag, WORD* length, BYTE** block) {
  return stream->ReadRecord(tag, length, block);
}

RsResult StreamWriteRecord(RecordStream* stream, WORD tag, WORD length, const void* data) {
  return stream->WriteRecord(tag, length, data);
}

RsResult StreamWriteBlockRecord(RecordStream* stream, WORD tag, WORD length, const BYTE* block) {
  return stream->WriteBlockRecord(tag, length, block);
}
