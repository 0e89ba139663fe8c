/*
 * Runs the cursor, CopyRecords and RewriteReport on real files in a temporary directory. Tables of
 * byte sequences check where a file or a section counts as ended and where as damaged. The rewrite
 * tests compare the report's bytes and the directory's file names afterwards, so a leftover new
 * file shows up as well. Failures come from injected file faults, which the fixture clears before
 * and after each test so that none reaches the next one.
 */
#include "extension/reportfiles/report_rewrite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <win/file_faults.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "extension/reportfiles/report_test_support.h"
#include "temp_home.h"

namespace {

using namespace report_test;
namespace fs = std::filesystem;

// The names are sorted because a directory iterator gives them in no fixed order.
std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Copies every record unchanged.
long CopyAll(const std::string& source, const std::string& destination) {
  return CopyRecords(
      source.c_str(), destination.c_str(),
      [](size_t, RecordCursor& record, RecordStream& out) { return CopyRecord(record, out); });
}

class ReportRewriteTest : public ::testing::Test {
 protected:
  void SetUp() override { QvFileFaultReset(); }
  void TearDown() override { QvFileFaultReset(); }

  qv::testing::TempDir dir_;
};

// Only the end of the bytes ends a file: what stops a read anywhere else is damage.
TEST_F(ReportRewriteTest, FileEndsOnlyWhereItsBytesEnd) {
  const Bytes good = Concat({Rec(0x1019, Text("T")), Rec(0x5001)});
  // The stray tails of one and three bytes are shorter than a record header. The record cut short
  // declares 10 data bytes and holds 2.
  struct Case {
    const char* what;
    Bytes bytes;
    long copied;  // -1: refused as damaged
  } cases[] = {
      {"empty file", {}, 0},
      {"two whole records", good, 2},
      {"one stray byte after the records", Concat({good, {7}}), -1},
      {"three stray bytes", Concat({good, {7, 0, 0}}), -1},
      {"data cut short", Concat({good, reportfiles_test::RecordBytes(0x1019, 10, {1, 2})}), -1},
      {"tag 0", Concat({good, Rec(0, {1})}), -1},
      {"length above the limit", Concat({reportfiles_test::RecordBytes(0x1019, 0xFFF1, {})}), -1},
  };
  for (const Case& c : cases) {
    const std::string source = dir_.file("source.rpt"), copy = dir_.file("copy.rpt");
    WriteFileBytes(source, c.bytes);
    // CopyRecords writes into an existing file without cutting it, so a longer copy from the case
    // before would leave its tail behind.
    fs::remove(copy);
    EXPECT_EQ(CopyAll(source, copy), c.copied) << c.what;
    // A refused copy may already hold records: with one stray byte, both good records are written
    // before the damage is met. Its bytes are therefore compared only after success.
    if (c.copied >= 0) {
      EXPECT_EQ(ReadFileBytes(copy), c.bytes) << c.what;
    }
  }
}

// A section may end in zero bytes; any other tail is damage.
TEST_F(ReportRewriteTest, SectionEndsAtItsEndOrAtAZeroTail) {
  // Five zero bytes would be enough for a header with tag 0 and length 0, yet they must count as
  // the end and not as a second record. In the stray tail {0, 1} the single nonzero byte makes it
  // damage. The last case declares 9 data bytes and holds 1.
  struct Case {
    const char* what;
    Bytes bytes;
    RecordCursor::Step last;
    int records;
  } cases[] = {
      {"no block", {}, RecordCursor::Step::kEnd, 0},
      {"two records", Concat({Rec(0x2004, Text("x")), Rec(0x2011)}), RecordCursor::Step::kEnd, 2},
      {"zero tail", Concat({Rec(0x2004, Text("x")), {0, 0, 0, 0, 0}}), RecordCursor::Step::kEnd, 1},
      {"stray tail", Concat({Rec(0x2004, Text("x")), {0, 1}}), RecordCursor::Step::kDamaged, 1},
      {"record past the end", reportfiles_test::RecordBytes(0x2004, 9, {1}),
       RecordCursor::Step::kDamaged, 0},
  };
  for (const Case& c : cases) {
    ScopedBlock block;
    // The empty case allocates nothing, so the reader and the cursor work on an empty block and
    // must report the end at the first step.
    if (!c.bytes.empty()) {
      ASSERT_TRUE(AllocBlock(block.ref(), c.bytes.size()));
      std::copy(c.bytes.begin(), c.bytes.end(), block.data());
    }
    RecordStream* reader = nullptr;
    ASSERT_EQ(OpenBlockReader(block.ref(), &reader), RS_OK);
    OwnedStream owned(reader);
    RecordCursor cursor(reader, block.data());
    int records = 0;
    RecordCursor::Step step;
    while ((step = cursor.Next()) == RecordCursor::Step::kRecord) ++records;
    EXPECT_EQ(step, c.last) << c.what;
    EXPECT_EQ(records, c.records) << c.what;
  }
}

TEST_F(ReportRewriteTest, NewContentIsWrittenBesideTheReportAndTakesItsPlace) {
  const std::string report = dir_.file("report.rpt");
  // The old content is longer than the new one, so old bytes left at the end would show in the
  // comparison below.
  const Bytes old = Concat({Rec(0x5001, {1, 2}), Rec(0x1019, Text("old title, long"))});
  WriteFileBytes(report, old);
  // Sets a known mode, which the new file must carry after the rename.
  ASSERT_EQ(chmod(report.c_str(), 0640), 0);
  std::string seen;
  const int done = RewriteReport(
      report.c_str(), report.c_str(), [&](const char* source, const char* destination) {
        seen = destination;
        // The report is still whole while the new file is written.
        EXPECT_EQ(ReadFileBytes(report), old);
        return CopyRecords(source, destination,
                           [](size_t index, RecordCursor& r, RecordStream& out) {
                             // Record 0 is copied, and record 1 is dropped by answering RS_OK
                             // without writing. The result is still 2, because CopyRecords counts
                             // the records read, not those written.
                             return index == 0 ? CopyRecord(r, out) : RS_OK;
                           }) == 2;
      });
  EXPECT_EQ(done, 1);
  EXPECT_EQ(fs::path(seen).parent_path(), dir_.path());
  EXPECT_EQ(ReadFileBytes(report), Rec(0x5001, {1, 2}));
  EXPECT_EQ(fs::status(report).permissions(), fs::perms(0640));
  EXPECT_EQ(FilesIn(dir_.path()), std::vector<std::string>{"report.rpt"});
}

TEST_F(ReportRewriteTest, FailedCopyLeavesTheReportAndNoNewFile) {
  const std::string report = dir_.file("report.rpt");
  const Bytes old = Concat({Rec(0x5001, {1, 2}), Rec(0x1019, Text("title"))});
  WriteFileBytes(report, old);
  struct Case {
    const char* what;
    const char* function;  // the file function that fails on its first call during the copy
  } cases[] = {{"a write fails", "WriteFile"},
               {"a read fails", "ReadFile"},
               {"the new file cannot be closed", "CloseHandle"}};
  for (const Case& c : cases) {
    const int done =
        RewriteReport(report.c_str(), report.c_str(), [&](const char* source, const char* dest) {
          // The fault is set inside the callback, when RewriteReport has already made the new
          // file, so it strikes the copy itself. It is reset before the callback returns, so that
          // deleting the new file is not hit too.
          EXPECT_TRUE(QvFileFaultFailCall(c.function, 1, ERROR_ACCESS_DENIED, QV_FILE_FAULT_FROM));
          const bool copied = CopyAll(source, dest) >= 0;
          QvFileFaultReset();
          return copied;
        });
    EXPECT_EQ(done, 0) << c.what;
    EXPECT_EQ(ReadFileBytes(report), old) << c.what;
    EXPECT_EQ(FilesIn(dir_.path()), std::vector<std::string>{"report.rpt"}) << c.what;
  }
}

TEST_F(ReportRewriteTest, NoPlaceForTheNewFileFailsBeforeAnythingIsWritten) {
  const std::string report = dir_.file("report.rpt");
  WriteFileBytes(report, Rec(0x5001));
  bool called = false;
  ASSERT_TRUE(QvFileFaultFailCall("GetTempFileNameA", 1, ERROR_ACCESS_DENIED, QV_FILE_FAULT_ONCE));
  // The callback would answer true if it ran, so the 0 has to come from the failed creation of the
  // new file.
  EXPECT_EQ(RewriteReport(report.c_str(), report.c_str(),
                          [&](const char*, const char*) { return called = true; }),
            0);
  EXPECT_FALSE(called);
  EXPECT_EQ(ReadFileBytes(report), Rec(0x5001));
}

TEST(ReportRecordText, TextEndsAtTheFirstZeroByteOrTheRecordsEnd) {
  qv::testing::TempDir dir;
  const std::string path = dir.file("texts.rpt");
  // The four records cover a terminated text, a zero byte in the middle, no zero byte at all,
  // where the record's length ends the text, and a record without data, which gives an empty text.
  WriteFileBytes(path, Concat({Rec(0x2011, Text("Folder")), Rec(0x2011, {'a', 0, 'b', 0}),
                               Rec(0x2011, {'n', 'o', 'z'}), Rec(0x2011)}));
  RecordStream* in = nullptr;
  ASSERT_EQ(OpenFileStream(path.c_str(), OF_READ, OF_SHARE_DENY_WRITE, &in), RS_OK);
  OwnedStream owned(in);
  RecordCursor cursor(in);
  std::vector<std::string> texts;
  while (cursor.Next() == RecordCursor::Step::kRecord) texts.push_back(cursor.text());
  EXPECT_EQ(texts, (std::vector<std::string>{"Folder", "a", "noz", ""}));
}

}  // namespace
