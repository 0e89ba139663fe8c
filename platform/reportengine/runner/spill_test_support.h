// What the sorter's and the grouper's tests share about their spill file: the files this process
// holds open in a directory, and a fixture whose temporary directory (TMPDIR) is a fresh one.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_home.h"

namespace qv::engine::testing {

// The descriptors this process holds on files in `directory`, named or not.
inline std::vector<int> OpenFilesIn(const std::filesystem::path& directory) {
  std::vector<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.rfind(directory.string() + "/", 0) == 0)
      fds.push_back(std::stoi(entry.path().filename().string()));
  }
  return fds;
}

// A test whose temporary directory is its own, so that its spill files can be looked for.
class SpillDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("TMPDIR", temporary_.path().c_str(), 1); }
  void TearDown() override { unsetenv("TMPDIR"); }
  qv::testing::TempDir temporary_;
};

}  // namespace qv::engine::testing
