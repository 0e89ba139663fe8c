/*
 * Makes streams over files and blocks, ends them, and wraps a few Windows file calls so that they
 * answer result codes. Opening and creating a file both end in AdoptFile, which takes charge of
 * the handle; the block functions build their stream directly over the caller's variable. Stream
 * objects come from a non-throwing new, so lack of memory becomes RS_NO_MEMORY, and whatever was
 * acquired before is released.
 */
#include "extension/reportfiles/record_files.h"

#include <cstring>
#include <new>

#include "extension/reportfiles/map_system_error.h"

namespace {

// The masks keep other OpenFile styles, such as OF_CREATE or OF_DELETE, from reaching OpenFile
// through the caller's arguments.
constexpr UINT kAccessMask = 0x000F;
constexpr UINT kSharingMask = 0x0070;

DWORD CreateAccess(UINT access) {
  switch (access & kAccessMask) {
    case OF_WRITE:
      return GENERIC_WRITE;
    case OF_READWRITE:
      return GENERIC_READ | GENERIC_WRITE;
    default:
      return GENERIC_READ;
  }
}

// The two sets of flags are opposites: OF_SHARE_DENY_WRITE names what others may not do,
// FILE_SHARE_READ what they still may.
DWORD CreateSharing(UINT sharing) {
  switch (sharing & kSharingMask) {
    case OF_SHARE_DENY_WRITE:
      return FILE_SHARE_READ;
    case OF_SHARE_DENY_READ:
      return FILE_SHARE_WRITE;
    case OF_SHARE_DENY_NONE:
      return FILE_SHARE_READ | FILE_SHARE_WRITE;
    default:
      return 0;
  }
}

// Wraps an open handle in a stream; without memory for the object the handle is closed.
RsResult AdoptFile(HFILE file, RecordStream** stream) {
  auto* made = new (std::nothrow) FileRecordStream(file);
  if (made == nullptr) {
    (void)_lclose(file);
    return RS_NO_MEMORY;
  }
  *stream = made;
  return RS_OK;
}

}  // namespace

RsResult OpenFileStream(LPCSTR name, UINT access, UINT sharing, RecordStream** stream) {
  OFSTRUCT reopen = {};
  const HFILE file = OpenFile(name, &reopen, (access & kAccessMask) | (sharing & kSharingMask));
  if (file == HFILE_ERROR) return RS_NOT_FOUND;
  return AdoptFile(file, stream);
}

RsResult CreateFileStream(LPCSTR name, UINT access, UINT sharing, RecordStream** stream) {
  // CREATE_NEW never touches an existing file, so a refused creation leaves it as it was.
  const HANDLE handle = CreateFileA(name, CreateAccess(access), CreateSharing(sharing), nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // CREATE_NEW reports an existing file as ERROR_FILE_EXISTS, which MapSystemError would turn
    // into RS_FAILED.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return RS_EXISTS;
    return MapSystemError(error);
  }
  // HFILE is a 32-bit int. Windows handles have only 32 significant bits, so Seek can widen the
  // value back to a HANDLE.
  return AdoptFile(static_cast<HFILE>(reinterpret_cast<INT_PTR>(handle)), stream);
}

RsResult CreateBlockWriter(BYTE** ref, RecordStream** stream) {
  // The block must exist before the stream is made, because the constructor copies its address out
  // of *ref.
  if (!AllocBlock(ref, 256)) return RS_NO_MEMORY;
  auto* made = new (std::nothrow) BlockRecordStream(ref, true);
  if (made == nullptr) {
    FreeBlock(ref);
    return RS_NO_MEMORY;
  }
  *stream = made;
  return RS_OK;
}

RsResult OpenBlockReader(BYTE** ref, RecordStream** stream) {
  auto* made = new (std::nothrow) BlockRecordStream(ref, false);
  if (made == nullptr) return RS_NO_MEMORY;
  *stream = made;
  return RS_OK;
}

RsResult CloseStream(RecordStream* stream) {
  if (stream == nullptr) return RS_OK;
  // The result is taken before the delete, since the destructors close again and discard what that
  // answers.
  const RsResult closed = stream->Close();
  delete stream;
  return closed;
}

RsResult MakeTempFileName(std::unique_ptr<char[]>* name) {
  char directory[MAX_PATH];
  const DWORD length = GetTempPathA(sizeof directory, directory);
  // For a buffer that is too small GetTempPathA answers the size it needs, so a large value is a
  // failure too.
  if (length == 0 || length >= sizeof directory) return RS_FAILED;
  char path[MAX_PATH];
  // With 0 as the number the system picks an unused name and creates the file, which is why the
  // failure path below has to delete it.
  if (GetTempFileNameA(directory, "Temp", 0, path) == 0) return RS_FAILED;
  const size_t size = std::strlen(path) + 1;
  std::unique_ptr<char[]> copy(new (std::nothrow) char[size]);
  if (!copy) {
    // The system has already made the file; it must not stay behind without a name to free it.
    (void)DeleteFileA(path);
    return RS_NO_MEMORY;
  }
  std::memcpy(copy.get(), path, size);
  *name = std::move(copy);
  return RS_OK;
}

RsResult DeleteNamedFile(LPCSTR name) {
  return DeleteFileA(name) ? RS_OK : MapSystemError(GetLastError());
}

RsResult RenameFile(LPCSTR old_name, LPCSTR new_name) {
  return MoveFileA(old_name, new_name) ? RS_OK : MapSystemError(GetLastError());
}
