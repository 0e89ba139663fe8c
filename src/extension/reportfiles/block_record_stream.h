// BlockRecordStream: a record stream over a sized block (a nested section of a report file).
//
// Made by CreateBlockWriter or OpenBlockReader (record_files.h) over the caller's block-reference
// variable, whose address it keeps, so that when a writer grows the block the owner sees the new
// address.  The block outlives the stream: CloseStream ends the stream, the owner then frees the
// block with FreeBlock.  A writer grows its block as records arrive, leaving 256 bytes of slack
// beyond each record that did not fit, and when it is destroyed cuts the block to exactly the
// bytes written, so the whole block is then the finished record sequence.  A reader's destructor
// leaves the block as it is.  A reader and a writer must not work on one block at once.  After
// Close the stream has no data and must not be used.
#pragma once

#include "extension/reportfiles/record_stream.h"

class BlockRecordStream : public RecordStream {
 public:
  // `ref` must outlive the stream; `writer` selects the cut to size at destruction.
  BlockRecordStream(BYTE** ref, bool writer) : ref_(ref), data_(*ref), writeMode_(writer ? 1 : 0) {}

  WORD IsFileStream() override;
  WORD IsBlockStream() override;
  RsResult Close() override;
  RsResult ReadRecordInPlace(WORD* tag, WORD* length, const BYTE** data) override;
  RsResult ReadRecord(WORD* tag, WORD* length, BYTE** block) override;
  RsResult WriteRecord(WORD tag, WORD length, const void* data) override;
  RsResult PeekRecordHeader(WORD* tag, WORD* length) override;
  RsResult SkipRecord() override;

  ~BlockRecordStream() override;

 private:
  RsResult MakeRoom(WORD length);

  BYTE** ref_;         // the owner's block-reference variable
  BYTE* data_;         // the block's first byte; null when closed or when there is no block
  WORD position_ = 0;  // offset of the next record from the block's start
  WORD writeMode_;     // 1 for a writer, 0 for a reader
};
