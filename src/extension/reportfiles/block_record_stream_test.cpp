/*
 * Drives block streams and checks the bytes and length of the caller's block, not only the result
 * codes. The writer tests follow a block from its first allocation through growth to the final
 * cut; the reader tests lay out bytes by hand and check what each layout answers. A stream keeps
 * the address of the block variable, so each block is declared before the stream over it and
 * outlives it. Tests that look at the block after the end release the stream into CloseStream
 * first.
 */
#include "extension/reportfiles/block_record_stream.h"

#include <gtest/gtest.h>

#include <cstring>

#include "extension/reportfiles/record_files.h"
#include "extension/reportfiles/stream_test_support.h"

namespace {

using reportfiles_test::Bytes;
using reportfiles_test::Concat;
using reportfiles_test::Pattern;
using reportfiles_test::RecordBytes;

// A block holding exactly `bytes`.
void Fill(ScopedBlock* block, const Bytes& bytes) {
  // A failed ASSERT returns only from this helper; the calling test goes on.
  ASSERT_TRUE(AllocBlock(block->ref(), bytes.size()));
  if (!bytes.empty()) std::memcpy(block->data(), bytes.data(), bytes.size());
}

TEST(BlockWriter, StartsOnA256ByteBlockAndCutsItToTheRecordsWritten) {
  ScopedBlock block;
  RecordStream* writer = nullptr;
  ASSERT_EQ(CreateBlockWriter(block.ref(), &writer), RS_OK);
  EXPECT_EQ(block.size(), 256);
  EXPECT_EQ(writer->IsBlockStream(), 1);
  EXPECT_EQ(writer->IsFileStream(), 0);
  const Bytes ten = Pattern(10);
  const Bytes twenty = Pattern(20, 50);
  ASSERT_EQ(writer->WriteRecord(0x2008, 10, ten.data()), RS_OK);
  ASSERT_EQ(writer->WriteRecord(0x2009, 20, twenty.data()), RS_OK);
  // The records take 14 and 24 bytes, so both fit in the first 256 and the block is not resized.
  EXPECT_EQ(block.size(), 256);
  ASSERT_EQ(CloseStream(writer), RS_OK);
  // The cut comes from the destructor, which CloseStream runs after Close: (4 + 10) + (4 + 20) =
  // 38.
  ASSERT_EQ(block.size(), 38);
  EXPECT_EQ(Bytes(block.data(), block.data() + 38),
            Concat({RecordBytes(0x2008, 10, ten), RecordBytes(0x2009, 20, twenty)}));
}

TEST(BlockWriter, GrowsToTheRecordAnd256BytesOfSlackWhenItDoesNotFit) {
  struct Step {
    WORD length;
    WORD sizeAfter;  // the block's length after writing the record
  } const steps[] = {
      {300, 560},  // 0 + 300 + 260
      {200, 560},  // 304 + 204 = 508 still fits
      {100, 868},  // 508 + 100 + 260
      {0, 868},
  };
  ScopedBlock block;
  RecordStream* raw = nullptr;
  ASSERT_EQ(CreateBlockWriter(block.ref(), &raw), RS_OK);
  OwnedStream writer(raw);
  size_t written = 0;
  // The third record needs 508 + 4 + 100 = 612 bytes, more than 560, so the block grows to 612 +
  // 256 = 868. The last is a bare header ending at 616, which fits.
  for (const Step& step : steps) {
    const Bytes data = Pattern(step.length);
    ASSERT_EQ(writer->WriteRecord(0x2030, step.length, data.data()), RS_OK);
    written += step.length + 4;
    EXPECT_EQ(block.size(), step.sizeAfter) << "after a record of " << step.length;
    // Growth is seen through the owner's reference: the bytes are at its current address.
    EXPECT_EQ(Bytes(block.data() + written - step.length, block.data() + written), data);
  }
  // Releasing first keeps OwnedStream from closing and deleting the same stream again.
  ASSERT_EQ(CloseStream(writer.release()), RS_OK);
  EXPECT_EQ(block.size(), written);
}

TEST(BlockWriter, ARecordThatWouldPassTheBlockLimitIsRefusedAndNothingChanges) {
  ScopedBlock block;
  RecordStream* raw = nullptr;
  ASSERT_EQ(CreateBlockWriter(block.ref(), &raw), RS_OK);
  OwnedStream writer(raw);
  const Bytes big = Pattern(0xFFF0);
  // With slack the block would be 65524 + 256 = 65780 bytes, past the limit of 65535, so the size
  // is capped there.
  ASSERT_EQ(writer->WriteRecord(0x2031, 0xFFF0, big.data()), RS_OK);  // 65524 bytes
  // The slack is cut short at the limit instead of failing the record that fits.
  EXPECT_EQ(block.size(), 0xFFFF);
  BYTE* const before = block.data();
  const Bytes eight = Pattern(8);
  // MakeRoom refuses before a byte is stored or the position moves, so the next write still starts
  // at 65524.
  EXPECT_EQ(writer->WriteRecord(0x2032, 8, eight.data()), RS_NO_MEMORY);  // would need 65536
  EXPECT_EQ(block.data(), before);
  EXPECT_EQ(block.size(), 0xFFFF);
  // 65524 + 4 + 7 = 65535 fits the block as it stands and brings the position to the largest value
  // a WORD holds.
  ASSERT_EQ(writer->WriteRecord(0x2033, 7, eight.data()), RS_OK);  // exactly 65535
  ASSERT_EQ(CloseStream(writer.release()), RS_OK);
  EXPECT_EQ(block.size(), 0xFFFF);
}

TEST(BlockReader, ReadsInPlaceWithoutCopyingAndNeverChangesTheBlock) {
  ScopedBlock block;
  Fill(&block, Concat({RecordBytes(0x2011, 4, {'m', 'e', 'l', 0}), RecordBytes(0x2004, 0, {})}));
  RecordStream* raw = nullptr;
  ASSERT_EQ(OpenBlockReader(block.ref(), &raw), RS_OK);
  OwnedStream reader(raw);
  WORD tag = 0;
  WORD length = 0;
  const BYTE* data = nullptr;
  ASSERT_EQ(reader->ReadRecordInPlace(&tag, &length, &data), RS_OK);
  EXPECT_EQ(tag, 0x2011);
  EXPECT_EQ(length, 4);
  // The pointer leads into the caller's block, just past the 4 header bytes, so it is good only as
  // long as that block stays put.
  EXPECT_EQ(data, block.data() + 4);
  ASSERT_EQ(reader->ReadRecordInPlace(&tag, &length, &data), RS_OK);
  EXPECT_EQ(tag, 0x2004);
  EXPECT_EQ(length, 0);
  // The position is now 8 + 4 = 12, equal to the block's length, which is the end rather than a
  // bad record.
  EXPECT_EQ(reader->ReadRecordInPlace(&tag, &length, &data), RS_END_OF_DATA);
  BYTE* const before = block.data();
  ASSERT_EQ(CloseStream(reader.release()), RS_OK);
  EXPECT_EQ(block.data(), before);
  EXPECT_EQ(block.size(), 12);
}

TEST(BlockReader, EndsOrStopsAsItsBytesSay) {
  struct Case {
    const char* what;
    Bytes bytes;
    RsResult first;
  } const cases[] = {
      {"empty block", {}, RS_END_OF_DATA},
      {"1 byte", Pattern(1), RS_BAD_RECORD},
      {"3 bytes", Pattern(3), RS_BAD_RECORD},
      {"a tail of zero bytes", Bytes(20, 0), RS_BAD_RECORD},
      {"data past the end", RecordBytes(0x2008, 6, Pattern(5)), RS_BAD_RECORD},
      {"exactly one record", RecordBytes(0x2008, 5, Pattern(5)), RS_OK},
  };
  // Only a position exactly at the end gives RS_END_OF_DATA; 1 to 3 left-over bytes cannot hold a
  // header and are a bad record. In the case with data past the end, the header claims 6 bytes but
  // 9 - 4 = 5 remain.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedBlock block;
    Fill(&block, c.bytes);
    RecordStream* raw = nullptr;
    ASSERT_EQ(OpenBlockReader(block.ref(), &raw), RS_OK);
    OwnedStream reader(raw);
    WORD tag = 0;
    WORD length = 0;
    ScopedBlock record;
    EXPECT_EQ(reader->ReadRecord(&tag, &length, record.ref()), c.first);
  }
}

TEST(BlockReader, NoBlockMeansNoRecords) {
  BYTE* nothing = nullptr;
  RecordStream* raw = nullptr;
  // The reader takes a null block as length 0, so no header is looked for.
  ASSERT_EQ(OpenBlockReader(&nothing, &raw), RS_OK);
  OwnedStream reader(raw);
  WORD tag = 0;
  WORD length = 0;
  ScopedBlock record;
  EXPECT_EQ(reader->ReadRecord(&tag, &length, record.ref()), RS_END_OF_DATA);
  EXPECT_EQ(reader->FindRecord(0x2036), RS_END_OF_DATA);
}

TEST(BlockReader, AfterCloseThereAreNoRecords) {
  ScopedBlock block;
  Fill(&block, RecordBytes(0x2008, 1, {7}));
  // Built directly rather than through OpenBlockReader, because CloseStream would delete the
  // object and this test calls it after Close. The destructor closes it a second time, which only
  // sets the null pointer again.
  BlockRecordStream reader(block.ref(), false);
  ASSERT_EQ(reader.Close(), RS_OK);
  WORD tag = 0;
  WORD length = 0;
  EXPECT_EQ(reader.PeekRecordHeader(&tag, &length), RS_END_OF_DATA);
}

}  // namespace
