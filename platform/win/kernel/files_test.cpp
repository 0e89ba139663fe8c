/*
 * Runs the Windows-style file calls on real files and checks both the returned value and the
 * last-error code, or nErrCode for OpenFile. Dispositions, open failures and sharing modes are
 * driven by tables, one fresh TempDir per row, so no file or handle carries over between rows. The
 * remaining tests are sequences in which later expectations depend on the position, size or open
 * handles left by earlier calls. Two tests fork, because permission needs a process without root
 * and cross-process sharing needs a second process. File contents are set up and inspected with
 * standard streams, which take no sharing locks and so work whatever handles are open.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "temp_home.h"
#include "win/kernel.h"

namespace {

using qv::testing::TempDir;

// Replaces what the file held. The temporary stream is destroyed at the end of the statement, so
// the text is flushed and the file closed before the caller opens it.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as "", the same as an empty one, so a test for absence has to
// use Exists.
std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// lstat does not follow links, so a dangling symbolic link counts as existing.
bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// ---- CreateFileA dispositions
// ---------------------------------------------------------------------

struct DispositionCase {
  const char* name;
  DWORD disposition;
  bool exists;  // whether the file is there (holding "old") before the call
  bool succeeds;
  DWORD last_error;     // after the call, success or not
  const char* content;  // afterwards; null: the file is not there
};

// Five dispositions, each with the file present and missing. CREATE_ALWAYS and OPEN_ALWAYS succeed
// on an existing file yet leave ERROR_ALREADY_EXISTS, so a last error other than ERROR_SUCCESS
// does not by itself mean failure.
const DispositionCase kDispositionCases[] = {
    {"create new, existing", CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
    {"create new, missing", CREATE_NEW, false, true, ERROR_SUCCESS, ""},
    {"create always, existing", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
    {"create always, missing", CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
    {"open existing, existing", OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
    {"open existing, missing", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
    {"open always, existing", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
    {"open always, missing", OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
    {"truncate existing, existing", TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    {"truncate existing, missing", TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
};

TEST(CreateFileA, FollowsEachCreationDisposition) {
  for (const DispositionCase& c : kDispositionCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.file("f.dat");
    if (c.exists) WriteText(path, "old");
    // A leftover value no row expects: a successful call has to set ERROR_SUCCESS itself, and one
    // that left the last error alone would be caught.
    SetLastError(12345);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // Read before CloseHandle and the stream helpers run, since a later call could replace the
    // last error.
    EXPECT_EQ(GetLastError(), c.last_error);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.succeeds);
    if (file != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(file));
    }
    if (c.content == nullptr) {
      EXPECT_FALSE(Exists(path));
    } else {
      EXPECT_EQ(ReadText(path), c.content);
    }
  }
}

struct OpenFailureCase {
  const char* name;
  const char* relative_path;  // below the test directory; "" for the directory itself
  DWORD access;
  DWORD disposition;
  DWORD expected;
};

// ENOENT is split by the parent directory: for missing.dat the parent exists, giving
// ERROR_FILE_NOT_FOUND, while for no/such/file.dat the parent no/such is missing, giving
// ERROR_PATH_NOT_FOUND. The directory itself can be opened read-only by the system, so its refusal
// comes from the later fstat check. The last two rows fail on their parameters before the path is
// touched, which is why the missing file does not show in their code.
const OpenFailureCase kOpenFailureCases[] = {
    {"missing file", "missing.dat", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
    {"missing directory", "no/such/file.dat", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
    {"create in missing directory", "no/file.dat", GENERIC_WRITE, CREATE_NEW, ERROR_PATH_NOT_FOUND},
    {"a directory", "", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
    {"truncate without write access", "missing.dat", GENERIC_READ, TRUNCATE_EXISTING,
     ERROR_INVALID_PARAMETER},
    {"no such disposition", "missing.dat", GENERIC_READ, 9, ERROR_INVALID_PARAMETER},
};

TEST(CreateFileA, ReportsEachFailureWithItsWindowsCode) {
  for (const OpenFailureCase& c : kOpenFailureCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = *c.relative_path ? dir.file(c.relative_path) : dir.path().string();
    HANDLE file = CreateFileA(path.c_str(), c.access, FILE_SHARE_READ, nullptr, c.disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.expected);
  }
}

// Permission is checked by the system; root passes every check, so the open runs in a child that
// has given up root.
TEST(CreateFileA, WriteToAFileWithoutPermissionIsAccessDenied) {
  TempDir dir;
  // The child may run as another user, who needs search permission on the directory. Without it
  // the open could be refused because of the directory, and the file's own mode would go untested.
  chmod(dir.path().c_str(), 0755);
  std::string path = dir.file("readonly.dat");
  WriteText(path, "old");
  // Done after writing, because a test run without root could not write the text into a file of
  // mode 0444.
  chmod(path.c_str(), 0444);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit code 100 marks a failure to give up root and cannot be mistaken for the expected
    // ERROR_ACCESS_DENIED, which is 5.
    if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) _exit(100);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // The last error travels to the parent as the exit status, which keeps just the low 8 bits; 0
    // stands for an open that succeeded. _exit skips destructors, so the child does not remove the
    // directory the parent still uses.
    _exit(file == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(static_cast<DWORD>(WEXITSTATUS(status)), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadText(path), "old");
}

// ---- Sharing ------------------------------------------------------------------------------------

struct SharingCase {
  const char* name;
  UINT first;   // OpenFile style of the handle already open
  UINT second;  // OpenFile style of the one opened next
  bool second_opens;
};

// Conflicts are tried in both directions. With a reader denying write open first, a writer finds
// the kDeniesWrite byte held; with the writer first, the reader that denies write finds kHasWrite
// held. OpenFile never shares deletion, so both handles hold kDeniesDelete, but that does not
// clash because neither asks for DELETE. The OF_WRITE rows also cover write-only descriptors,
// whose locks sit on a second, read-only descriptor.
const SharingCase kSharingCases[] = {
    {"two readers denying write", OF_READ | OF_SHARE_DENY_WRITE, OF_READ | OF_SHARE_DENY_WRITE,
     true},
    {"writer after a reader denying write", OF_READ | OF_SHARE_DENY_WRITE,
     OF_READWRITE | OF_SHARE_DENY_WRITE, false},
    {"reader denying write after a writer", OF_READWRITE | OF_SHARE_DENY_WRITE,
     OF_READ | OF_SHARE_DENY_WRITE, false},
    {"reader denying nothing after a writer denying write", OF_READWRITE | OF_SHARE_DENY_WRITE,
     OF_READ | OF_SHARE_DENY_NONE, true},
    {"anything after an exclusive reader", OF_READ | OF_SHARE_EXCLUSIVE,
     OF_READ | OF_SHARE_DENY_NONE, false},
    {"exclusive after a reader", OF_READ | OF_SHARE_DENY_NONE, OF_READ | OF_SHARE_EXCLUSIVE, false},
    {"reader after a writer denying read", OF_WRITE | OF_SHARE_DENY_READ,
     OF_READ | OF_SHARE_DENY_NONE, false},
    {"writer after a writer denying read", OF_WRITE | OF_SHARE_DENY_READ,
     OF_WRITE | OF_SHARE_DENY_NONE, true},
    {"writer denying read after a reader", OF_READ | OF_SHARE_DENY_NONE,
     OF_WRITE | OF_SHARE_DENY_READ, false},
    {"compatibility mode twice", OF_READWRITE | OF_SHARE_COMPAT, OF_READWRITE | OF_SHARE_COMPAT,
     true},
};

TEST(OpenFile, EnforcesSharingBetweenTwoHandles) {
  for (const SharingCase& c : kSharingCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.file("shared.rpt");
    WriteText(path, "data");
    OFSTRUCT first_info, second_info;
    HFILE first = OpenFile(path.c_str(), &first_info, c.first);
    ASSERT_NE(first, HFILE_ERROR);
    HFILE second = OpenFile(path.c_str(), &second_info, c.second);
    EXPECT_EQ(second != HFILE_ERROR, c.second_opens);
    if (second == HFILE_ERROR) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
      // OpenFile copies the last error into the structure, so both must agree.
      EXPECT_EQ(second_info.nErrCode, ERROR_SHARING_VIOLATION);
    } else {
      EXPECT_EQ(_lclose(second), 0);
    }
    EXPECT_EQ(_lclose(first), 0);
    // With the first handle closed, nothing stands in the way.
    HFILE again = OpenFile(path.c_str(), &second_info, c.second);
    EXPECT_NE(again, HFILE_ERROR);
    _lclose(again);
  }
}

TEST(OpenFile, SharingHoldsAcrossProcesses) {
  TempDir dir;
  std::string path = dir.file("shared.rpt");
  WriteText(path, "data");
  // The child reports on ready once it has tried its open, then blocks on done, which keeps its
  // handle open while the parent makes its checks.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The file is opened after the fork, so the child's locks belong to an open file description the
  // parent does not share. A descriptor inherited from before the fork would share it.
  if (child == 0) {
    OFSTRUCT info;
    HFILE file = OpenFile(path.c_str(), &info, OF_READ | OF_SHARE_EXCLUSIVE);
    char byte = file == HFILE_ERROR ? 'n' : 'y';
    (void)!write(ready[1], &byte, 1);
    (void)!read(done[0], &byte, 1);
    // Ends without _lclose on purpose: the locks must go with the process.
    _exit(0);
  }
  char byte = 0;
  // Waits until the child holds the file; without this the parent's open could come first and
  // succeed.
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  OFSTRUCT info;
  EXPECT_EQ(OpenFile(path.c_str(), &info, OF_READ | OF_SHARE_DENY_NONE), HFILE_ERROR);
  EXPECT_EQ(info.nErrCode, ERROR_SHARING_VIOLATION);
  // An exclusive open denies deletion too, and DeleteFileA looks for that lock before it unlinks.
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  (void)!write(done[1], &byte, 1);
  // The locks are sure to be gone only after the child has ended, so reopening before this wait
  // would be a race.
  waitpid(child, nullptr, 0);
  // The child's end released its locks.
  HFILE file = OpenFile(path.c_str(), &info, OF_READ | OF_SHARE_EXCLUSIVE);
  EXPECT_NE(file, HFILE_ERROR);
  _lclose(file);
}

TEST(DeleteFileA, FailsWhileAHandleDeniesDeletingAndWorksAfterwards) {
  TempDir dir;
  std::string path = dir.file("report.rpt");
  WriteText(path, "data");
  OFSTRUCT info;
  // OF_SHARE_DENY_NONE becomes FILE_SHARE_READ | FILE_SHARE_WRITE without FILE_SHARE_DELETE, so
  // even this most permissive style blocks deleting and renaming.
  HFILE file = OpenFile(path.c_str(), &info, OF_READ | OF_SHARE_DENY_NONE);
  ASSERT_NE(file, HFILE_ERROR);
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(MoveFileA(path.c_str(), dir.file("moved.rpt").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  _lclose(file);
  EXPECT_TRUE(DeleteFileA(path.c_str()));
  EXPECT_FALSE(Exists(path));

  WriteText(path, "data");
  // With FILE_SHARE_DELETE the handle takes no kDeniesDelete lock, so the name can be removed
  // while the handle is still open.
  HANDLE shared = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(shared, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(DeleteFileA(path.c_str()));
  CloseHandle(shared);
}

TEST(DeleteFileA, ReportsMissingFilesAndDirectories) {
  TempDir dir;
  EXPECT_FALSE(DeleteFileA(dir.file("missing").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileA(dir.file("none/missing").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // lstat succeeds here, and the directory is refused by its type before any unlink is tried.
  EXPECT_FALSE(DeleteFileA(dir.path().c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// ---- OpenFile actions ---------------------------------------------------------------------------

TEST(OpenFile, ExistOpensAndClosesAtOnce) {
  TempDir dir;
  std::string path = dir.file("Template.rpt");
  OFSTRUCT info;
  // OF_EXIST without access bits means OF_READ, and the file is really opened, so a missing file
  // fails as in an ordinary open.
  EXPECT_EQ(OpenFile(path.c_str(), &info, OF_EXIST), HFILE_ERROR);
  EXPECT_EQ(info.nErrCode, ERROR_FILE_NOT_FOUND);
  WriteText(path, "x");
  // The 1 is a plain success value and not a handle, so it must not be passed to _lclose.
  EXPECT_EQ(OpenFile(path.c_str(), &info, OF_EXIST | OF_READ), 1);
  EXPECT_EQ(info.nErrCode, 0);
  // OpenFile stores the absolute, normalized path; the strings match because path already has that
  // form.
  EXPECT_STREQ(info.szPathName, path.c_str());
  EXPECT_EQ(info.cBytes, sizeof(OFSTRUCT));
  // Nothing was left open: an exclusive open succeeds.
  HFILE file = OpenFile(path.c_str(), &info, OF_READ | OF_SHARE_EXCLUSIVE);
  EXPECT_NE(file, HFILE_ERROR);
  _lclose(file);
}

TEST(OpenFile, CreateEmptiesDeleteRemovesParseOnlyFillsTheName) {
  TempDir dir;
  std::string path = dir.file("out.rpt");
  WriteText(path, "old content");
  OFSTRUCT info;
  HFILE file = OpenFile(path.c_str(), &info, OF_CREATE | OF_READWRITE | OF_SHARE_DENY_WRITE);
  ASSERT_NE(file, HFILE_ERROR);
  // Needed before OF_DELETE below: the open handle denies deletion, so the delete would end in a
  // sharing violation.
  _lclose(file);
  EXPECT_EQ(ReadText(path), "");
  EXPECT_EQ(OpenFile(path.c_str(), &info, OF_DELETE), 1);
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(OpenFile(path.c_str(), &info, OF_DELETE), HFILE_ERROR);
  EXPECT_EQ(info.nErrCode, ERROR_FILE_NOT_FOUND);
  // The file is gone by now, so success shows that OF_PARSE fills the structure without looking
  // for the file.
  EXPECT_EQ(OpenFile(path.c_str(), &info, OF_PARSE), 0);
  EXPECT_STREQ(info.szPathName, path.c_str());
  EXPECT_FALSE(Exists(path));
  // The low two bits select read (0), write (1) or both (2). The value 3 is rejected before any
  // open, so the missing file is not what gets reported.
  EXPECT_EQ(OpenFile(path.c_str(), &info, 3), HFILE_ERROR);
  EXPECT_EQ(info.nErrCode, ERROR_INVALID_ACCESS);
}

TEST(OpenFile, ReopenUsesTheNameInTheStructure) {
  TempDir dir;
  std::string path = dir.file("again.rpt");
  WriteText(path, "abc");
  OFSTRUCT info;
  ASSERT_EQ(OpenFile(path.c_str(), &info, OF_PARSE), 0);
  // The null name is ignored: with OF_REOPEN the path comes from szPathName, which the OF_PARSE
  // call filled.
  HFILE file = OpenFile(nullptr, &info, OF_REOPEN | OF_READ);
  ASSERT_NE(file, HFILE_ERROR);
  // Four zeroed bytes for a read of three leave the terminator EXPECT_STREQ needs.
  char buffer[4] = {};
  EXPECT_EQ(_lread(file, buffer, 3), 3u);
  EXPECT_STREQ(buffer, "abc");
  _lclose(file);
}

// ---- Transfers and positions --------------------------------------------------------------------

TEST(Transfers, ReadWriteSeekAndSizeAgree) {
  TempDir dir;
  std::string path = dir.file("data.bin");
  OFSTRUCT info;
  HFILE file = OpenFile(path.c_str(), &info, OF_CREATE | OF_READWRITE | OF_SHARE_DENY_WRITE);
  ASSERT_NE(file, HFILE_ERROR);
  // The same number serves as HFILE and HANDLE; INT_PTR widens it to pointer size before the cast.
  HANDLE handle = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(file));
  EXPECT_EQ(_lwrite(file, "0123456789", 10), 10u);
  EXPECT_EQ(GetFileSize(handle, nullptr), 10u);
  EXPECT_EQ(SetFilePointer(handle, 2, nullptr, FILE_BEGIN), 2u);
  char buffer[16] = {};
  EXPECT_EQ(_lread(file, buffer, 3), 3u);
  EXPECT_STREQ(buffer, "234");
  // Reading three bytes from position 2 left the position at 5, and 5 - 2 = 3. The next seek
  // counts from the size: 10 - 1 = 9, so one byte remains to be read.
  EXPECT_EQ(SetFilePointer(handle, -2, nullptr, FILE_CURRENT), 3u);
  EXPECT_EQ(SetFilePointer(handle, -1, nullptr, FILE_END), 9u);
  EXPECT_EQ(_lread(file, buffer, 8), 1u);  // fewer than asked at the end
  // At the end of the file a read succeeds with a count of 0 and does not return HFILE_ERROR.
  EXPECT_EQ(_lread(file, buffer, 8), 0u);
  // A zero-byte write sets the end of the file at the position.
  EXPECT_EQ(SetFilePointer(handle, 4, nullptr, FILE_BEGIN), 4u);
  EXPECT_EQ(_lwrite(file, buffer, 0), 0u);
  EXPECT_EQ(GetFileSize(handle, nullptr), 4u);
  EXPECT_EQ(_lclose(file), 0);
  EXPECT_EQ(ReadText(path), "0123");
}

TEST(Transfers, SeekFailuresAndTheHighWord) {
  TempDir dir;
  HANDLE handle = CreateFileA(dir.file("big.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(SetFilePointer(handle, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(SetFilePointer(handle, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // 5 GiB: needs the high word.
  LONG high = 1;
  // The two words join to 0x140000000, which is 5 GiB. The low word is returned and the high word
  // is written back through the pointer.
  EXPECT_EQ(SetFilePointer(handle, 0x40000000, &high, FILE_BEGIN), 0x40000000u);
  // A low word of 0xFFFFFFFF would look just like INVALID_SET_FILE_POINTER, so success has to
  // clear the last error for callers to tell them apart.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(high, 1);
  // One byte at 5 GiB makes the size 0x140000001, with the gap before it left unwritten. The null
  // count pointer is accepted.
  EXPECT_TRUE(WriteFile(handle, "x", 1, nullptr, nullptr));
  DWORD size_high = 0;
  EXPECT_EQ(GetFileSize(handle, &size_high), 0x40000001u);
  EXPECT_EQ(size_high, 1u);
  // Without the high word a position beyond 32 bits cannot be reached or reported.
  EXPECT_EQ(SetFilePointer(handle, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Both words are needed for a negative 64-bit distance: high -1 and low -1 join to -1, giving
  // 0x140000001 - 1 = 0x140000000. With a high word of 0 the same low word would mean +4294967295.
  high = -1;
  EXPECT_EQ(SetFilePointer(handle, -1, &high, FILE_END), 0x40000000u);
  EXPECT_EQ(high, 1);
  CloseHandle(handle);
}

TEST(Transfers, AccessAndHandleFailures) {
  TempDir dir;
  std::string path = dir.file("f.bin");
  WriteText(path, "abc");
  OFSTRUCT info;
  HFILE reader = OpenFile(path.c_str(), &info, OF_READ);
  ASSERT_NE(reader, HFILE_ERROR);
  // Refused from the access recorded in the file object, before write() is reached.
  EXPECT_EQ(_lwrite(reader, "x", 1), static_cast<UINT>(HFILE_ERROR));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The 16-bit error value the record streams look for.
  EXPECT_EQ(static_cast<uint16_t>(_lwrite(reader, "x", 1)), 65535);
  // Opens while the reader is still open because both use compatibility mode, which shares reading
  // and writing.
  HFILE writer = OpenFile(path.c_str(), &info, OF_WRITE);
  char buffer[4];
  EXPECT_EQ(_lread(writer, buffer, 1), static_cast<UINT>(HFILE_ERROR));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(_lclose(writer), 0);
  EXPECT_EQ(_lclose(reader), 0);
  // The first close removed the handle, so closing it again must be reported and not pass
  // silently.
  EXPECT_EQ(_lclose(reader), HFILE_ERROR);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buffer, 1, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetFileSize(nullptr, nullptr), INVALID_FILE_SIZE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// ---- Renaming -----------------------------------------------------------------------------------

TEST(MoveFileA, RenamesButNeverReplaces) {
  TempDir dir;
  std::string from = dir.file("from.rpt"), to = dir.file("to.rpt");
  WriteText(from, "new");
  WriteText(to, "old");
  // Renaming onto an existing file fails and must leave both files as they were, which the two
  // reads below confirm.
  EXPECT_FALSE(MoveFileA(from.c_str(), to.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadText(from), "new");
  EXPECT_EQ(ReadText(to), "old");
  ASSERT_TRUE(DeleteFileA(to.c_str()));
  EXPECT_TRUE(MoveFileA(from.c_str(), to.c_str()));
  EXPECT_FALSE(Exists(from));
  EXPECT_EQ(ReadText(to), "new");
  // The source is looked up first, so its absence is reported even though the target exists.
  EXPECT_FALSE(MoveFileA(from.c_str(), to.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(MoveFileA, MovesAFileToAnotherFileSystem) {
  TempDir dir;
  std::string from = dir.file("from.rpt");
  WriteText(from, "moved across");
  struct stat here, there;
  ASSERT_EQ(stat(dir.path().c_str(), &here), 0);
  // Differing st_dev values show that a rename cannot work across the two directories, which is
  // what sends MoveFileA to copying. On a single file system the test would prove nothing, so it
  // is skipped.
  if (stat("/dev/shm", &there) != 0 || there.st_dev == here.st_dev) {
    GTEST_SKIP() << "no second file system to move to";
  }
  // The process id keeps test runs going on at the same time from using the same name in the
  // shared directory.
  std::string to = "/dev/shm/qvwin-move-" + std::to_string(getpid());
  WriteText(to, "old");
  // The rule against replacing must hold for copying as well, where O_EXCL refuses an existing
  // target.
  EXPECT_FALSE(MoveFileA(from.c_str(), to.c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  unlink(to.c_str());
  EXPECT_TRUE(MoveFileA(from.c_str(), to.c_str()));
  EXPECT_EQ(ReadText(to), "moved across");
  EXPECT_FALSE(Exists(from));
  // The target lies outside the TempDir, so it has to be removed here.
  unlink(to.c_str());
}

}  // namespace
