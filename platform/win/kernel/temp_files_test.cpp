/*
 * Checks which temporary and Windows directories are answered, and which names and files
 * GetTempFileNameA produces. The file tests work in TempDir directories and inspect the results
 * through the file system, not just through the answered number. The directory tests steer the
 * calls through TMPDIR and QV_WINDOWS_DIR. These belong to the whole process, so the tests unset
 * them when they finish.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "temp_home.h"
#include "win/kernel.h"

namespace {

using qv::testing::TempDir;

TEST(GetTempPathA, IsThePosixTemporaryDirectoryWithATrailingSlash) {
  struct Case {
    const char* tmpdir;  // null: unset
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, "/tmp/"},
      {"/var/tmp", "/var/tmp/"},
      {"/var/tmp/", "/var/tmp/"},
      {"relative", "/tmp/"},  // not an absolute path: ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpdir ? c.tmpdir : "(unset)");
    if (c.tmpdir) {
      setenv("TMPDIR", c.tmpdir, 1);
    } else {
      unsetenv("TMPDIR");
    }
    char buffer[MAX_PATH];
    DWORD length = GetTempPathA(sizeof buffer, buffer);
    // On success the length leaves out the NUL; the short-buffer answer further down includes it.
    EXPECT_EQ(length, std::strlen(c.expected));
    EXPECT_STREQ(buffer, c.expected);
  }
  // Also sets up the next check, which counts on the "/tmp/" default.
  unsetenv("TMPDIR");
  char small[3] = "ab";
  // The 5 characters and the NUL need 6 bytes and the buffer has 3, so the call answers the size
  // needed and leaves the buffer alone.
  EXPECT_EQ(GetTempPathA(sizeof small, small), 6u);  // "/tmp/" and its NUL
  EXPECT_STREQ(small, "ab");
}

TEST(GetTempFileNameA, CreatesPrefixAndFourHexDigitsDotTmp) {
  TempDir dir;
  struct Case {
    const char* prefix;
    const char* kept;
  };
  // At most three bytes of the prefix are kept, and an empty prefix leaves just the digits.
  const Case cases[] = {{"memo", "mem"}, {"Temp", "Tem"}, {"ab", "ab"}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    char name[MAX_PATH];
    UINT number = GetTempFileNameA(dir.path().c_str(), c.prefix, 0, name);
    ASSERT_NE(number, 0u);
    char expected[MAX_PATH];
    // The expected name is built from the answered number, which ties the return value to the
    // file's name.
    std::snprintf(expected, sizeof expected, "%s/%s%04X.TMP", dir.path().c_str(), c.kept, number);
    EXPECT_STREQ(name, expected);
    struct stat status;
    // lstat looks at the entry itself, so a symbolic link would not pass for a regular file.
    ASSERT_EQ(lstat(name, &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_size, 0);
  }
  // A directory given with its trailing slash gets no second one.
  char name[MAX_PATH];
  std::string with_slash = dir.path().string() + "/";
  ASSERT_NE(GetTempFileNameA(with_slash.c_str(), "x", 0, name), 0u);
  EXPECT_EQ(std::string(name).find("//"), std::string::npos);
}

TEST(GetTempFileNameA, AGivenNumberOnlyFormsTheName) {
  TempDir dir;
  char name[MAX_PATH];
  // The name uses the low 16 bits, 0x1ABCD & 0xFFFF = 0xABCD, while the answer is the number as
  // given.
  EXPECT_EQ(GetTempFileNameA(dir.path().c_str(), "Temp", 0x1ABCD, name), 0x1ABCDu);
  EXPECT_EQ(std::string(name), dir.path().string() + "/TemABCD.TMP");
  // A number other than 0 creates no file, so the caller has to do that.
  EXPECT_FALSE(std::filesystem::exists(name));
}

TEST(GetTempFileNameA, NamesAreDistinct) {
  TempDir dir;
  std::set<std::string> names;
  // The files stay in place between calls, so a number that comes up again is found taken and the
  // next one is tried.
  for (int i = 0; i < 500; ++i) {
    char name[MAX_PATH];
    ASSERT_NE(GetTempFileNameA(dir.path().c_str(), "memo", 0, name), 0u);
    EXPECT_TRUE(names.insert(name).second) << name;
  }
  size_t files = 0;
  for (auto& entry : std::filesystem::directory_iterator(dir.path()))
    files += entry.is_regular_file();
  // Counting the files shows that 500 were really created, not just 500 names answered.
  EXPECT_EQ(files, 500u);
}

TEST(GetTempFileNameA, ModeIs0600EvenUnderUmaskZero) {
  TempDir dir;
  // The umask belongs to the whole process. It is put back before the assertion, which would leave
  // the test early on failure.
  mode_t saved = umask(0);
  char name[MAX_PATH];
  UINT number = GetTempFileNameA(dir.path().c_str(), "Temp", 0, name);
  umask(saved);
  ASSERT_NE(number, 0u);
  struct stat status;
  ASSERT_EQ(stat(name, &status), 0);
  // The mask drops the file type bits and keeps the permission bits with setuid, setgid and
  // sticky.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// Every name but one is taken by a planted symbolic link, half of them pointing at a file the
// attacker wants written, half pointing nowhere: the one free name is created, no link is followed.
TEST(GetTempFileNameA, NeverFollowsAPlantedSymbolicLink) {
  TempDir dir;
  TempDir elsewhere;
  std::string victim = elsewhere.file("victim");
  std::ofstream(victim) << "precious";
  const unsigned free_number = 0x7E57;
  // Starts at 1 because 0 asks for a free number and is never used in a name.
  for (unsigned number = 1; number <= 0xFFFF; ++number) {
    if (number == free_number) continue;
    char name[MAX_PATH];
    std::snprintf(name, sizeof name, "%s/Tem%04X.TMP", dir.path().c_str(), number);
    // Odd numbers point at the existing file and even ones at names that do not exist, so both
    // overwriting and creating through a link would be noticed.
    std::string target = number % 2 ? victim : elsewhere.file("nowhere" + std::to_string(number));
    ASSERT_EQ(symlink(target.c_str(), name), 0);
  }
  char name[MAX_PATH];
  // The search starts at a random number and wraps around after 0xFFFF, so it reaches the free one
  // from any start.
  EXPECT_EQ(GetTempFileNameA(dir.path().c_str(), "Temp", 0, name), free_number);
  struct stat status;
  ASSERT_EQ(lstat(name, &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  std::ifstream in(victim);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "precious");
  size_t created_elsewhere = 0;
  // Creating a file through one of the dangling links would leave a new entry here.
  for (auto& entry : std::filesystem::directory_iterator(elsewhere.path())) {
    created_elsewhere += entry.path().filename() != "victim";
  }
  EXPECT_EQ(created_elsewhere, 0u);
  // With that name gone too, every name is taken.
  EXPECT_EQ(GetTempFileNameA(dir.path().c_str(), "Temp", 0, name), 0u);
  // The call above tried the numbers 1 to 0xFFFF once and then gave up.
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
}

TEST(GetTempFileNameA, FailsInAMissingDirectoryAndForLongNames) {
  TempDir dir;
  char name[MAX_PATH];
  EXPECT_EQ(GetTempFileNameA(dir.file("missing").c_str(), "Temp", 0, name), 0u);
  // open reports ENOENT for the missing directory, which GetTempFileNameA turns into this code.
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  std::string deep = dir.path().string() + "/" + std::string(MAX_PATH, 'd');
  EXPECT_EQ(GetTempFileNameA(deep.c_str(), "Temp", 0, name), 0u);
  // This directory does not exist either, but the length is checked before the file is opened, so
  // the name's length decides the error.
  EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
}

TEST(GetWindowsDirectoryA, IsTheSettingOrADirectoryUnderTheDataDirectory) {
  char buffer[MAX_PATH];
  // Without the setting, the call falls back to the data directory and creates "windows" there if
  // needed.
  unsetenv("QV_WINDOWS_DIR");
  UINT length = GetWindowsDirectoryA(buffer, sizeof buffer);
  std::string expected = (qv::testing::TestHome() / "data" / "windows").string();
  EXPECT_EQ(length, expected.size());
  EXPECT_EQ(buffer, expected);
  EXPECT_TRUE(std::filesystem::is_directory(expected));

  setenv("QV_WINDOWS_DIR", "/opt/reports/windows/", 1);
  length = GetWindowsDirectoryA(buffer, sizeof buffer);
  // The trailing slash of the setting is dropped, which leaves 20 characters.
  EXPECT_STREQ(buffer, "/opt/reports/windows");
  EXPECT_EQ(length, 20u);
  char small[5] = "four";
  // The size needed is the 20 characters and the NUL.
  EXPECT_EQ(GetWindowsDirectoryA(small, sizeof small), 21u);
  EXPECT_STREQ(small, "four");
  unsetenv("QV_WINDOWS_DIR");
}

}  // namespace
