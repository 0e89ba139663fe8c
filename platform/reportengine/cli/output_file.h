// The file a run writes its report to (--output), replaced only by a whole report.
//
// For a regular file, or a name that does not exist yet, the report is written to a new file
// created exclusively beside it (same directory, so that the rename stays on one file system);
// Commit makes it the file in one step, and a run that ends without Commit (a failure, an
// interruption) leaves the old file exactly as it was and removes the new one.  A name that
// leads through a symbolic link replaces the file it points to, keeping the link.  A device, a
// pipe or another special file is written directly (there is nothing to keep).  A directory, and
// a file the user may not write, are refused.
//
// At most one OutputFile is open at a time in a process: its temporary name is kept where
// RemoveTemporaryOnSignal, called from a signal handler, can unlink it.  Created by Open, owned
// by the caller; not copyable.
#pragma once

#include <ext/stdio_filebuf.h>
#include <memory>
#include <ostream>
#include <string>

namespace qv::cli {

class OutputFile {
 public:
  // The output file for `path`; null on failure, with *error saying why in one line.
  static std::unique_ptr<OutputFile> Open(const std::string& path, std::string* error);
  // Removes the temporary file unless Commit succeeded.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::ostream& stream() { return stream_; }
  // Writes out what is buffered, makes it durable and puts the new file in place of the old.
  // False (with *error) when any of it failed; the old file is then as it was.
  [[nodiscard]] bool Commit(std::string* error);

 private:
  OutputFile(int fd, std::string path, std::string temporary);

  __gnu_cxx::stdio_filebuf<char> buffer_;
  std::ostream stream_;
  std::string path_;       // the file that is replaced
  std::string temporary_;  // the new file beside it; empty when the output is written directly
  bool committed_ = false;
};

// Unlinks the open OutputFile's temporary file, if any.  Async-signal-safe.
void RemoveTemporaryOnSignal() noexcept;

// True when both names lead to the same existing file (the same device and inode, whatever the
// spelling: another path, a symbolic or a hard link).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace qv::cli
