/*
 * File helpers for the mail readers that report failure by their result, 0 or false, and not by an
 * exception.
 */
#include "message_source.h"

#include <chrono>
#include <fstream>

namespace qv::qvstore::import {

int64_t FileTimeOf(const std::filesystem::path& path) {
  std::error_code failed;
  const auto written = std::filesystem::last_write_time(path, failed);
  if (failed) return 0;
  const auto since = std::chrono::file_clock::to_sys(written).time_since_epoch();
  // FILETIME counts 100 ns from 1601-01-01, 11644473600 s before the POSIX epoch.
  return 116444736000000000 +
         std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
}

bool ReadWholeFile(const std::filesystem::path& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  in.seekg(0);
  bytes->resize(static_cast<size_t>(size));
  in.read(bytes->data(), size);
  // A file that shrank after its size was taken gives fewer bytes and counts as unreadable; *bytes
  // then still has the full size, so callers must not use it.
  return in.gcount() == size;
}

}  // namespace qv::qvstore::import
