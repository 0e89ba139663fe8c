// The print library's operations, driven the way the mail extension lays out a report from a
// folder view, on a copy of the installed template.
#include "qvpe32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "reportfile/engine_record_tags.h"
#include "reportfile/report_file_reader.h"
#include "reportfile/report_file_writer.h"
#include "temp_home.h"

namespace {

using qv::report::Group;
using qv::report::ObjectKind;
using qv::report::ReportDefinition;
using qv::report::ReportObject;
using qv::report::SortField;
using qv::report::StoredField;

std::vector<char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Type 11 gets length 254 and the other types 4. The length matters later because it sets the
// default width of a new field object: 254 is capped at 30 characters, 4 stays 4.
StoredField Field(const char* name, uint16_t type) {
  StoredField field;
  field.name = name;
  field.fieldType = type;
  field.length = type == 11 ? 254 : 4;
  field.width = field.length;
  return field;
}

// A view column as the extension reads it: heading text, width in characters, flags.
struct Column {
  const char* heading;
  int16_t width;
  uint16_t flags;
};

// Gives each test its own copy of the report, so a test may delete or overwrite path_ without
// touching the installed template. The engine's jobs are shared state, and TearDown closes the
// engine so that a job left open by one test cannot reach the next.
class PrintEngineTest : public ::testing::Test {
 protected:
  // The file has to be complete before a test opens a job on it: a job reads the whole definition
  // when it opens, and later changes to the file do not reach it.
  void SetUp() override {
    const auto installed = qv::testing::BuildDir() / "share/qv/templates/Template.rpt";
    ASSERT_TRUE(std::filesystem::exists(installed)) << installed;
    std::filesystem::copy_file(installed, path_);
    // The folder's fields, as the extension stores them before it edits the report.
    ReportDefinition report;
    ASSERT_EQ(qv::report::ReadReportFile(path_, &report), qv::report::ReportFileResult::kOk);
    // Replaces the template's field list, so a name resolves in these tests if it is one of these
    // five.
    report.database->fields = {Field("Attachment", 8), Field("From", 11), Field("Importance", 4),
                               Field("Received", 11), Field("Subject", 11)};
    report.database->profileName = "Default";
    report.database->tableLocation = "Mailbox@Inbox";
    ASSERT_EQ(qv::report::WriteReportFile(path_, report), qv::report::ReportFileResult::kOk);
    ASSERT_NE(EngineOpen(), 0);
  }
  void TearDown() override { EngineClose(); }

  // The ASSERT_ macros need a function returning void, so this helper uses EXPECT_. A failed read
  // is recorded as a failure and the caller goes on with whatever the definition then holds.
  ReportDefinition Saved(const std::string& path) {
    ReportDefinition report;
    EXPECT_EQ(qv::report::ReadReportFile(path, &report), qv::report::ReportFileResult::kOk);
    return report;
  }

  // The extension's column layout: column 0 is passed over, a column that is not a field of the
  // report takes no room.
  static void PlaceColumnFields(WORD job, const std::vector<Column>& columns) {
    // The running left edge, in the same twips as the widths; it moves on only after a column has
    // been placed.
    int16_t x = 0;
    for (size_t i = 1; i < columns.size(); ++i) {
      const Column& column = columns[i];
      const DWORD field = EngineAddFieldObject(job, column.heading);
      // Skipping here, before the heading is added and before x moves, is what keeps an unknown
      // column from leaving a stray heading or a gap.
      if (field == 0) continue;
      const DWORD heading = EngineAddHeadingObject(job, column.heading);
      // Narrowed to int16_t because std::max needs both arguments of one type, and column.width is
      // an int16_t.
      const auto length = static_cast<int16_t>(std::strlen(column.heading));
      // Flag 0x0008 changes the unit of column.width from whole characters (120 twips) to sixths
      // of one (20 twips), so the heading length is multiplied by 6 before the two are compared.
      // For a 7-character heading and a width of 60, the flag gives 60 * 20 = 1200, and without it
      // the result is 60 * 120 = 7200.
      const int16_t width =
          (column.flags & 0x0008)
              ? static_cast<int16_t>(std::max<int16_t>(6 * length, column.width) * 20)
              : static_cast<int16_t>(std::max(length, column.width) * 6 * 20);
      EngineSetObjectWidth(job, field, width);
      EngineSetObjectWidth(job, heading, width);
      // Field and heading go to different sections but share left edge and width, which keeps each
      // heading in line with its data.
      EngineSetObjectPosition(job, field, 4000, 0, x);
      EngineSetObjectPosition(job, heading, 2000, 3, x);
      // Leaves 40 twips between columns: after From at 0 with width 2400, the next column starts
      // at 2440.
      x = static_cast<int16_t>(x + width + 40);
    }
  }

  // Must stay declared before path_, whose initialiser calls dir_.file(); members are initialised
  // in declaration order.
  qv::testing::TempDir dir_;
  std::string path_ = dir_.file("report.rpt");
};

TEST_F(PrintEngineTest, AViewLayoutBecomesFieldsHeadingsSortGroupsAndFormula) {
  const ReportDefinition before = Saved(path_);
  const WORD job = EngineOpenJob(path_.c_str());
  ASSERT_NE(job, 0);
  // Importance is column 0 and is passed over. Not A Field produces no object and uses up no
  // handle, so Subject follows From directly and the handles run from 1 to 4.
  PlaceColumnFields(
      job,
      {{"Importance", 10, 0}, {"From", 20, 0}, {"Not A Field", 12, 0}, {"Subject", 30, 0x0008}});
  EngineSetSortField(job, 0, "{Folder.Received}", 0);
  EngineSetGroup(job, 0, "{Folder.From}", 0, 1);
  EngineSetGroup(job, 1, "{Folder.Attachment}", 1, 0);
  EngineSetSelectionFormula(job, "{Folder.Importance} = 2");
  // With the file gone, the save can succeed only from what the job holds in memory, and it has to
  // create the file anew.
  ASSERT_TRUE(std::filesystem::remove(path_));
  ASSERT_NE(EngineSaveReport(job, path_.c_str()), 0);
  EngineCloseJob(job);

  const ReportDefinition saved = Saved(path_);
  // From: max(4, 20) * 120 = 2400; Subject with flag 0x0008: max(42, 30) * 20 = 840.
  const std::vector<ReportObject> objects = {
      {ObjectKind::kField, 1, "From", 4000, 0, 0, 2400},
      {ObjectKind::kHeading, 2, "From", 2000, 3, 0, 2400},
      {ObjectKind::kField, 3, "Subject", 4000, 0, 2440, 840},
      {ObjectKind::kHeading, 4, "Subject", 2000, 3, 2440, 840},
  };
  EXPECT_EQ(saved.objects, objects);
  // Direction 0 is stored as false and 1 as true, for sort fields and groups alike.
  EXPECT_EQ(saved.sortFields, (std::vector<SortField>{{"{Folder.Received}", false}}));
  EXPECT_EQ(saved.groups,
            (std::vector<Group>{{"{Folder.From}", 0, true}, {"{Folder.Attachment}", 1, false}}));
  EXPECT_EQ(saved.selectionFormula, "{Folder.Importance} = 2");
  // Everything the edit did not touch is as it was.
  EXPECT_EQ(saved.database, before.database);
  EXPECT_EQ(saved.options, before.options);
}

TEST_F(PrintEngineTest, AnUnknownFieldNameAnswersZeroAndLeavesTheReportUnchanged) {
  // The file was last written by the report writer in SetUp, so opening and saving it unedited is
  // expected to give back the same bytes. Comparing bytes also catches changes outside the fields
  // that ReportDefinition compares.
  const std::vector<char> original = FileBytes(path_);
  const WORD job = EngineOpenJob(path_.c_str());
  ASSERT_NE(job, 0);
  EXPECT_EQ(EngineAddFieldObject(job, "No Such Field"), 0u);
  EXPECT_EQ(EngineAddFieldObject(job, ""), 0u);
  EXPECT_EQ(EngineAddFieldObject(job, nullptr), 0u);
  EXPECT_EQ(EngineAddHeadingObject(job, "No Such Field"), 0u);
  // Saved under another name so that the source file can be checked separately for having stayed
  // as it was.
  const std::string copy = dir_.file("copy.rpt");
  ASSERT_NE(EngineSaveReport(job, copy.c_str()), 0);
  EngineCloseJob(job);
  EXPECT_EQ(FileBytes(copy), original);
  EXPECT_EQ(FileBytes(path_), original);
}

TEST_F(PrintEngineTest, FieldNamesMatchWithoutRegardToCaseAndKeepTheStoredSpelling) {
  const WORD job = EngineOpenJob(path_.c_str());
  const DWORD object = EngineAddFieldObject(job, "SUBJECT");
  ASSERT_NE(object, 0u);
  ASSERT_NE(EngineSaveReport(job, path_.c_str()), 0);
  EngineCloseJob(job);
  const ReportDefinition saved = Saved(path_);
  ASSERT_EQ(saved.objects.size(), 1u);
  EXPECT_EQ(saved.objects[0].fieldName, "Subject");
  // No position was set, so this is the section a new field object starts in.
  EXPECT_EQ(saved.objects[0].section, qv::report::kSectionDetails);
}

TEST_F(PrintEngineTest, SortFieldsAndGroupsReplaceAtTheirPositionOrAddAtTheEnd) {
  const WORD job = EngineOpenJob(path_.c_str());
  // Position 0 of an empty list adds From, and position 0 again replaces it with Subject. Position
  // 5 is past the single entry, so Received is added at index 1, not 5; position 2 then equals the
  // size and adds a third entry.
  ASSERT_NE(EngineSetSortField(job, 0, "{Folder.From}", 1), 0);
  ASSERT_NE(EngineSetSortField(job, 0, "{Folder.Subject}", 0), 0);
  ASSERT_NE(EngineSetSortField(job, 5, "{Received}", 1), 0);
  // A key that is not a field reference is a formula, kept as written.
  ASSERT_NE(EngineSetSortField(job, 2, "LowerCase({Folder.From})", 1), 0);
  // A level whose predecessor was skipped still becomes a group.
  ASSERT_NE(EngineSetGroup(job, 1, "{Folder.From}", 0, 0), 0);
  ASSERT_NE(EngineSaveReport(job, path_.c_str()), 0);
  EngineCloseJob(job);
  const ReportDefinition saved = Saved(path_);
  // "{Received}" was given without an alias and is stored with the report's own, as
  // "{Folder.Received}".
  EXPECT_EQ(saved.sortFields, (std::vector<SortField>{{"{Folder.Subject}", false},
                                                      {"{Folder.Received}", true},
                                                      {"LowerCase({Folder.From})", true}}));
  EXPECT_EQ(saved.groups, (std::vector<Group>{{"{Folder.From}", 0, false}}));
}

TEST_F(PrintEngineTest, OperationsThatNameNothingAnswerZeroAndChangeNothing) {
  const WORD job = EngineOpenJob(path_.c_str());
  ASSERT_NE(job, 0);
  // A valid object is needed so that the width and position cases below fail for their one bad
  // argument and not for a missing object.
  const DWORD object = EngineAddFieldObject(job, "From");
  ASSERT_NE(object, 0u);
  // One job is open, so the next number belongs to none.
  const WORD other_job = static_cast<WORD>(job + 1);
  // The calls run while the array is being initialised, in the order listed, so all of them are
  // over before the first result is checked. The text names the failing case in the test output.
  struct Case {
    const char* what;
    BOOL result;
  } const cases[] = {
      {"sort on an unknown field", EngineSetSortField(job, 0, "{Folder.Size}", 1)},
      {"sort through another alias", EngineSetSortField(job, 0, "{Inbox.From}", 1)},
      {"sort on no key", EngineSetSortField(job, 0, "", 1)},
      {"sort on no text", EngineSetSortField(job, 0, nullptr, 1)},
      {"sort direction 2", EngineSetSortField(job, 0, "{Folder.From}", 2)},
      {"group on an unknown field", EngineSetGroup(job, 0, "{Folder.Size}", 0, 1)},
      {"group condition 2", EngineSetGroup(job, 0, "{Folder.From}", 2, 1)},
      {"sort in no job", EngineSetSortField(other_job, 0, "{Folder.From}", 1)},
      {"formula in no job", EngineSetSelectionFormula(other_job, "TRUE")},
      {"formula in job 0", EngineSetSelectionFormula(0, "TRUE")},
      {"width of no object", EngineSetObjectWidth(job, object + 100, 100)},
      {"width of zero", EngineSetObjectWidth(job, object, 0)},
      {"negative width", EngineSetObjectWidth(job, object, -120)},
      {"position in an unknown section", EngineSetObjectPosition(job, object, 4001, 0, 0)},
      {"negative left", EngineSetObjectPosition(job, object, 4000, 0, -1)},
      {"position of no object", EngineSetObjectPosition(job, 0, 4000, 0, 0)},
      {"save of no job", EngineSaveReport(other_job, dir_.file("other.rpt").c_str())},
      {"save into a missing folder", EngineSaveReport(job, dir_.file("no/where.rpt").c_str())},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, 0) << c.what;
  EXPECT_EQ(EngineAddFieldObject(other_job, "From"), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("other.rpt")));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("no")));

  // The report holds the one object, where it was put, and nothing else changed.
  const ReportDefinition before = Saved(path_);
  ASSERT_NE(EngineSaveReport(job, path_.c_str()), 0);
  EngineCloseJob(job);
  ReportDefinition saved = Saved(path_);
  ASSERT_EQ(saved.objects.size(), 1u);
  EXPECT_EQ(saved.objects[0].section, qv::report::kSectionDetails);
  EXPECT_EQ(saved.objects[0].left, 0);
  // From has length 254, which the default width caps at 30 characters of 120 twips, 3600 in all.
  // The refused widths of 0 and -120 have not replaced it.
  EXPECT_EQ(saved.objects[0].width, 30 * 120);
  // Once the one expected difference is removed, the whole definition can be compared, which
  // covers sort fields, groups and formula as well.
  saved.objects.clear();
  EXPECT_EQ(saved, before);
}

TEST_F(PrintEngineTest, JobsNeedAnOpenEngineAndAReadableReportFile) {
  const std::string not_report = dir_.file("notes.txt");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the engine tries to read it.
  std::ofstream(not_report) << "not a report";
  EXPECT_EQ(EngineOpenJob(dir_.file("missing.rpt").c_str()), 0);
  EXPECT_EQ(EngineOpenJob(not_report.c_str()), 0);
  EXPECT_EQ(EngineOpenJob(nullptr), 0);

  // One file may be open in two jobs at once; each holds its own definition, so closing the first
  // leaves the second usable.
  const WORD first = EngineOpenJob(path_.c_str());
  const WORD second = EngineOpenJob(path_.c_str());
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  EXPECT_NE(first, second);
  EngineCloseJob(first);
  EXPECT_EQ(EngineAddFieldObject(first, "From"), 0u);
  EXPECT_NE(EngineAddFieldObject(second, "From"), 0u);

  // Closing the engine ends every job; a closed engine opens none.
  EngineClose();
  EXPECT_EQ(EngineAddFieldObject(second, "From"), 0u);
  EXPECT_EQ(EngineOpenJob(path_.c_str()), 0);
  // Reopening starts with no jobs. It also leaves the engine open for TearDown, which ends the job
  // opened on the next line.
  ASSERT_NE(EngineOpen(), 0);
  EXPECT_NE(EngineOpenJob(path_.c_str()), 0);
}

TEST_F(PrintEngineTest, AnEmptyFormulaRemovesTheSelection) {
  const WORD job = EngineOpenJob(path_.c_str());
  // A formula is set first so that the empty one has something to remove; the saved report must
  // then hold no formula at all, not an empty string.
  ASSERT_NE(EngineSetSelectionFormula(job, "{Folder.Importance} = 2"), 0);
  ASSERT_NE(EngineSetSelectionFormula(job, ""), 0);
  ASSERT_NE(EngineSaveReport(job, path_.c_str()), 0);
  EngineCloseJob(job);
  EXPECT_FALSE(Saved(path_).selectionFormula.has_value());
}

}  // namespace
