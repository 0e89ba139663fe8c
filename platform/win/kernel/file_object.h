// Private to the kernel side: the object behind a file handle, and the sharing check between
// handles.
#pragma once

#include <string>

#include "handle_table.h"
#include "win/kernel.h"

namespace qv::win {

// An open file: owns its descriptor (closed with the object, which also releases its sharing
// locks).  Created by CreateFileA and OpenFile, freed when its handle is closed.
class FileObject : public KernelObject {
 public:
  // lock_fd: a second descriptor of the file that holds the sharing locks when fd cannot (fd is
  // write-only), else -1; owned like fd.
  FileObject(int fd, int lock_fd, DWORD access)
      : KernelObject(Kind::kFile), fd_(fd), lock_fd_(lock_fd), access_(access) {}
  ~FileObject() override;

  int fd() const { return fd_; }
  bool can_read() const { return (access_ & GENERIC_READ) != 0; }
  bool can_write() const { return (access_ & GENERIC_WRITE) != 0; }
  // Deletes the file when the object goes (FILE_FLAG_DELETE_ON_CLOSE).
  void DeleteOnClose(std::string path) { delete_on_close_ = std::move(path); }

 private:
  const int fd_;
  const int lock_fd_;
  const DWORD access_;  // GENERIC_READ | GENERIC_WRITE | DELETE, as granted
  std::string delete_on_close_;
};

// The file object behind a handle, or null.
inline std::shared_ptr<FileObject> LookUpFile(HANDLE handle) {
  return LookUpHandleOf<FileObject>(handle, KernelObject::Kind::kFile);
}

}  // namespace qv::win
