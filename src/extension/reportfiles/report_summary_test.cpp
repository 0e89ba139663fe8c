/*
 * Checks how ReportFile reads and rewrites its title and comments, using files built record by
 * record. The table cases give a file's bytes together with the expected texts or the expected
 * bytes afterwards, so the order of records, the replaced texts and the untouched records are
 * checked in one comparison. The last test covers rewrites that must fail, through bad input or a
 * failing write, and expects the old bytes to stay.
 */
#include <gtest/gtest.h>
#include <win/file_faults.h>

#include <optional>
#include <string>

#include "extension/reportfiles/report_file.h"
#include "extension/reportfiles/report_test_support.h"
#include "temp_home.h"

namespace {

using namespace report_test;
using namespace qv::report;

const Bytes kFirst = Rec(0x5001, {'Q', 'V', 'R', 'P', 1, 0});
// The alias record lies inside the section's data, so a cursor over the file sees one record here,
// and a rewrite copies it whole.
const Bytes kSection = Section({Rec(kTagTableAlias, Text("Folder"))});
const Bytes kEngine = Rec(0x5010, reportfiles_test::Pattern(12));

class ReportSummaryTest : public ::testing::Test {
 protected:
  void SetUp() override { QvFileFaultReset(); }
  void TearDown() override { QvFileFaultReset(); }

  std::string Write(const Bytes& bytes) {
    WriteFileBytes(path_, bytes);
    return path_;
  }

  qv::testing::TempDir dir_;
  // Declared after dir_, because members are initialized in order of declaration and this one uses
  // dir_.
  std::string path_ = dir_.file("report.rpt");
};

TEST_F(ReportSummaryTest, ReadSummaryTakesTheTextsUpToTheComments) {
  struct Case {
    const char* what;
    Bytes file;
    // No value means that no such record was read. An empty string means that the record was there
    // without text, whether it has length 0 or holds just a zero byte.
    std::optional<std::string> title, comments;
  } cases[] = {
      {"both", Concat({kFirst, Rec(kTagTitle, Text("T")), Rec(kTagComments, Text("C")), kEngine}),
       "T", "C"},
      {"the last title before the comments counts",
       Concat({kFirst, Rec(kTagTitle, Text("one")), kSection, Rec(kTagTitle, Text("two")),
               Rec(kTagComments, Text("C"))}),
       "two", "C"},
      {"a title after the comments is not read",
       Concat({kFirst, Rec(kTagComments, Text("C")), Rec(kTagTitle, Text("late"))}), std::nullopt,
       "C"},
      {"neither", Concat({kFirst, kSection}), std::nullopt, std::nullopt},
      {"empty texts", Concat({Rec(kTagTitle), Rec(kTagComments, Text(""))}), "", ""},
      {"empty file", {}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<std::string> title, comments;
    EXPECT_EQ(ReportFile(Write(c.file).c_str()).ReadSummary(title, comments), 1) << c.what;
    EXPECT_EQ(title, c.title) << c.what;
    EXPECT_EQ(comments, c.comments) << c.what;
  }
  // Texts not found are left as the caller set them.
  std::optional<std::string> title = "kept", comments = "kept too";
  EXPECT_EQ(ReportFile(Write(Concat({kFirst, Rec(kTagComments, Text("C"))})).c_str())
                .ReadSummary(title, comments),
            1);
  EXPECT_EQ(title, "kept");
  EXPECT_EQ(comments, "C");
  // Only a file that cannot be opened gives 0; the empty file above still gives 1 with no texts.
  EXPECT_EQ(ReportFile(dir_.file("missing.rpt").c_str()).ReadSummary(title, comments), 0);
}

TEST_F(ReportSummaryTest, WriteSummaryPutsTheTextsAfterTheFirstRecord) {
  // The first record is copied before its tag is looked at. With the title "first" in that place,
  // "first" stays, "New" is written after it, and the later title "again" is dropped. A null text
  // writes no record, but old records of both kinds are removed all the same.
  struct Case {
    const char* what;
    Bytes file;
    const char* title;
    const char* comments;
    Bytes after;
  } cases[] = {
      {"old texts replaced",
       Concat({kFirst, Rec(kTagTitle, Text("one")), kSection, Rec(kTagTitle, Text("two")),
               Rec(kTagComments, Text("old")), kEngine}),
       "New", "Notes",
       Concat({kFirst, Rec(kTagTitle, Text("New")), Rec(kTagComments, Text("Notes")), kSection,
               kEngine})},
      {"neither text removes both and changes nothing else",
       Concat(
           {kFirst, Rec(kTagComments, Text("old")), kSection, Rec(kTagTitle, Text("t")), kEngine}),
       nullptr, nullptr, Concat({kFirst, kSection, kEngine})},
      {"only comments", Concat({kFirst, kSection}), nullptr, "C",
       Concat({kFirst, Rec(kTagComments, Text("C")), kSection})},
      {"a first record that is a title stays first",
       Concat({Rec(kTagTitle, Text("first")), kSection, Rec(kTagTitle, Text("again"))}), "New",
       nullptr, Concat({Rec(kTagTitle, Text("first")), Rec(kTagTitle, Text("New")), kSection})},
      {"a first record of length 0", Concat({Rec(0x5001), kSection}), "T", nullptr,
       Concat({Rec(0x5001), Rec(kTagTitle, Text("T")), kSection})},
  };
  for (const Case& c : cases) {
    ReportFile report(Write(c.file).c_str());
    ASSERT_EQ(report.WriteSummary(c.title, c.comments), 1) << c.what;
    EXPECT_EQ(ReadFileBytes(path_), c.after) << c.what;
  }
}

TEST_F(ReportSummaryTest, AThreeLetterTitleHasLengthFour) {
  ReportFile report(Write(Concat({kFirst, kSection})).c_str());
  ASSERT_EQ(report.WriteSummary("Abc", nullptr), 1);
  const std::vector<Record> records = Parse(ReadFileBytes(path_));
  // The first record, the new title and the section make three; the null comments add none.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].tag, kTagTitle);
  // Three letters and the terminating zero byte, which the record's length includes.
  EXPECT_EQ(records[1].data.size(), 4u);
  std::optional<std::string> title, comments;
  ASSERT_EQ(report.ReadSummary(title, comments), 1);
  EXPECT_EQ(title, "Abc");
  EXPECT_EQ(comments, std::nullopt);
}

TEST_F(ReportSummaryTest, WriteSummaryFailsAndChangesNothingWhereItCannotWriteWhole) {
  const Bytes whole = Concat({kFirst, Rec(kTagTitle, Text("old")), kSection});
  // For the empty file CopyRecords answers 0, which WriteSummary refuses because there is no first
  // record to put the texts after; the other two give -1. The cut takes 3 of the section's 11 data
  // bytes, so the damage is met only after the first two records have been handled.
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"an empty file", {}},
      {"a file of stray bytes", {1, 2}},
      {"a file cut inside a record", Bytes(whole.begin(), whole.end() - 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReportFile(Write(c.file).c_str()).WriteSummary("T", "C"), 0) << c.what;
    EXPECT_EQ(ReadFileBytes(path_), c.file) << c.what;
  }
  EXPECT_EQ(ReportFile(dir_.file("missing.rpt").c_str()).WriteSummary("T", "C"), 0);

  Write(whole);
  // Set after the report itself is written, so that only the rewrite's calls count. The first
  // write succeeds and the second fails, which leaves a partly written new file to be deleted.
  ASSERT_TRUE(QvFileFaultFailCall("WriteFile", 2, ERROR_HANDLE_DISK_FULL, QV_FILE_FAULT_ONCE));
  EXPECT_EQ(ReportFile(path_.c_str()).WriteSummary("T", "C"), 0);
  EXPECT_EQ(ReadFileBytes(path_), whole);
  // One directory entry is the report alone, so the new file is gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
