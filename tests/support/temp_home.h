// Temporary directories for tests, and the per-program QV_HOME that keeps every test away from the
// user's configuration.
//
// Each test program starts with QV_HOME set to a fresh directory (see temp_home.cpp), which is
// removed when the program ends; ctest runs every case as its own process, so cases never share
// a home.  TempDir gives a test an extra directory of its own.
#pragma once

#include <filesystem>
#include <string>

namespace qv::testing {

// A directory created empty under the system's temporary directory and removed with all its
// contents when the object goes.  Not copyable.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / name as a string, for APIs that take text.
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// The QV_HOME this test program runs under.
const std::filesystem::path& TestHome();

// The build tree (QV_BUILD_DIR, set by ctest) and source tree (QV_SOURCE_DIR).
std::filesystem::path BuildDir();
std::filesystem::path SourceDir();

}  // namespace qv::testing
