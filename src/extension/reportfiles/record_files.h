// Making and ending record streams, and the small file operations of the report-file layer.
//
// Every function answers an RsResult.  A stream made here is a heap object that the caller owns
// until it hands it to CloseStream; on failure *stream is left as the caller set it.  Open modes
// are OpenFile styles: an access (OF_READ, OF_WRITE, OF_READWRITE) or'ed with a sharing mode
// (OF_SHARE_DENY_WRITE, OF_SHARE_DENY_READ, OF_SHARE_DENY_NONE; anything else is exclusive).
// Report-file code opens its sources with OF_READ | OF_SHARE_DENY_WRITE and its destinations
// with OF_READWRITE | OF_SHARE_DENY_WRITE.
#pragma once

#include <memory>

#include "extension/reportfiles/block_record_stream.h"
#include "extension/reportfiles/file_record_stream.h"
#include "extension/reportfiles/sized_block.h"

// Opens an existing file, positioned at its start.  A file that cannot be opened is RS_NOT_FOUND.
RsResult OpenFileStream(LPCSTR name, UINT access, UINT sharing, RecordStream** stream);

// Creates a new, empty file.  An existing file of that name is left as it was and the call fails
// with RS_EXISTS; other failures are the mapped system error.
RsResult CreateFileStream(LPCSTR name, UINT access, UINT sharing, RecordStream** stream);

// A writer over a new zero-filled block of 256 bytes put into *ref.  When the stream object cannot
// be made the block is freed again (*ref is null) and the call fails with RS_NO_MEMORY.
RsResult CreateBlockWriter(BYTE** ref, RecordStream** stream);

// A reader over the caller's block in *ref (null: a section with no records).
RsResult OpenBlockReader(BYTE** ref, RecordStream** stream);

// Closes the stream, destroys it (a block writer then cuts its block to size) and answers the
// result of the close.  A null stream is RS_OK.
RsResult CloseStream(RecordStream* stream);

// A fresh, empty file in the system's temporary directory; *name receives its path as a new heap
// text owned by the caller.  RS_FAILED (and no name) when the system gives no directory or name,
// RS_NO_MEMORY when the copy cannot be made.
RsResult MakeTempFileName(std::unique_ptr<char[]>* name);

// Deletes a file: RS_OK or the mapped system error.
RsResult DeleteNamedFile(LPCSTR name);

// Renames a file; an existing target is not replaced (the mapped system error).
RsResult RenameFile(LPCSTR old_name, LPCSTR new_name);

// Ends a stream at the end of a scope, for callers to whom the result of the close does not
// matter; a caller that needs it calls CloseStream(owned.release()).
struct StreamCloser {
  void operator()(RecordStream* stream) const { (void)CloseStream(stream); }
};
using OwnedStream = std::unique_ptr<RecordStream, StreamCloser>;
