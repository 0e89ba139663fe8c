/*
 * Checks that the file functions fail on demand, with the chosen error, at the chosen call. Rules
 * are set by function or through QV_FILE_FAULTS, and each call of a hook point is counted against
 * the rules that match it. Rules and counts are shared by the whole process, so they are reset
 * around every test, and the order of calls within a test decides which one fails. Setup and
 * checks that must not be counted go through the C and C++ libraries instead of the hooked
 * functions.
 */
#include "win/file_faults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "temp_home.h"
#include "win/kernel.h"

namespace {

using qv::testing::TempDir;

// Uses lstat and not a hooked function, so that looking at a file does not move the counts.
bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

class FileFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QvFileFaultReset();
    path_ = dir_.file("f.dat");
    std::ofstream(path_, std::ios::binary) << "0123456789";
  }
  void TearDown() override {
    QvFileFaultReset();
    // The reset leaves rules read from the variable in place; with the variable gone, the next
    // hooked call drops them.
    unsetenv("QV_FILE_FAULTS");
  }

  HANDLE Open() {
    return CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  TempDir dir_;
  std::string path_;
};

// One call of each hook point on an open handle of f.dat; answers whether the call succeeded.
struct PointCase {
  const char* function;
  std::function<bool(HANDLE, const std::string&)> call;
};

// Each entry must be repeatable, as it runs three times on one handle. The file is 10 bytes long:
// two good reads of 4 stay within it, and two good writes of 2 from the start leave its length
// unchanged, which the GetFileSize entry relies on.
const PointCase kPointCases[] = {
    {"ReadFile",
     [](HANDLE file, const std::string&) {
       char buffer[4];
       // Starts at a value no call should give, so that a count left unwritten does not pass for
       // success.
       DWORD done = 99;
       const bool ok = ReadFile(file, buffer, 4, &done, nullptr);
       return ok && done == 4;
     }},
    {"WriteFile",
     [](HANDLE file, const std::string&) {
       DWORD done = 99;
       const bool ok = WriteFile(file, "ab", 2, &done, nullptr);
       return ok && done == 2;
     }},
    {"WriteFile",  // _lwrite is made of WriteFile
     [](HANDLE file, const std::string&) {
       return _lwrite(static_cast<HFILE>(reinterpret_cast<INT_PTR>(file)), "ab", 2) == 2;
     }},
    {"ReadFile",  // and _lread of ReadFile
     [](HANDLE file, const std::string&) {
       char buffer[4];
       return _lread(static_cast<HFILE>(reinterpret_cast<INT_PTR>(file)), buffer, 4) == 4;
     }},
    {"SetFilePointer",
     [](HANDLE file, const std::string&) {
       return SetFilePointer(file, 3, nullptr, FILE_BEGIN) == 3;
     }},
    {"GetFileSize",
     [](HANDLE file, const std::string&) { return GetFileSize(file, nullptr) == 10; }},
    {"CreateFileA",
     [](HANDLE, const std::string& path) {
       HANDLE other = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
       // Returns before CloseHandle, which could replace the last error that the test checks.
       if (other == INVALID_HANDLE_VALUE) return false;
       CloseHandle(other);
       return true;
     }},
    {"MoveFileA",
     [](HANDLE, const std::string& path) {
       const std::string from = path + ".from", to = path + ".to";
       std::ofstream(from) << "x";
       // The move before left its target behind, and MoveFileA does not overwrite an existing
       // file.
       std::remove(to.c_str());
       return MoveFileA(from.c_str(), to.c_str()) != FALSE;
     }},
    {"GetTempPathA",
     [](HANDLE, const std::string&) {
       char directory[MAX_PATH];
       return GetTempPathA(sizeof directory, directory) > 0;
     }},
    {"GetTempFileNameA",
     [](HANDLE, const std::string& path) {
       char name[MAX_PATH];
       const std::string directory = path.substr(0, path.rfind('/'));
       // With 0 as the number the function creates the file it names, so each good call has to
       // delete it again.
       if (GetTempFileNameA(directory.c_str(), "flt", 0, name) == 0) return false;
       return DeleteFileA(name) != FALSE;
     }},
};

TEST_F(FileFaultsTest, EachPointFailsWithTheErrorGivenAndOnlyWhenItsCallComes) {
  for (const PointCase& c : kPointCases) {
    SCOPED_TRACE(c.function);
    QvFileFaultReset();
    // Opened before the rule is set; otherwise this CreateFileA call would be the first match in
    // the CreateFileA entry.
    HANDLE file = Open();
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The second call fails, once: the first and the third succeed.
    ASSERT_TRUE(QvFileFaultFailCall(c.function, 2, ERROR_HANDLE_DISK_FULL, QV_FILE_FAULT_ONCE));
    EXPECT_TRUE(c.call(file, path_));
    // Clears the last error, so that the one read below must come from this call.
    SetLastError(0);
    EXPECT_FALSE(c.call(file, path_));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HANDLE_DISK_FULL));
    EXPECT_TRUE(c.call(file, path_));
    // At least three and not exactly three: for CreateFileA the call in Open was counted too.
    EXPECT_GE(QvFileFaultCallCount(c.function), 3u);
    QvFileFaultReset();
    EXPECT_TRUE(CloseHandle(file));
  }
}

TEST_F(FileFaultsTest, FromModeFailsEveryLaterCallAndStarCountsEveryPoint) {
  HANDLE file = Open();
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Drops the count of the CreateFileA call in Open, so that the numbers below start at 1.
  QvFileFaultReset();
  ASSERT_TRUE(QvFileFaultFailCall("*", 3, ERROR_READ_FAULT, QV_FILE_FAULT_FROM));
  char buffer[2];
  DWORD done = 0;
  EXPECT_TRUE(ReadFile(file, buffer, 2, &done, nullptr));       // 1
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), 0u);  // 2
  EXPECT_FALSE(ReadFile(file, buffer, 2, &done, nullptr));      // 3
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_READ_FAULT));
  EXPECT_EQ(GetFileSize(file, nullptr), INVALID_FILE_SIZE);  // 4
  EXPECT_FALSE(DeleteFileA(path_.c_str()));                  // 5
  // A delete failed by a rule leaves the file untouched.
  EXPECT_TRUE(Exists(path_));
  // A failing close still closes: the handle is gone afterwards.
  EXPECT_FALSE(CloseHandle(file));  // 6
  // Failed calls are counted like good ones: two succeeded and four failed.
  EXPECT_EQ(QvFileFaultCallCount("*"), 6u);
  EXPECT_EQ(QvFileFaultCallCount("ReadFile"), 2u);
  QvFileFaultReset();
  EXPECT_FALSE(CloseHandle(file));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // With the handle closed the file can be deleted.
  EXPECT_TRUE(DeleteFileA(path_.c_str()));
}

TEST_F(FileFaultsTest, OpenFileCountsAsTheFunctionsItIsMadeOf) {
  OFSTRUCT of = {};
  ASSERT_TRUE(QvFileFaultFailCall("CreateFileA", 1, ERROR_ACCESS_DENIED, QV_FILE_FAULT_ONCE));
  EXPECT_EQ(OpenFile(path_.c_str(), &of, OF_READ), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, ERROR_ACCESS_DENIED);
  // The CreateFileA rule has had its one match and cannot fail anything further.
  ASSERT_TRUE(QvFileFaultFailCall("DeleteFileA", 1, ERROR_ACCESS_DENIED, QV_FILE_FAULT_ONCE));
  EXPECT_EQ(OpenFile(path_.c_str(), &of, OF_DELETE), HFILE_ERROR);
  EXPECT_TRUE(Exists(path_));
  // The same call now succeeds, because the rule was for the first DeleteFileA only.
  EXPECT_EQ(OpenFile(path_.c_str(), &of, OF_DELETE), 1);
  EXPECT_FALSE(Exists(path_));
}

TEST_F(FileFaultsTest, RulesComeFromTheEnvironmentToo) {
  HANDLE file = Open();
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Entries that do not parse are left out; the one that does applies.
  setenv("QV_FILE_FAULTS",
         "Nothing:1:5,ReadFile:0:5,ReadFile:1:0,ReadFile:x:5,ReadFile:1:5:often,"
         "ReadFile:2:30:from",
         1);
  char buffer[2];
  DWORD done = 0;
  // This call reads the variable and is the first match of the one good entry, which fails from
  // the second on. It would fail here if the entry with the unknown mode had been accepted.
  EXPECT_TRUE(ReadFile(file, buffer, 2, &done, nullptr));
  EXPECT_FALSE(ReadFile(file, buffer, 2, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_READ_FAULT));
  EXPECT_FALSE(ReadFile(file, buffer, 2, &done, nullptr));
  // A changed variable is read again, and its rules count from then on.
  setenv("QV_FILE_FAULTS", "ReadFile:1:5", 1);
  // The new text replaces the old rules and starts their counts at 0, so the fourth read of the
  // test is call 1 of this rule. No mode is given, which means once, and the next read succeeds.
  EXPECT_FALSE(ReadFile(file, buffer, 2, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(ReadFile(file, buffer, 2, &done, nullptr));
  unsetenv("QV_FILE_FAULTS");
  EXPECT_TRUE(CloseHandle(file));
}

TEST_F(FileFaultsTest, BadRulesAreRefused) {
  EXPECT_FALSE(QvFileFaultFailCall("Nothing", 1, ERROR_ACCESS_DENIED, QV_FILE_FAULT_ONCE));
  EXPECT_FALSE(QvFileFaultFailCall(nullptr, 1, ERROR_ACCESS_DENIED, QV_FILE_FAULT_ONCE));
  EXPECT_FALSE(QvFileFaultFailCall("ReadFile", 0, ERROR_ACCESS_DENIED, QV_FILE_FAULT_ONCE));
  EXPECT_FALSE(QvFileFaultFailCall("ReadFile", 1, 0, QV_FILE_FAULT_ONCE));
  // An unknown name answers 0, just as a function that was not called does.
  EXPECT_EQ(QvFileFaultCallCount("Nothing"), 0u);
  // Nothing was set: every call succeeds.
  HANDLE file = Open();
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(file));
}

}  // namespace
