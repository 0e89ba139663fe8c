// The result codes of the report-file layer.
//
// Every record-stream operation and file function answers one of these: 0 for success, otherwise
// the code that says what failed.  Callers compare with the names; RS_END_OF_DATA is also the
// ordinary end of a record sequence, so reading loops stop on it without treating it as damage.
#pragma once

#include <windows.h>

enum [[nodiscard]] RsResult : WORD{
    RS_OK = 0,                // success
    RS_FAILED = 257,          // unspecified failure, any other system error, or an operation the
                              // stream kind does not offer at all
    RS_EXISTS = 259,          // the file already exists (creation refused, file left as it was)
    RS_NOT_FOUND = 260,       // file, path or drive not found; opening an existing file failed
    RS_ACCESS_DENIED = 261,   // access denied, sharing or lock violation, medium not writable or
                              // not ready, or a byte transfer that failed outright
    RS_TOO_MANY_FILES = 262,  // the process has too many open files
    RS_INVALID = 263,         // invalid handle, or an operation this stream kind cannot do
    RS_END_OF_DATA = 264,     // fewer bytes than asked could be read; the end of the records
    RS_SEEK_ERROR = 265,      // the file position could not be moved
    RS_DISK_FULL = 266,       // fewer bytes than asked could be written
    RS_NO_MEMORY = 267,       // a block or object could not be allocated
    RS_BAD_RECORD = 268,      // a record header with tag 0 or a length above 65520, or a record
                              // running past the end of its data
    RS_NO_MORE_FILES = 269,   // no more files
};

// The largest data length of one record.
inline constexpr WORD kMaxRecordLength = 0xFFF0;
// Bytes of a record header: 16-bit tag, then 16-bit data length, little-endian.
inline constexpr WORD kRecordHeaderSize = 4;
