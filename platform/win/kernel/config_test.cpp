/*
 * Checks where the config, data and runtime directories are placed and when they are refused. Each
 * case sets environment variables, asks for the directories, which are made on the way, and
 * compares the paths and modes. The environment belongs to the whole process, so the fixture puts
 * it in order after each case. An empty path is the answer for a refused directory.
 */
#include "qv/config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "temp_home.h"

namespace {

using qv::testing::TempDir;

// Uses lstat, so a link would show its own mode and not its target's; the mask drops the file type
// and keeps the permission and special bits.
mode_t ModeOf(const std::filesystem::path& path) {
  struct stat status;
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Sets or clears the variables for one case and restores QV_HOME afterwards.
class Config : public ::testing::Test {
 protected:
  void SetUp() override { saved_home_ = getenv("QV_HOME") ? getenv("QV_HOME") : ""; }
  void TearDown() override {
    // If QV_HOME was unset it is now set but empty, which the lookup treats the same way.
    setenv("QV_HOME", saved_home_.c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) unsetenv(name);
  }
  // An empty value removes the variable.
  static void Set(const char* name, const std::string& value) {
    if (value.empty()) {
      unsetenv(name);
    } else {
      setenv(name, value.c_str(), 1);
    }
  }
  std::string saved_home_;
};

TEST_F(Config, QvHomePutsAllThreeUnderOneDirectory) {
  TempDir home;
  Set("QV_HOME", home.path().string());
  Set("XDG_CONFIG_HOME", "/should/not/be/used");
  EXPECT_EQ(qv::config::ConfigDir(), home.path() / "config");
  EXPECT_EQ(qv::config::DataDir(), home.path() / "data");
  EXPECT_EQ(qv::config::RuntimeDir(), home.path() / "runtime");
  for (const char* leaf : {"config", "data", "runtime"}) {
    EXPECT_EQ(ModeOf(home.path() / leaf), 0700u) << leaf;
  }
}

// None of the three base directories exists yet, so each is made together with its qv
// subdirectory.
TEST_F(Config, XdgDirectoriesGetAQvSubdirectory) {
  TempDir base;
  Set("QV_HOME", "");
  Set("XDG_CONFIG_HOME", (base.path() / "cfg").string());
  Set("XDG_DATA_HOME", (base.path() / "share").string());
  Set("XDG_RUNTIME_DIR", (base.path() / "run").string());
  EXPECT_EQ(qv::config::ConfigDir(), base.path() / "cfg" / "qv");
  EXPECT_EQ(qv::config::DataDir(), base.path() / "share" / "qv");
  EXPECT_EQ(qv::config::RuntimeDir(), base.path() / "run" / "qv");
  EXPECT_EQ(ModeOf(base.path() / "cfg" / "qv"), 0700u);
}

TEST_F(Config, WithoutXdgVariablesTheDefaultsUnderHome) {
  TempDir home;
  std::string saved = getenv("HOME") ? getenv("HOME") : "";
  Set("QV_HOME", "");
  // HOME is not covered by TearDown, so this case saves it and puts it back itself.
  Set("HOME", home.path().string());
  Set("XDG_CONFIG_HOME", "relative/is/ignored");
  EXPECT_EQ(qv::config::ConfigDir(), home.path() / ".config" / "qv");
  EXPECT_EQ(qv::config::DataDir(), home.path() / ".local" / "share" / "qv");
  std::filesystem::path runtime = qv::config::RuntimeDir();
  EXPECT_EQ(runtime,
            std::filesystem::path("/tmp") / ("qv-runtime-" + std::to_string(geteuid())) / "qv");
  EXPECT_EQ(ModeOf(runtime), 0700u);
  Set("HOME", saved);
}

TEST_F(Config, ADirectoryOfSomeoneElseOrAFileIsRefused) {
  TempDir base;
  Set("QV_HOME", "");
  // A link to a directory of this user's is the user's choice and is followed.
  std::filesystem::create_directories(base.path() / "real");
  std::filesystem::create_directory_symlink(base.path() / "real", base.path() / "link");
  Set("XDG_DATA_HOME", (base.path() / "link").string());
  // The owner check follows the link, but the answer keeps the path as it was given.
  EXPECT_EQ(qv::config::DataDir(), base.path() / "link" / "qv");
  // A file where the directory should be.
  std::filesystem::create_directories(base.path() / "cfg");
  std::ofstream((base.path() / "cfg" / "qv").string()) << "a file";
  Set("XDG_CONFIG_HOME", (base.path() / "cfg").string());
  // mkdir reports EEXIST for the file as it would for a directory; the check of the type
  // afterwards is what refuses it.
  EXPECT_EQ(qv::config::ConfigDir(), std::filesystem::path());
  // A directory planted by another user.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant a directory of another user";
  std::filesystem::create_directories(base.path() / "shared" / "qv");
  // Only the inner directory changes owner: the base passes the check and the qv directory in it
  // is refused.
  ASSERT_EQ(chown((base.path() / "shared" / "qv").c_str(), 65534, 65534), 0);
  Set("XDG_RUNTIME_DIR", (base.path() / "shared").string());
  EXPECT_EQ(qv::config::RuntimeDir(), std::filesystem::path());
}

}  // namespace
