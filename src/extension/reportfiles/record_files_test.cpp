/*
 * Checks the stream factories and the file operations beside them against real files in a
 * temporary folder, mostly by comparing result codes and then the state left on disk. Streams that
 * a test goes on using are handed to an OwnedStream at once, so that a failing assertion still
 * closes them; a test that closes one itself releases it first, so that it is not closed twice.
 * The fixture also guards the process-wide TMPDIR variable, which decides where temporary names
 * are made.
 */
#include "extension/reportfiles/record_files.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "extension/reportfiles/stream_test_support.h"
#include "temp_home.h"

namespace {

using reportfiles_test::Bytes;
using reportfiles_test::ReadFileBytes;
using reportfiles_test::RecordBytes;
using reportfiles_test::WriteFileBytes;

class RecordFilesTest : public ::testing::Test {
 protected:
  // The members are still alive while this body runs, so the saved value can be read. A TMPDIR
  // that was not set is removed again, not left as an empty string.
  ~RecordFilesTest() override {
    if (saved_tmpdir_) {
      setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  // A failing ASSERT returns from this helper only; the calling test is marked as failed but runs
  // on.
  void PointTemporaryFolderAt(const std::string& folder) {
    ASSERT_EQ(setenv("TMPDIR", folder.c_str(), 1), 0);
  }

  qv::testing::TempDir dir_;

 private:
  // Taken while the fixture is built, before a test body can change TMPDIR. The optional tells a
  // variable that was not set from one set to an empty string.
  std::optional<std::string> saved_tmpdir_ =
      std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
};

TEST_F(RecordFilesTest, CreateRefusesAnExistingFileAndLeavesItAsItWas) {
  const std::string path = dir_.file("old.rpt");
  const Bytes contents = RecordBytes(0x1019, 3, {'o', 'k', 0});
  WriteFileBytes(path, contents);
  RecordStream* stream = nullptr;
  EXPECT_EQ(CreateFileStream(path.c_str(), OF_READWRITE, OF_SHARE_DENY_WRITE, &stream), RS_EXISTS);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(ReadFileBytes(path), contents);
}

TEST_F(RecordFilesTest, CreateMakesAnEmptyFileStreamAtItsStart) {
  const std::string path = dir_.file("new.rpt");
  RecordStream* raw = nullptr;
  ASSERT_EQ(CreateFileStream(path.c_str(), OF_READWRITE, OF_SHARE_DENY_WRITE, &raw), RS_OK);
  OwnedStream stream(raw);
  EXPECT_EQ(stream->IsFileStream(), 1);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  // The length 2 counts the terminating zero of "a", so the file ends up with 6 bytes: a header of
  // 4 and data of 2.
  ASSERT_EQ(stream->WriteRecord(0x1019, 2, "a"), RS_OK);
  ASSERT_EQ(CloseStream(stream.release()), RS_OK);
  EXPECT_EQ(ReadFileBytes(path), RecordBytes(0x1019, 2, {'a', 0}));
}

TEST_F(RecordFilesTest, OpenAndCreateReportMissingFilesAndFolders) {
  RecordStream* stream = nullptr;
  const std::string missing = dir_.file("missing.rpt");
  const std::string in_missing_folder = dir_.file("no/such/folder.rpt");
  EXPECT_EQ(OpenFileStream(missing.c_str(), OF_READ, OF_SHARE_DENY_WRITE, &stream), RS_NOT_FOUND);
  EXPECT_EQ(OpenFileStream(in_missing_folder.c_str(), OF_READ, OF_SHARE_DENY_WRITE, &stream),
            RS_NOT_FOUND);
  EXPECT_EQ(CreateFileStream(in_missing_folder.c_str(), OF_READWRITE, OF_SHARE_DENY_WRITE, &stream),
            RS_NOT_FOUND);
  EXPECT_EQ(stream, nullptr);
}

TEST_F(RecordFilesTest, ASourceOpenedDenyingWritesCannotBeOpenedForWriting) {
  const std::string path = dir_.file("shared.rpt");
  WriteFileBytes(path, RecordBytes(0x1019, 2, {'a', 0}));
  RecordStream* raw = nullptr;
  ASSERT_EQ(OpenFileStream(path.c_str(), OF_READ, OF_SHARE_DENY_WRITE, &raw), RS_OK);
  OwnedStream source(raw);
  RecordStream* other = nullptr;
  // The file exists, yet a refused share is answered with RS_NOT_FOUND, so callers cannot tell the
  // two cases apart by the code.
  EXPECT_EQ(OpenFileStream(path.c_str(), OF_READWRITE, OF_SHARE_DENY_WRITE, &other), RS_NOT_FOUND);
  RecordStream* reader = nullptr;
  // Reading alone does not conflict with the source's denial of writes, and denying nothing leaves
  // the source's own access alone.
  ASSERT_EQ(OpenFileStream(path.c_str(), OF_READ, OF_SHARE_DENY_NONE, &reader), RS_OK);
  EXPECT_EQ(CloseStream(reader), RS_OK);
}

TEST_F(RecordFilesTest, CreatedAccessFollowsTheOpenStyle) {
  struct Case {
    UINT access;
    bool canRead;
    bool canWrite;
  } const cases[] = {{OF_READ, true, false}, {OF_WRITE, false, true}, {OF_READWRITE, true, true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.access);
    // Each case needs a new name, because CreateFileStream refuses a file that exists.
    const std::string path = dir_.file("access" + std::to_string(n++));
    RecordStream* raw = nullptr;
    ASSERT_EQ(CreateFileStream(path.c_str(), c.access, OF_SHARE_DENY_NONE, &raw), RS_OK);
    OwnedStream stream(raw);
    // The byte operations and Seek are not part of the RecordStream interface, hence the cast to
    // the file kind that CreateFileStream makes.
    auto* file = static_cast<FileRecordStream*>(stream.get());
    BYTE byte = 1;
    WORD transferred = 0;
    EXPECT_EQ(file->WriteBytes(1, &transferred, &byte) == RS_OK, c.canWrite);
    DWORD position = 0;
    // Goes back to the start so that the OF_READWRITE case can read the byte just written. In the
    // OF_READ case the write was refused and the file is still empty.
    ASSERT_EQ(file->Seek(FILE_BEGIN, 0, &position), RS_OK);
    // An empty or one-byte file reads short when reading is allowed, and fails when it is not.
    EXPECT_EQ(file->ReadBytes(1, &transferred, &byte) != RS_ACCESS_DENIED, c.canRead);
  }
}

TEST_F(RecordFilesTest, TemporaryNamesAreFreshEmptyFilesInTheTemporaryFolder) {
  PointTemporaryFolderAt(dir_.path().string());
  std::unique_ptr<char[]> first;
  std::unique_ptr<char[]> second;
  ASSERT_EQ(MakeTempFileName(&first), RS_OK);
  ASSERT_EQ(MakeTempFileName(&second), RS_OK);
  const std::filesystem::path a(first.get());
  const std::filesystem::path b(second.get());
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), dir_.path());
  EXPECT_EQ(a.filename().string().substr(0, 3), "Tem");
  // The name stands for a file already created, so the caller has to delete it or put it to use.
  EXPECT_TRUE(std::filesystem::exists(a));
  EXPECT_EQ(std::filesystem::file_size(a), 0u);
}

TEST_F(RecordFilesTest, TemporaryNamesFailWhenTheFolderCannotTakeAFile) {
  PointTemporaryFolderAt(dir_.file("missing"));
  std::unique_ptr<char[]> name;
  EXPECT_EQ(MakeTempFileName(&name), RS_FAILED);
  EXPECT_EQ(name, nullptr);
}

TEST_F(RecordFilesTest, RenameNeverReplacesAndDeleteReportsMissingFiles) {
  const std::string from = dir_.file("from.rpt");
  const std::string to = dir_.file("to.rpt");
  WriteFileBytes(from, {1});
  WriteFileBytes(to, {2});
  EXPECT_EQ(RenameFile(from.c_str(), to.c_str()), RS_EXISTS);
  EXPECT_EQ(ReadFileBytes(to), Bytes{2});
  ASSERT_EQ(DeleteNamedFile(to.c_str()), RS_OK);
  EXPECT_EQ(RenameFile(from.c_str(), to.c_str()), RS_OK);
  EXPECT_EQ(ReadFileBytes(to), Bytes{1});
  EXPECT_FALSE(std::filesystem::exists(from));
  EXPECT_EQ(DeleteNamedFile(from.c_str()), RS_NOT_FOUND);
  // At this point `to` exists and `from` does not: the missing source is reported, not the
  // existing target.
  EXPECT_EQ(RenameFile(from.c_str(), to.c_str()), RS_NOT_FOUND);
}

TEST_F(RecordFilesTest, ClosingAWriterCutsTheOwnersBlockAndNullIsNoStream) {
  ScopedBlock block;
  RecordStream* writer = nullptr;
  ASSERT_EQ(CreateBlockWriter(block.ref(), &writer), RS_OK);
  // Nothing was written, so closing cuts the block to size 0. The block itself stays allocated and
  // belongs to the ScopedBlock, which is why its data is still not null.
  EXPECT_EQ(CloseStream(writer), RS_OK);
  EXPECT_NE(block.data(), nullptr);
  EXPECT_EQ(block.size(), 0);
  EXPECT_EQ(CloseStream(nullptr), RS_OK);
}

// System failures arrive as the layer's codes: no descriptors left, and a device that takes no
// bytes.
TEST_F(RecordFilesTest, SystemFailuresBecomeTheirResultCodes) {
  {
    rlimit saved = {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit none = saved;
    // Only the soft limit is lowered. Descriptors already open keep working, new ones are refused,
    // and the process may raise the limit again because the hard limit is unchanged.
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    RecordStream* stream = nullptr;
    const RsResult created =
        CreateFileStream(dir_.file("one.rpt").c_str(), OF_READWRITE, OF_SHARE_DENY_WRITE, &stream);
    // Restored before the result is checked, so that a failed expectation cannot leave the process
    // unable to open files.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(created, RS_TOO_MANY_FILES);
    EXPECT_EQ(stream, nullptr);
  }
  RecordStream* raw = nullptr;
  // This Linux device opens normally but fails each write for lack of space, which the layer
  // reports as RS_ACCESS_DENIED.
  ASSERT_EQ(OpenFileStream("/dev/full", OF_READWRITE, OF_SHARE_DENY_NONE, &raw), RS_OK);
  OwnedStream full(raw);
  EXPECT_EQ(full->WriteRecord(0x1019, 2, "a"), RS_ACCESS_DENIED);
}

}  // namespace
