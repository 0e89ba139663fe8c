// Behaviour that both stream kinds share, run once over a file and once over a sized block.
#include "extension/reportfiles/record_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "extension/reportfiles/record_files.h"
#include "extension/reportfiles/stream_test_support.h"
#include "temp_home.h"

namespace {

using reportfiles_test::Bytes;
using reportfiles_test::Concat;
using reportfiles_test::Pattern;
using reportfiles_test::RecordBytes;

enum class Kind { kFile, kBlock };

// Makes writers and readers of one kind over one file or one block.
class StreamKindTest : public ::testing::TestWithParam<Kind> {
 protected:
  // Runs after the test body's local streams are gone, so no reader or writer is still using the
  // block.
  ~StreamKindTest() override { FreeBlock(&block_); }

  RecordStream* OpenWriter() {
    RecordStream* stream = nullptr;
    if (GetParam() == Kind::kFile) {
      // CreateFileStream refuses an existing file, and a test may open several writers in turn
      // over the same path.
      std::filesystem::remove(path_);
      EXPECT_EQ(CreateFileStream(path_.c_str(), OF_READWRITE, OF_SHARE_DENY_WRITE, &stream), RS_OK);
    } else {
      FreeBlock(&block_);  // the writer puts a new block into block_
      EXPECT_EQ(CreateBlockWriter(&block_, &stream), RS_OK);
    }
    return stream;
  }

  // A reader over exactly these bytes.
  RecordStream* OpenReaderOver(const Bytes& bytes) {
    RecordStream* stream = nullptr;
    if (GetParam() == Kind::kFile) {
      reportfiles_test::WriteFileBytes(path_, bytes);
    } else {
      FreeBlock(&block_);
      EXPECT_TRUE(AllocBlock(&block_, bytes.size()));
      // An empty vector may have a null data pointer, which memcpy must not be given even for 0
      // bytes.
      if (!bytes.empty()) std::memcpy(block_, bytes.data(), bytes.size());
    }
    EXPECT_EQ(OpenReader(&stream), RS_OK);
    return stream;
  }

  // A reader over what the last writer left.
  RecordStream* OpenReaderOverWritten() {
    RecordStream* stream = nullptr;
    EXPECT_EQ(OpenReader(&stream), RS_OK);
    return stream;
  }

  // Meaningful once the writer is closed, because only closing cuts the block to the bytes
  // written.
  Bytes Written() const {
    if (GetParam() == Kind::kFile) return reportfiles_test::ReadFileBytes(path_);
    return Bytes(block_, block_ + BlockSize(block_));
  }

 private:
  RsResult OpenReader(RecordStream** stream) {
    if (GetParam() == Kind::kFile) {
      return OpenFileStream(path_.c_str(), OF_READ, OF_SHARE_DENY_WRITE, stream);
    }
    return OpenBlockReader(&block_, stream);
  }

  qv::testing::TempDir dir_;
  // Built from dir_, which therefore has to be declared first.
  std::string path_ = dir_.file("records.bin");
  BYTE* block_ = nullptr;
};

// Data lengths around the 16-bit and record limits that a record can have.
class BoundaryLengthTest : public StreamKindTest {};

TEST_P(BoundaryLengthTest, RecordsOfTheLimitLengthsReadBackExactly) {
  // 0x7FFF and 0x8000 lie on either side of the signed 16-bit limit and would expose a length
  // treated as signed. 0xFFF0 is the longest length accepted; the next test has 0xFFF1 refused.
  const WORD lengths[] = {0, 1, 0x7FFF, 0x8000, 0xFFF0};
  for (WORD length : lengths) {
    SCOPED_TRACE(length);
    const Bytes data = Pattern(length, static_cast<uint8_t>(length));
    OwnedStream writer(OpenWriter());
    ASSERT_EQ(writer->WriteRecord(0x2008, length, data.data()), RS_OK);
    // A short record behind the long one shows that reading the first ends exactly at its last
    // byte.
    ASSERT_EQ(writer->WriteRecord(0x2009, 2, "ok"), RS_OK);
    ASSERT_EQ(CloseStream(writer.release()), RS_OK);
    // Each header takes 4 bytes, so the second record adds 4 + 2 = 6. For length 0xFFF0 the total
    // is 65520 + 4 + 6 = 65530 bytes.
    EXPECT_EQ(Written().size(), size_t{length} + 4 + 6);

    OwnedStream reader(OpenReaderOverWritten());
    WORD tag = 0;
    WORD read_length = 0;
    ScopedBlock block;
    ASSERT_EQ(reader->ReadRecord(&tag, &read_length, block.ref()), RS_OK);
    EXPECT_EQ(tag, 0x2008);
    EXPECT_EQ(read_length, length);
    // With length 0 the reference is left as it was, and a new ScopedBlock starts out null.
    if (length == 0) {
      EXPECT_EQ(block.data(), nullptr);
    } else {
      ASSERT_NE(block.data(), nullptr);
      EXPECT_EQ(block.size(), length);
      EXPECT_EQ(Bytes(block.data(), block.data() + length), data);
    }
    ScopedBlock second;
    ASSERT_EQ(reader->ReadRecord(&tag, &read_length, second.ref()), RS_OK);
    EXPECT_EQ(tag, 0x2009);
    EXPECT_EQ(std::memcmp(second.data(), "ok", 2), 0);
    ScopedBlock none;
    EXPECT_EQ(reader->ReadRecord(&tag, &read_length, none.ref()), RS_END_OF_DATA);
  }
}

TEST_P(BoundaryLengthTest, HeadersThatCouldNotBeReadBackAreRefusedAndNothingIsWritten) {
  struct Case {
    WORD tag;
    // Tag 0 is refused with and without data; 0xFFF1 is the first length above the limit and
    // 0xFFFF the largest a WORD can hold.
    WORD length;
  } const cases[] = {{0, 0}, {0, 4}, {0x2008, 0xFFF1}, {0x2008, 0xFFFF}};
  // Long enough for the largest case, so a refusal cannot come from missing data.
  const Bytes data = Pattern(0xFFFF);
  OwnedStream writer(OpenWriter());
  for (const Case& c : cases) {
    EXPECT_EQ(writer->WriteRecord(c.tag, c.length, data.data()), RS_BAD_RECORD)
        << c.tag << "/" << c.length;
  }
  ASSERT_EQ(CloseStream(writer.release()), RS_OK);
  EXPECT_TRUE(Written().empty());
}

TEST_P(BoundaryLengthTest, StoredHeadersWithTagZeroOrTooLongAreBadRecords) {
  struct Case {
    WORD tag;
    WORD length;
  } const cases[] = {{0, 0}, {0, 2}, {0x2008, 0xFFF1}, {0x2008, 0xFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tag << "/" << c.length);
    // As much data behind the header as a block can hold, so that in a file only the header
    // itself can be at fault.
    const Bytes record = RecordBytes(c.tag, c.length, Pattern(std::min<size_t>(c.length, 0xFFFB)));
    // For length 0xFFFF the data is cut to 0xFFFB bytes, which with the header makes 65535, the
    // largest 16-bit size. For 0xFFF1 all the data is there.
    OwnedStream reader(OpenReaderOver(record));
    WORD tag = 0;
    WORD length = 0;
    ScopedBlock block;
    EXPECT_EQ(reader->PeekRecordHeader(&tag, &length), RS_BAD_RECORD);
    // The old reader has to go first. In the next statement the argument is evaluated before reset
    // closes anything, so the file would be rewritten, or the block freed, under a reader still
    // open on it.
    reader.reset();
    reader.reset(OpenReaderOver(record));
    EXPECT_EQ(reader->ReadRecord(&tag, &length, block.ref()), RS_BAD_RECORD);
    EXPECT_EQ(block.data(), nullptr);
    // Meets the same header again, since the failed read did not move past it.
    EXPECT_EQ(reader->SkipRecord(), RS_BAD_RECORD);
  }
}

// The result becomes the last part of each test's name, which shows at once which kind failed.
std::string KindName(const ::testing::TestParamInfo<Kind>& info) {
  return info.param == Kind::kFile ? "File" : "Block";
}

INSTANTIATE_TEST_SUITE_P(BothKinds, BoundaryLengthTest,
                         ::testing::Values(Kind::kFile, Kind::kBlock), KindName);

class SharedOperationsTest : public StreamKindTest {};

TEST_P(SharedOperationsTest, ARecordOfLengthZeroIsItsHeaderAloneAndLeavesTheReferenceAlone) {
  OwnedStream writer(OpenWriter());
  ASSERT_EQ(writer->WriteRecord(0x202A, 0, nullptr), RS_OK);
  ASSERT_EQ(CloseStream(writer.release()), RS_OK);
  EXPECT_EQ(Written(), RecordBytes(0x202A, 0, {}));

  OwnedStream reader(OpenReaderOverWritten());
  // Holds a block beforehand, so the test can tell a reference left alone from one set to null or
  // to a new block.
  ScopedBlock earlier;
  ASSERT_TRUE(AllocBlock(earlier.ref(), 3));
  BYTE* const before = earlier.data();
  WORD tag = 0;
  // Starts at a value other than 0 to prove that the read stores the length.
  WORD length = 7;
  ASSERT_EQ(reader->ReadRecord(&tag, &length, earlier.ref()), RS_OK);
  EXPECT_EQ(tag, 0x202A);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(earlier.data(), before);
}

TEST_P(SharedOperationsTest, ARecordRunningPastTheEndIsBadAndNotConsumed) {
  // The second header promises 10 bytes but only 5 follow, so the header is valid by itself and
  // the fault is in the data.
  const Bytes bytes =
      Concat({RecordBytes(0x2011, 3, {'a', 'b', 0}), RecordBytes(0x2004, 10, Pattern(5))});
  OwnedStream reader(OpenReaderOver(bytes));
  WORD tag = 0;
  WORD length = 0;
  ScopedBlock first;
  ASSERT_EQ(reader->ReadRecord(&tag, &length, first.ref()), RS_OK);
  // A second attempt meets the same record: the failed one consumed nothing.
  for (int attempt = 0; attempt < 2; ++attempt) {
    ScopedBlock block;
    EXPECT_EQ(reader->ReadRecord(&tag, &length, block.ref()), RS_BAD_RECORD);
    EXPECT_EQ(block.data(), nullptr);
  }
}

TEST_P(SharedOperationsTest, FindRecordStopsAtTheWantedHeaderOrAtTheEnd) {
  const Bytes bytes = Concat({RecordBytes(0x2019, 2, {'x', 0}), RecordBytes(0x2007, 2, {3, 0}),
                              RecordBytes(0x2011, 2, {'y', 0})});
  OwnedStream reader(OpenReaderOver(bytes));
  ASSERT_EQ(reader->FindRecord(0x2007), RS_OK);
  WORD tag = 0;
  WORD length = 0;
  ScopedBlock block;
  ASSERT_EQ(reader->ReadRecord(&tag, &length, block.ref()), RS_OK);
  EXPECT_EQ(tag, 0x2007);
  // The value 3 belongs to the middle record, so the search stopped at its header and left it for
  // ReadRecord.
  EXPECT_EQ(block.data()[0], 3);

  // The search goes forward only: the first record is behind it now.
  EXPECT_EQ(reader->FindRecord(0x2019), RS_END_OF_DATA);
  // The failed search has used up the records it passed: the stream now stands at the end, not
  // where the search began.
  ScopedBlock none;
  EXPECT_EQ(reader->ReadRecord(&tag, &length, none.ref()), RS_END_OF_DATA);
}

TEST_P(SharedOperationsTest, FindRecordEndsAtADamagedHeader) {
  // The middle record has tag 0 but a believable length of 2. Skipping by that length would reach
  // the wanted 0x2007, which is exactly what the search must not do.
  const Bytes bytes = Concat({RecordBytes(0x2019, 2, {'x', 0}), RecordBytes(0, 2, {0, 0}),
                              RecordBytes(0x2007, 2, {3, 0})});
  OwnedStream reader(OpenReaderOver(bytes));
  EXPECT_EQ(reader->FindRecord(0x2007), RS_BAD_RECORD);
}

TEST_P(SharedOperationsTest, TheForwardersAndWriteBlockRecordWriteAndReadRecords) {
  ScopedBlock block;
  ASSERT_TRUE(AllocBlock(block.ref(), 5));
  // Copies 5 bytes, the terminating zero included.
  std::memcpy(block.data(), "abcd", 5);
  OwnedStream writer(OpenWriter());
  // The refusal comes before anything is written, so the stored bytes compared below hold only the
  // two records that follow.
  EXPECT_EQ(writer->WriteBlockRecord(0x2011, 0, nullptr), RS_NO_MEMORY);
  EXPECT_EQ(StreamWriteBlockRecord(writer.get(), 0x2011, block.size(), block.data()), RS_OK);
  EXPECT_EQ(StreamWriteRecord(writer.get(), 0x2004, 2, "p"), RS_OK);
  ASSERT_EQ(CloseStream(writer.release()), RS_OK);
  EXPECT_EQ(Written(), Concat({RecordBytes(0x2011, 5, {'a', 'b', 'c', 'd', 0}),
                               RecordBytes(0x2004, 2, {'p', 0})}));

  OwnedStream reader(OpenReaderOverWritten());
  WORD tag = 0;
  WORD length = 0;
  ScopedBlock first;
  ASSERT_EQ(StreamReadRecord(reader.get(), &tag, &length, first.ref()), RS_OK);
  EXPECT_EQ(Bytes(first.data(), first.data() + first.size()), Bytes({'a', 'b', 'c', 'd', 0}));
}

INSTANTIATE_TEST_SUITE_P(BothKinds, SharedOperationsTest,
                         ::testing::Values(Kind::kFile, Kind::kBlock), KindName);

// A stream kind that offers nothing of its own gets the base class's answers.
class BareStream : public RecordStream {};

// BareStream overrides nothing, so each call lands in the base class.
TEST(RecordStreamBase, AnswersFailureForWhatAStreamKindDoesNotOffer) {
  BareStream stream;
  WORD tag = 0;
  WORD length = 0;
  const BYTE* data = nullptr;
  BYTE* block = nullptr;
  EXPECT_EQ(stream.IsFileStream(), 0);
  EXPECT_EQ(stream.IsBlockStream(), 0);
  EXPECT_EQ(stream.Close(), RS_OK);
  EXPECT_EQ(stream.ReadRecordInPlace(&tag, &length, &data), RS_FAILED);
  EXPECT_EQ(stream.ReadRecord(&tag, &length, &block), RS_FAILED);
  EXPECT_EQ(stream.WriteRecord(1, 0, nullptr), RS_FAILED);
  EXPECT_EQ(stream.PeekRecordHeader(&tag, &length), RS_FAILED);
  EXPECT_EQ(stream.SkipRecord(), RS_FAILED);
  // The first peek already fails, which ends the search loop at once with that same code.
  EXPECT_EQ(stream.FindRecord(1), RS_FAILED);
  const BYTE bytes[2] = {1, 2};
  // The bytes are not null, so the call passes the null check and the RS_FAILED comes from
  // WriteRecord.
  EXPECT_EQ(stream.WriteBlockRecord(1, 2, bytes), RS_FAILED);
}

}  // namespace
