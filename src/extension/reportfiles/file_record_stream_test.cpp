/*
 * Runs file streams over real files with hand-laid bytes and checks the file position as well as
 * the result, since calls differ in where a failure leaves it. The fixture rewrites one file in a
 * temporary directory and opens it for reading. Streams are made as RecordStream and cast to
 * FileRecordStream where a test needs Seek or the byte transfers.
 */
#include "extension/reportfiles/file_record_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "extension/reportfiles/record_files.h"
#include "extension/reportfiles/stream_test_support.h"
#include "temp_home.h"

namespace {

using reportfiles_test::Bytes;
using reportfiles_test::Concat;
using reportfiles_test::Pattern;
using reportfiles_test::RecordBytes;

class FileRecordStreamTest : public ::testing::Test {
 protected:
  // The caller owns the result and wraps it in an OwnedStream. The cast holds because
  // OpenFileStream makes a FileRecordStream.
  FileRecordStream* OpenOver(const Bytes& bytes) {
    reportfiles_test::WriteFileBytes(path_, bytes);
    RecordStream* stream = nullptr;
    EXPECT_EQ(OpenFileStream(path_.c_str(), OF_READ, OF_SHARE_DENY_WRITE, &stream), RS_OK);
    return static_cast<FileRecordStream*>(stream);
  }

  static DWORD Position(FileRecordStream* stream) {
    // Preset to a value no test expects, so that a failed seek is not mistaken for position 0.
    DWORD position = 0xFFFFFFFF;
    EXPECT_EQ(stream->Seek(FILE_CURRENT, 0, &position), RS_OK);
    return position;
  }

  // Must stay before path_: members are initialised in declaration order, and path_ is built from
  // the directory.
  qv::testing::TempDir dir_;
  std::string path_ = dir_.file("report.rpt");
};

TEST_F(FileRecordStreamTest, AFileShorterThanAHeaderHasNoRecords) {
  for (size_t size = 0; size <= 3; ++size) {
    SCOPED_TRACE(size);
    // Ends with each pass, before the next one rewrites the file; an open stream denies writing to
    // others.
    OwnedStream stream(OpenOver(Pattern(size)));
    WORD tag = 0;
    WORD length = 0;
    ScopedBlock block;
    EXPECT_EQ(stream->ReadRecord(&tag, &length, block.ref()), RS_END_OF_DATA);
    EXPECT_EQ(block.data(), nullptr);
    // Up to 3 bytes were consumed looking for a header, and ReadRecord has gone back over them.
    EXPECT_EQ(Position(static_cast<FileRecordStream*>(stream.get())), 0u);
  }
}

TEST_F(FileRecordStreamTest, AHeaderRunningPastTheEndLeavesThePositionAtThatHeader) {
  const Bytes good = RecordBytes(0x1019, 4, {'a', 'b', 'c', 0});
  // The second header claims 100 data bytes but only 99 follow.
  OwnedStream owned(OpenOver(Concat({good, RecordBytes(0x1001, 100, Pattern(99))})));
  auto* stream = static_cast<FileRecordStream*>(owned.get());
  WORD tag = 0;
  WORD length = 0;
  ScopedBlock first;
  ASSERT_EQ(stream->ReadRecord(&tag, &length, first.ref()), RS_OK);
  ScopedBlock second;
  EXPECT_EQ(stream->ReadRecord(&tag, &length, second.ref()), RS_BAD_RECORD);
  EXPECT_EQ(second.data(), nullptr);
  // The first record takes 4 + 4 = 8 bytes, so the failed read is back at 8, where the second
  // header starts.
  EXPECT_EQ(Position(stream), good.size());
}

TEST_F(FileRecordStreamTest, PeekingReturnsToTheHeaderButABadHeaderIsLeftBehind) {
  OwnedStream owned(OpenOver(Concat({RecordBytes(0x2019, 2, {'x', 0}), RecordBytes(0, 0, {})})));
  auto* stream = static_cast<FileRecordStream*>(owned.get());
  WORD tag = 0;
  WORD length = 0;
  ASSERT_EQ(stream->PeekRecordHeader(&tag, &length), RS_OK);
  EXPECT_EQ(tag, 0x2019);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(Position(stream), 0u);
  ASSERT_EQ(stream->SkipRecord(), RS_OK);
  EXPECT_EQ(Position(stream), 6u);
  EXPECT_EQ(stream->PeekRecordHeader(&tag, &length), RS_BAD_RECORD);
  // The all-zero header at 6 was read and refused, which leaves the position at 6 + 4 = 10.
  EXPECT_EQ(Position(stream), 10u);
}

TEST_F(FileRecordStreamTest, FindRecordWithoutTheTagEndsAtTheEndOfTheRecords) {
  const Bytes bytes = Concat({RecordBytes(0x2019, 2, {'x', 0}), RecordBytes(0x2004, 0, {})});
  OwnedStream owned(OpenOver(bytes));
  auto* stream = static_cast<FileRecordStream*>(owned.get());
  EXPECT_EQ(stream->FindRecord(0x2036), RS_END_OF_DATA);
  // The search steps over both records, 6 + 4 = 10 bytes, and does not return to where it began.
  EXPECT_EQ(Position(stream), bytes.size());
}

TEST_F(FileRecordStreamTest, RecordsCannotBeReadInPlace) {
  OwnedStream stream(OpenOver(RecordBytes(0x2019, 2, {'x', 0})));
  WORD tag = 0;
  WORD length = 0;
  const BYTE* data = nullptr;
  EXPECT_EQ(stream->ReadRecordInPlace(&tag, &length, &data), RS_INVALID);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(stream->IsFileStream(), 1);
  EXPECT_EQ(stream->IsBlockStream(), 0);
}

TEST_F(FileRecordStreamTest, ByteTransfersReportShortAndFailedCounts) {
  OwnedStream owned(OpenOver(Pattern(5)));
  auto* stream = static_cast<FileRecordStream*>(owned.get());
  BYTE buffer[8] = {};
  WORD transferred = 0;
  EXPECT_EQ(stream->ReadBytes(8, &transferred, buffer), RS_END_OF_DATA);
  EXPECT_EQ(transferred, 5);
  // The file is open for reading only, so a write fails outright.
  EXPECT_EQ(stream->WriteBytes(2, &transferred, buffer), RS_ACCESS_DENIED);
  EXPECT_EQ(transferred, 0);
  DWORD position = 0;
  // Windows refuses a position before the start with an error that MapSystemError does not list,
  // hence the general failure.
  EXPECT_EQ(stream->Seek(FILE_BEGIN, -1, &position), RS_FAILED);
  EXPECT_EQ(stream->Seek(FILE_END, -2, &position), RS_OK);
  // Two bytes back from the end of a 5-byte file.
  EXPECT_EQ(position, 3u);
}

}  // namespace
