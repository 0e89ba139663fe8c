/*
 * Moves records between memory and an open file, each as a 4-byte header (tag, then length, low
 * byte first) followed by its data. The object holds only the handle: the position is the system's
 * own file pointer, so code that must go back saves it with Seek and restores it. Record calls
 * transfer through ReadBytes and WriteBytes, which turn short and failed transfers into result
 * codes. Skipping is built on peeking.
 */
#include "extension/reportfiles/file_record_stream.h"

#include "extension/reportfiles/map_system_error.h"
#include "extension/reportfiles/sized_block.h"

namespace {

WORD LoadWord(const BYTE* bytes) { return static_cast<WORD>(bytes[0] | (bytes[1] << 8)); }

void StoreWord(BYTE* bytes, WORD value) {
  bytes[0] = static_cast<BYTE>(value & 0xFF);
  bytes[1] = static_cast<BYTE>(value >> 8);
}

}  // namespace

FileRecordStream::~FileRecordStream() { (void)Close(); }

WORD FileRecordStream::IsFileStream() { return 1; }
WORD FileRecordStream::IsBlockStream() { return 0; }

RsResult FileRecordStream::Close() {
  // CloseStream closes and then deletes, so the destructor comes here a second time and must find
  // nothing to do.
  if (file_ == HFILE_ERROR) return RS_OK;
  const HFILE closed = _lclose(file_);
  // Cleared even when _lclose failed, so that the handle is not closed twice.
  file_ = HFILE_ERROR;
  return closed == HFILE_ERROR ? MapSystemError(GetLastError()) : RS_OK;
}

RsResult FileRecordStream::ReadRecordInPlace(WORD*, WORD*, const BYTE**) { return RS_INVALID; }

RsResult FileRecordStream::Seek(WORD origin, LONG distance, DWORD* position) {
  const DWORD moved = SetFilePointer(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(file_)),
                                     distance, nullptr, origin);
  if (moved == INVALID_SET_FILE_POINTER) return MapSystemError(GetLastError());
  *position = moved;
  return RS_OK;
}

RsResult FileRecordStream::ReadBytes(WORD count, WORD* transferred, void* buffer) {
  const UINT done = _lread(file_, buffer, count);
  // The failure value is 0xFFFFFFFF as a UINT, above any WORD count. It must be tested before the
  // comparison below, which would take it for a full transfer.
  if (done == static_cast<UINT>(HFILE_ERROR)) {
    *transferred = 0;
    return RS_ACCESS_DENIED;
  }
  *transferred = static_cast<WORD>(done);
  return done < count ? RS_END_OF_DATA : RS_OK;
}

RsResult FileRecordStream::WriteBytes(WORD count, WORD* transferred, const void* buffer) {
  const UINT done = _lwrite(file_, static_cast<LPCSTR>(buffer), count);
  if (done == static_cast<UINT>(HFILE_ERROR)) {
    *transferred = 0;
    return RS_ACCESS_DENIED;
  }
  *transferred = static_cast<WORD>(done);
  return done < count ? RS_DISK_FULL : RS_OK;
}

// Reads the 4 header bytes at the position into *tag and *length (which mean nothing on failure).
RsResult FileRecordStream::ReadHeader(WORD* tag, WORD* length) {
  // Zeroed so that both words have defined values even after a short read.
  BYTE header[kRecordHeaderSize] = {};
  WORD transferred = 0;
  const RsResult read = ReadBytes(kRecordHeaderSize, &transferred, header);
  *tag = LoadWord(header);
  *length = LoadWord(header + 2);
  return read;
}

RsResult FileRecordStream::PeekRecordHeader(WORD* tag, WORD* length) {
  DWORD start = 0;
  if (const RsResult where = Seek(FILE_CURRENT, 0, &start); where != RS_OK) return where;
  // When fewer than 4 bytes are left, the position stays after those that were read.
  if (const RsResult read = ReadHeader(tag, length); read != RS_OK) return read;
  if (!IsValidRecordHeader(*tag, *length)) return RS_BAD_RECORD;
  DWORD back = 0;
  return Seek(FILE_BEGIN, static_cast<LONG>(start), &back);
}

RsResult FileRecordStream::SkipRecord() {
  WORD tag = 0;
  WORD length = 0;
  if (const RsResult peeked = PeekRecordHeader(&tag, &length); peeked != RS_OK) return peeked;
  DWORD position = 0;
  // Peeking has returned to the header, so the distance covers header and data: 6 for a length of
  // 2. Windows allows a position past the end, so missing data is not noticed here.
  return Seek(FILE_CURRENT, LONG{length} + kRecordHeaderSize, &position);
}

RsResult FileRecordStream::ReadRecord(WORD* tag, WORD* length, BYTE** block) {
  DWORD start = 0;
  if (const RsResult where = Seek(FILE_CURRENT, 0, &start); where != RS_OK) return where;

  RsResult result = ReadHeader(tag, length);
  if (result == RS_OK) {
    if (!IsValidRecordHeader(*tag, *length)) {
      result = RS_BAD_RECORD;
    } else if (*length != 0) {
      // The data goes into a fresh block that is handed over only when it is complete.
      BYTE* data = nullptr;
      if (!AllocBlock(&data, *length)) {
        result = RS_NO_MEMORY;
      } else {
        WORD transferred = 0;
        result = ReadBytes(*length, &transferred, data);
        // Once a whole header has been read, missing data means a damaged record. RS_END_OF_DATA
        // is left for a file that ends before or within a header.
        if (result == RS_END_OF_DATA) result = RS_BAD_RECORD;
        if (result == RS_OK) {
          *block = data;
        } else {
          FreeBlock(&data);
        }
      }
    }
  }
  // Every failure after the start was noted goes back to it. The seek's own result is dropped so
  // that the caller gets the first error.
  if (result != RS_OK) {
    DWORD back = 0;
    (void)Seek(FILE_BEGIN, static_cast<LONG>(start), &back);
  }
  return result;
}

RsResult FileRecordStream::WriteRecord(WORD tag, WORD length, const void* data) {
  if (!IsValidRecordHeader(tag, length)) return RS_BAD_RECORD;
  BYTE header[kRecordHeaderSize];
  StoreWord(header, tag);
  StoreWord(header + 2, length);
  WORD transferred = 0;
  if (const RsResult wrote = WriteBytes(kRecordHeaderSize, &transferred, header); wrote != RS_OK) {
    return wrote;
  }
  // A record without data is its header alone, and `data` is not touched, so it may be null.
  if (length == 0) return RS_OK;
  return WriteBytes(length, &transferred, data);
}
