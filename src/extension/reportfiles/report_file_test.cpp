/*
 * Runs ReportFile against real files in a temporary directory and compares the bytes on disk
 * before and after each operation. Helpers build a report from records, the operation under test
 * rewrites it, and the result is read back whole, as the records of its database section, or as a
 * directory listing that would show a leftover new file. The first fixture works on hand-built
 * sections and injects file faults; the second opens a folder of a described MAPI store and takes
 * its expected values from that folder's own fields. Fault settings and the message transcript
 * outlive a test, so the first fixture clears them in SetUp.
 */
#include "extension/reportfiles/report_file.h"

#include <gtest/gtest.h>
#include <mapi/qv_fault.h>
#include <qv/ui_script.h>
#include <win/file_faults.h>

#include <algorithm>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include "extension/reportfiles/report_test_support.h"
#include "extension/shell/extension_state.h"
#include "fields/engine_field_type.h"
#include "fields/field_descriptor.h"
#include "mapi/object_helpers.h"
#include "mapi/testing/store_fixture.h"
#include "temp_home.h"

namespace {

using namespace report_test;
using namespace qv::report;
namespace fs = std::filesystem;

constexpr char kCaption[] = "Report Client Extensions";

// A report file's sections around the database section: a first record, a title and an engine
// record with bytes that must pass through unchanged.
Bytes ReportWith(const Bytes& section) {
  // Parsed at the top level the result is four records: the first record at 0, the section at 1,
  // the title at 2 and the engine record at 3. The field list test picks records by these
  // positions, so a record added here shifts them. With empty bytes as the section only the three
  // outer records remain.
  return Concat({Rec(0x5001, {'Q', 'V', 'R', 'P', 1, 0}), section, Rec(0x1019, Text("Title")),
                 Rec(0x5010, reportfiles_test::Pattern(30))});
}

// Seven records whose positions the tests rely on: the profile name is at 1, the server path at 2
// and the table location at 4. Record 0x2003 stands between the location records, so a rewrite
// that grouped or appended them instead of replacing each in place would change the order and fail
// the comparison.
Bytes LocatedSection(const std::string& serverType) {
  return Section({Rec(kTagServerType, Text(serverType)), Rec(kTagProfileName, Text("Old")),
                  Rec(kTagServerPath, Text("Old Store@Old")), Rec(0x2003, {9, 9}),
                  Rec(kTagTableLocation, Text("Old Store@Old")),
                  Rec(kTagTableAlias, Text("Folder")), Rec(kTagDateOption, Words({1, 2, 3, 0}))});
}

std::vector<std::string> MessageBoxes() {
  std::vector<std::string> boxes;
  for (const std::string& line : qv::ui::Transcript()) {
    // rfind with position 0 can match only at the start of the line, so a transcript line that
    // merely contains the word further on is not counted.
    if (line.rfind("messagebox ", 0) == 0) boxes.push_back(line);
  }
  return boxes;
}

// A directory iterator promises no order, so the names are sorted before they are compared with a
// fixed list. Subdirectories are listed by name but not entered, which is why the link test lists
// its inner directory separately.
std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class ReportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared here as well as in TearDown: the loops below leave a test early when an ASSERT
    // fails, and a fault still armed would then strike the file calls of the next test.
    QvFileFaultReset();
    qv::ui::SetTerminalUse(qv::ui::TerminalUse::kNever);
    qv::ui::ClearTranscript();
    // The refusal test expects this caption in the message box line, which shows that the message
    // takes its caption from the extension's state.
    ExtensionState().messageCaption = kCaption;
  }
  void TearDown() override { QvFileFaultReset(); }

  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_.file(name);
    WriteFileBytes(path, bytes);
    return path;
  }

  qv::testing::TempDir dir_;
};

// Words are counted from 0, so word 3 is the fourth. Words({5, 5, 5, 0}) gives 1 although the
// words before it are not zero, and Words({0, 0, 0, 1}) gives 0. Three words end before word 3, so
// that read fails. The last case has a long enough record, but outside the section, where it must
// not be found.
TEST_F(ReportFileTest, ReadsTheDateOption) {
  struct Case {
    const char* what;
    Bytes file;
    int result;
    LONG flag;  // what the flag holds afterwards (set to 7 before)
  } cases[] = {
      {"word 3 is 0: dates as text",
       ReportWith(Section({Rec(kTagDateOption, Words({5, 5, 5, 0}))})), 1, 1},
      {"word 3 is not 0", ReportWith(Section({Rec(kTagDateOption, Words({0, 0, 0, 1}))})), 1, 0},
      {"longer record", ReportWith(Section({Rec(kTagDateOption, Words({0, 0, 0, 0, 9, 9}))})), 1,
       1},
      {"record too short for its word",
       ReportWith(Section({Rec(kTagDateOption, Words({0, 0, 0}))})), 0, 7},
      {"no date option", ReportWith(Section({Rec(kTagTableAlias, Text("Folder"))})), 0, 7},
      {"empty section", ReportWith(Rec(kTagDatabaseSection)), 0, 7},
      {"no section", ReportWith({}), 0, 7},
      {"record only outside the section",
       Concat({Rec(kTagDateOption, Words({0, 0, 0, 0})), Section({})}), 0, 7},
  };
  for (const Case& c : cases) {
    const ReportFile report(Write("dates.rpt", c.file).c_str());
    // 7 is neither of the two values a successful read gives, so finding it afterwards proves that
    // a failed read did not write to the flag.
    LONG flag = 7;
    EXPECT_EQ(report.ReadDatesAsText(flag), c.result) << c.what;
    EXPECT_EQ(flag, c.flag) << c.what;
  }
  LONG flag = 7;
  EXPECT_EQ(ReportFile(dir_.file("missing.rpt").c_str()).ReadDatesAsText(flag), 0);
}

TEST_F(ReportFileTest, ReadsTheTableAlias) {
  std::string alias = "before";
  EXPECT_EQ(
      ReportFile(Write("a.rpt", ReportWith(LocatedSection("x"))).c_str()).ReadTableAlias(alias), 1);
  EXPECT_EQ(alias, "Folder");
  // Set again because the first read replaced it. The two failing reads that follow, one without
  // an alias record and one without a file, must both leave this text alone.
  alias = "before";
  EXPECT_EQ(
      ReportFile(Write("b.rpt", ReportWith(Section({Rec(0x2003)}))).c_str()).ReadTableAlias(alias),
      0);
  EXPECT_EQ(ReportFile(dir_.file("missing.rpt").c_str()).ReadTableAlias(alias), 0);
  EXPECT_EQ(alias, "before");
}

// The second server type differs from the first only in letter case. It has to be accepted, and it
// has to come out in its stored spelling, since the expected section is built from the same
// serverType text.
TEST_F(ReportFileTest, SetTableLocationReplacesTheLocationRecordsInPlace) {
  for (const char* serverType :
       {"Exchange Folders/Address Book", "EXCHANGE FOLDERS/address book"}) {
    const std::string path = Write("report.rpt", ReportWith(LocatedSection(serverType)));
    ReportFile report(path.c_str());
    ASSERT_EQ(report.SetTableLocation("Work", "Mailbox@Inbox"), 1) << serverType;
    EXPECT_EQ(ReadFileBytes(path),
              ReportWith(Section(
                  {Rec(kTagServerType, Text(serverType)), Rec(kTagProfileName, Text("Work")),
                   Rec(kTagServerPath, Text("Mailbox@Inbox")), Rec(0x2003, {9, 9}),
                   Rec(kTagTableLocation, Text("Mailbox@Inbox")),
                   Rec(kTagTableAlias, Text("Folder")), Rec(kTagDateOption, Words({1, 2, 3, 0}))})))
        << serverType;
  }
  EXPECT_TRUE(MessageBoxes().empty());
  EXPECT_EQ(FilesIn(dir_.path()), std::vector<std::string>{"report.rpt"});
}

// The section has no location records, so the operation succeeds with nothing to replace and the
// file must come out byte for byte the same. In the second half null arguments leave each location
// record in place, holding just the terminating zero byte.
TEST_F(ReportFileTest, LocationRecordsAreOnlyReplacedWhereTheyStand) {
  const Bytes section = Section(
      {Rec(kTagServerType, Text(kExchangeServerType)), Rec(kTagTableAlias, Text("Folder"))});
  const std::string path = Write("bare.rpt", ReportWith(section));
  ASSERT_EQ(ReportFile(path.c_str()).SetTableLocation("Work", "Mailbox@Inbox"), 1);
  EXPECT_EQ(ReadFileBytes(path), ReportWith(section));
  // Absent texts are written as the empty text.
  const std::string located = Write("located.rpt", ReportWith(LocatedSection(kExchangeServerType)));
  ASSERT_EQ(ReportFile(located.c_str()).SetTableLocation(nullptr, nullptr), 1);
  const std::vector<Record> records = SectionRecords(ReadFileBytes(located));
  // An ASSERT, because the indexes below would run past the end of a shorter list. The count also
  // shows that an empty text does not remove its record.
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[1], (Record{kTagProfileName, {0}}));
  EXPECT_EQ(records[2], (Record{kTagServerPath, {0}}));
  EXPECT_EQ(records[4], (Record{kTagTableLocation, {0}}));
}

TEST_F(ReportFileTest, AnotherServerTypeIsRefusedOnceWithAMessageAndChangesNothing) {
  const Bytes original = ReportWith(LocatedSection("ODBC Database"));
  const std::string path = Write("other.rpt", original);
  EXPECT_EQ(ReportFile(path.c_str()).SetTableLocation("Work", "Mailbox@Inbox"), 0);
  EXPECT_EQ(ReadFileBytes(path), original);
  const std::vector<std::string> boxes = MessageBoxes();
  // Exactly one box: a refusal must not be reported again by an outer step. The transcript is
  // cleared before the copy below so that its own single message is counted from zero.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(std::string("caption=\"") + kCaption + "\""), std::string::npos)
      << boxes[0];
  // The transcript writes a quote inside a text with a backslash before it, so the expected string
  // needs both characters around the server type.
  EXPECT_NE(boxes[0].find("text=\"The server type of the Report Template is not "
                          "\\\"Exchange Folders/Address Book\\\".\""),
            std::string::npos)
      << boxes[0];
  EXPECT_NE(boxes[0].find("icon=EXCLAMATION"), std::string::npos) << boxes[0];

  qv::ui::ClearTranscript();
  const std::string copy = dir_.file("copy.rpt");
  // The copy goes to a path where no file exists yet. The refusal depends on the source's server
  // type, and afterwards neither the destination nor a partly written file may be there.
  EXPECT_EQ(ReportFile(copy.c_str()).CopyWithTableLocation(path.c_str(), "Work", "Mailbox@Inbox"),
            0);
  EXPECT_EQ(MessageBoxes().size(), 1u);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(FilesIn(dir_.path()), std::vector<std::string>{"other.rpt"});
}

TEST_F(ReportFileTest, CopyWithTableLocationWritesTheWholeCopyToTheReportPath) {
  const std::string source = Write("source.rpt", ReportWith(LocatedSection(kExchangeServerType)));
  // A longer file at the destination is replaced by exactly the copied records.
  const std::string target =
      Write("target.rpt", Concat({ReportWith(LocatedSection(kExchangeServerType)),
                                  Rec(0x5099, reportfiles_test::Pattern(500))}));
  // The order matters: the copy is taken while the source still holds the old location, and only
  // then is the source itself relocated. Equal bytes therefore mean that copying and relocating in
  // place give the same result. The later copy to the fresh path starts from a source already
  // relocated, so it tests creating a file rather than replacing the location.
  ASSERT_EQ(ReportFile(target.c_str()).CopyWithTableLocation(source.c_str(), "P", "S@F"), 1);
  ReportFile located(source.c_str());
  ASSERT_EQ(located.SetTableLocation("P", "S@F"), 1);
  EXPECT_EQ(ReadFileBytes(target), ReadFileBytes(source));
  const std::string fresh = dir_.file("fresh.rpt");
  ASSERT_EQ(ReportFile(fresh.c_str()).CopyWithTableLocation(source.c_str(), "P", "S@F"), 1);
  EXPECT_EQ(ReadFileBytes(fresh), ReadFileBytes(source));

  // The target already holds a good report here. An empty, null or missing source must fail before
  // that report is replaced, which the comparison after the three calls confirms.
  EXPECT_EQ(ReportFile(target.c_str()).CopyWithTableLocation("", "P", "S@F"), 0);
  EXPECT_EQ(ReportFile(target.c_str()).CopyWithTableLocation(nullptr, "P", "S@F"), 0);
  EXPECT_EQ(
      ReportFile(target.c_str()).CopyWithTableLocation(dir_.file("none.rpt").c_str(), "P", "S@F"),
      0);
  EXPECT_EQ(ReadFileBytes(target), ReadFileBytes(source));

  // A source without records gives an empty report.
  const std::string empty = Write("empty.rpt", {});
  // No records is not damage: the copy succeeds, and the target that held a full report ends with
  // zero bytes.
  EXPECT_EQ(ReportFile(target.c_str()).CopyWithTableLocation(empty.c_str(), "P", "S@F"), 1);
  EXPECT_TRUE(ReadFileBytes(target).empty());
  EXPECT_EQ(FilesIn(dir_.path()),
            (std::vector<std::string>{"empty.rpt", "fresh.rpt", "source.rpt", "target.rpt"}));
}

// Fields A, B and C (a memo field): the fields from the last to the first, and an index for
// each field that is not a memo, keyed by its position.
TEST_F(ReportFileTest, WriteFieldListsStoresTheTablesFieldsAndIndexes) {
  MapiTableSource source;
  // Makes the three field descriptors that the loop below fills in; indexing fields before this
  // call would have nothing to refer to.
  ASSERT_TRUE(source.AllocateFields(3));
  struct Shape {
    const char* name;
    uint16_t fieldType, width, mapiType, mapiId;
  } shapes[] = {{"A", kFieldString, 20, PT_STRING8, 0x0037},
                {"B", kFieldInt32, 4, PT_LONG, 0x0E08},
                {"C", kFieldMemo, 11, PT_STRING8, 0x1000}};
  for (size_t i = 0; i < 3; ++i) {
    FieldDescriptor& field = *source.fields[i];
    field.name = shapes[i].name;
    field.fieldType = shapes[i].fieldType;
    field.width = field.length = shapes[i].width;
    field.mapiType = shapes[i].mapiType;
    field.mapiId = shapes[i].mapiId;
  }
  const std::string path = Write(
      "abc.rpt",
      ReportWith(Section({Rec(kTagFieldCount, Words({0})), Rec(kTagIndexCount, Words({0}))})));
  ASSERT_EQ(ReportFile(path.c_str()).WriteFieldLists(source), 1);
  // A description holds the engine type, length, 1, 0, 1, property type, record offset, width and
  // property id. Offsets add up the widths from the first field on, although the list is written
  // from the last: A is at 0, B at 20 and C at 20 + 4 = 24. The index keys are positions in the
  // table, not in the stored list, so A is 0 and B is 1. C is a memo and gets no index, which
  // makes the index count 2.
  const std::vector<Record> expected = {
      {kTagFieldCount, Words({3})},
      {kTagFieldName, Text("C")},
      {kTagFieldDescription, Words({kFieldMemo, 11, 1, 0, 1, PT_STRING8, 24, 11, 0x1000})},
      {kTagFieldName, Text("B")},
      {kTagFieldDescription, Words({kFieldInt32, 4, 1, 0, 1, PT_LONG, 20, 4, 0x0E08})},
      {kTagFieldName, Text("A")},
      {kTagFieldDescription, Words({kFieldString, 20, 1, 0, 1, PT_STRING8, 0, 20, 0x0037})},
      {kTagIndexCount, Words({2})},
      {kTagIndexDescription, Words({0, 1, 1, 1, 0, 1, 1})},
      {kTagIndexKeyField, Words({0})},
      {kTagIndexDescription, Words({0, 1, 1, 1, 0, 1, 1})},
      {kTagIndexKeyField, Words({1})},
  };
  EXPECT_EQ(SectionRecords(ReadFileBytes(path)), expected);
}

// A path too long for the report's buffer is never cut down to another file's name.
TEST_F(ReportFileTest, APathTooLongNamesNoFile) {
  const std::string path = Write("long.rpt", ReportWith(LocatedSection(kExchangeServerType)));
  const Bytes original = ReadFileBytes(path);
  // Each "./" stays in the same directory, so the path grows beyond MAX_PATH while still naming
  // long.rpt.
  std::string longPath = dir_.path().string() + "/";
  while (longPath.size() < MAX_PATH + 10) longPath += "./";
  longPath += "long.rpt";
  // Shows that the system itself can open the long path. The failures below then come from
  // ReportFile dropping the path and not from a file that cannot be reached.
  ASSERT_EQ(ReadFileBytes(longPath), original);
  ReportFile report(longPath.c_str());
  EXPECT_STREQ(report.Path(), "");
  LONG flag = 7;
  EXPECT_EQ(report.ReadDatesAsText(flag), 0);
  EXPECT_EQ(report.SetTableLocation("P", "S@F"), 0);
  // Here the source path is good and only the destination is too long, so the copy has to fail on
  // the object's own empty path.
  EXPECT_EQ(report.CopyWithTableLocation(path.c_str(), "P", "S@F"), 0);
  std::optional<std::string> title, comments;
  EXPECT_EQ(report.ReadSummary(title, comments), 0);
  EXPECT_EQ(report.WriteSummary("T", nullptr), 0);
  EXPECT_EQ(ReadFileBytes(path), original);
  EXPECT_EQ(FilesIn(dir_.path()), std::vector<std::string>{"long.rpt"});
}

// A report reached through a symbolic link is rewritten where the link leads; the link stays.
TEST_F(ReportFileTest, ALinkedReportIsRewrittenWhereTheLinkLeads) {
  fs::create_directory(dir_.path() / "real");
  const std::string real =
      Write("real/report.rpt", ReportWith(LocatedSection(kExchangeServerType)));
  const std::string link = dir_.file("link.rpt");
  fs::create_symlink(real, link);
  // If the new file were renamed over the link's own name, the link would become a regular file
  // and the report in the inner directory would keep its old profile name. The checks below cover
  // both, and that the new file is gone from the report's real directory.
  ASSERT_EQ(ReportFile(link.c_str()).SetTableLocation("P", "S@F"), 1);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(SectionRecords(ReadFileBytes(real))[1], (Record{kTagProfileName, Text("P")}));
  EXPECT_EQ(FilesIn(dir_.path() / "real"), std::vector<std::string>{"report.rpt"});
}

// A damaged report is never taken for a shorter one: the rewrite fails and the file stays.
TEST_F(ReportFileTest, DamagedReportFailsTheRewriteAndStaysAsItWas) {
  // The first two cases are damaged only behind the database section, so the rewrite meets the
  // damage after the location records have already passed. The third is whole at the top level and
  // broken inside the section, where the alias record claims 40 bytes but is given only a short
  // text. All three must be found before the report is replaced.
  const Bytes whole = ReportWith(LocatedSection(kExchangeServerType));
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"file cut inside its last record", Bytes(whole.begin(), whole.end() - 5)},
      {"file cut inside a header", Concat({whole, {0x19, 0x10}})},
      {"section with a record past its end",
       ReportWith(Rec(kTagDatabaseSection,
                      Concat({Rec(kTagServerType, Text(kExchangeServerType)),
                              reportfiles_test::RecordBytes(kTagTableAlias, 40, Text("F"))})))},
  };
  for (const Case& c : cases) {
    const std::string path = Write("damaged.rpt", c.bytes);
    EXPECT_EQ(ReportFile(path.c_str()).SetTableLocation("P", "S@F"), 0) << c.what;
    EXPECT_EQ(ReadFileBytes(path), c.bytes) << c.what;
    EXPECT_EQ(FilesIn(dir_.path()), std::vector<std::string>{"damaged.rpt"}) << c.what;
  }
}

TEST_F(ReportFileTest, FailedWriteLeavesTheReportAndNoNewFile) {
  const Bytes original = ReportWith(LocatedSection(kExchangeServerType));
  const std::string path = Write("report.rpt", original);
  // Every write of the rewrite in turn fails once, until a run gets through.
  for (DWORD n = 1;; ++n) {
    QvFileFaultReset();
    ASSERT_TRUE(QvFileFaultFailCall("WriteFile", n, ERROR_HANDLE_DISK_FULL, QV_FILE_FAULT_ONCE));
    const int done = ReportFile(path.c_str()).SetTableLocation("P", "S@F");
    // The call count is read before the reset below. Fewer than n calls means that the fault was
    // never reached, so this run was an undisturbed rewrite.
    const bool fired = QvFileFaultCallCount("WriteFile") >= n;
    QvFileFaultReset();
    if (!fired) {
      EXPECT_EQ(done, 1);
      break;
    }
    EXPECT_EQ(done, 0) << "write " << n;
    EXPECT_EQ(ReadFileBytes(path), original) << "write " << n;
    EXPECT_EQ(FilesIn(dir_.path()), std::vector<std::string>{"report.rpt"}) << "write " << n;
  }
  EXPECT_EQ(SectionRecords(ReadFileBytes(path))[1], (Record{kTagProfileName, Text("P")}));
}

// Whichever file call fails, the report is either rewritten whole or left as it was, and after a
// single failure no new file stays behind.
TEST_F(ReportFileTest, AnyFailingFileCallLeavesTheReportWholeOrRewritten) {
  const Bytes original = ReportWith(LocatedSection(kExchangeServerType));
  const std::string path = Write("report.rpt", original);
  ASSERT_EQ(ReportFile(path.c_str()).SetTableLocation("P", "S@F"), 1);
  const Bytes rewritten = ReadFileBytes(path);
  // If both contents were equal, the comparison in the loop could not tell a finished rewrite from
  // one that left the report alone.
  ASSERT_NE(rewritten, original);
  // The first mode fails just call n, which leaves the calls that clean up working. The second
  // fails call n and those after it, so the cleanup fails too.
  for (DWORD mode : {QV_FILE_FAULT_ONCE, QV_FILE_FAULT_FROM}) {
    for (DWORD n = 1;; ++n) {
      // Unlike the loop over writes, a run may succeed although its fault fired, so the original
      // is put back each time. This happens before the fault is armed, so the test's own write
      // does not count as one of the calls.
      WriteFileBytes(path, original);
      QvFileFaultReset();
      ASSERT_TRUE(QvFileFaultFailCall("*", n, ERROR_ACCESS_DENIED, mode));
      const int done = ReportFile(path.c_str()).SetTableLocation("P", "S@F");
      const bool fired = QvFileFaultCallCount("*") >= n;
      QvFileFaultReset();
      // A failing call does not have to make the operation fail. What must hold is that the answer
      // agrees with the file: 1 goes with the complete new content and 0 with the untouched
      // original.
      EXPECT_EQ(ReadFileBytes(path), done ? rewritten : original)
          << "mode " << mode << ", call " << n;
      if (mode == QV_FILE_FAULT_ONCE) {
        EXPECT_EQ(FilesIn(dir_.path()), std::vector<std::string>{"report.rpt"}) << "call " << n;
      } else {
        // Once every call fails the new file cannot be deleted either; the report is still safe.
        for (const std::string& name : FilesIn(dir_.path())) {
          // Removed by the test after the faults are cleared, so that a file left by one run
          // cannot get in the way of the next.
          if (name != "report.rpt") fs::remove(dir_.path() / name);
        }
      }
      if (!fired) {
        EXPECT_EQ(done, 1);
        break;
      }
    }
  }
}

// ---- Over a folder of a store ---------------------------------------------------------------------

class ReportFileFolderTest : public testing_store::DescribedStoreFixture {
 protected:
  const char* Description() const override {
    // The form gives its fields the display names City and Cost, while the properties are called
    // TripCity and TripCost. A field found as City therefore took its name from the form. Subject
    // is not defined by the form and stands for the fields that the folder has without it.
    return R"({
      "version": 1,
      "stores": [{"name": "Personal Folders", "default": true, "folders": [
        {"name": "Trips",
         "forms": [{"messageClass": "IPM.Note.Trip", "displayName": "Trip", "fields": [
           {"set": "PS_PUBLIC_STRINGS", "name": "TripCity", "type": "PT_STRING8", "displayName": "City"},
           {"set": "PS_PUBLIC_STRINGS", "name": "TripCost", "type": "PT_CURRENCY", "displayName": "Cost"}]}],
         "messages": [{"properties": {"PR_SUBJECT_A": "Oslo"}, "named": [
           {"set": "PS_PUBLIC_STRINGS", "name": "TripCity", "type": "PT_STRING8", "value": "Oslo"},
           {"set": "PS_PUBLIC_STRINGS", "name": "TripCost", "type": "PT_CURRENCY", "value": 12345}]}]}]}]
    })";
  }

  void SetUp() override {
    DescribedStoreFixture::SetUp();
    // An ASSERT that fails in the base SetUp returns only from that function, so the failure must
    // be checked here before the store is used.
    if (HasFatalFailure()) return;
    // From here on root is the Trips folder and no longer the store's root folder; the tests pass
    // it as the report's folder.
    ASSERT_EQ(OpenSubfolderByName(store.get(), root, "Trips"), S_OK);
    qv::ui::SetTerminalUse(qv::ui::TerminalUse::kNever);
  }

  // The folder's fields as the table source describes them.
  std::vector<FieldInfo> FolderFields(LONG datesAsText) {
    MapiTableSource source;
    EXPECT_EQ(ReportFile::OpenFolderTableSource(session.get(), root.get(), datesAsText, source), 1);
    FieldInfo* infos = nullptr;
    EXPECT_EQ(DescribeFields(source, infos), resultOk);
    std::vector<FieldInfo> fields(infos, infos + source.FieldCount());
    for (FieldInfo& field : fields) {
      // The names must be copied before FreeFieldInfos releases the descriptions. A list keeps its
      // elements where they are when it grows, so the pointers taken here stay valid for the whole
      // test, even across several calls. In a vector, growth could move the strings and leave the
      // earlier pointers dangling.
      names_.push_back(field.name);
      field.name = names_.back().data();
    }
    FreeFieldInfos(infos, source.FieldCount());
    return fields;
  }

  // The result refers into the given vector, so the vector must outlive it. A caller that passes a
  // temporary has to copy the field within the same statement.
  static const FieldInfo& Named(const std::vector<FieldInfo>& fields, const std::string& name) {
    auto found = std::find_if(fields.begin(), fields.end(),
                              [&](const FieldInfo& f) { return name == f.name; });
    EXPECT_NE(found, fields.end()) << name;
    return *found;
  }

  ULONG References() {
    // AddRef answers the count with the new reference included, so one is taken off after Release
    // has given that reference back.
    const ULONG count = root->AddRef();
    root->Release();
    return count - 1;
  }

  qv::testing::TempDir dir_;
  std::list<std::string> names_;
};

TEST_F(ReportFileFolderTest, OpenFolderTableSourceDescribesTheFolderWithItsFormsFields) {
  const ULONG before = References();
  {
    MapiTableSource source;
    ASSERT_EQ(ReportFile::OpenFolderTableSource(session.get(), root.get(), 1, source), 1);
    // The source holds one reference of its own, and leaving the block must give it back.
    EXPECT_EQ(References(), before + 1);
    EXPECT_EQ(source.name, "Trips");
    EXPECT_EQ(source.Kind(), kTableFolder);
    EXPECT_EQ(source.datesAsText, 1);
    EXPECT_EQ(source.Container(), static_cast<LPMAPICONTAINER>(root.get()));
    std::vector<std::string> names;
    for (const auto& field : source.fields) names.push_back(field->name);
    for (const char* name : {"City", "Cost", "Subject"}) {
      EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
  }
  EXPECT_EQ(References(), before);

  MapiTableSource source;
  EXPECT_EQ(ReportFile::OpenFolderTableSource(session.get(), nullptr, 1, source), 0);
  // Fails opening the form manager once. The source is still alive at the last check, so an
  // unchanged count shows that a failed open leaves it holding no reference to the folder.
  ASSERT_EQ(QvFaultFailCall("MAPIOpenFormMgr", 1, MAPI_E_NOT_ENOUGH_MEMORY, QV_FAULT_ONCE), S_OK);
  EXPECT_EQ(ReportFile::OpenFolderTableSource(session.get(), root.get(), 1, source), 0);
  EXPECT_EQ(References(), before);
}

TEST_F(ReportFileFolderTest, ReplaceFieldListsPutsTheFoldersListsInPlaceOfTheOldOnes) {
  const Bytes before = Rec(0x2003, {1, 2, 3});
  const std::string path = dir_.file("report.rpt");
  WriteFileBytes(
      path,
      ReportWith(Section({before, Rec(kTagFieldCount, Words({1})), Rec(kTagFieldName, Text("Old")),
                          Rec(kTagFieldDescription, Words({11, 1, 1, 0, 1, 30, 0, 2, 55})),
                          Rec(0x2014, {1}), Rec(0x2017), Rec(0x202A, Words({5})), Rec(0x202B),
                          Rec(0x202D, {1}), Rec(kTagIndexCount, Words({1})),
                          Rec(kTagIndexDescription, Words({0, 1, 1, 1, 0, 1, 1})),
                          Rec(kTagIndexKeyField, Words({0})), Rec(0x202F, Words({3})), Rec(0x2030),
                          Rec(0x2035, {4}), Rec(0x2036, Words({0, 0, 0, 0})), Rec(0x2013, {8})})));
  // The old section mixes the lists with other records. Field and index records are replaced, and
  // 0x2014, 0x2017, 0x202B, 0x202D, 0x2030 and 0x2035 disappear. 0x202A and 0x202F stay with their
  // word set to 0, 0x2036 comes out with four zero words, and 0x2003 and 0x2013 pass through
  // unchanged.
  ASSERT_EQ(ReportFile(path.c_str()).ReplaceFieldLists(session.get(), root.get(), 1), 1);

  const std::vector<FieldInfo> fields = FolderFields(1);
  ASSERT_GT(fields.size(), 3u);
  std::vector<Record> expected = {{0x2003, {1, 2, 3}},
                                  {kTagFieldCount, Words({static_cast<uint16_t>(fields.size())})}};
  // The test before the decrement lets an unsigned index run down to 0 without wrapping: with
  // three fields i takes 2, 1 and 0.
  for (size_t i = fields.size(); i-- > 0;) {
    const FieldInfo& f = fields[i];
    expected.push_back({kTagFieldName, Text(f.name)});
    expected.push_back({kTagFieldDescription, Words({f.fieldType, f.length, 1, 0, 1, f.mapiType,
                                                     f.recordOffset, f.width, f.mapiId})});
  }
  expected.push_back({0x202A, Words({0})});
  std::vector<Record> indexes;
  for (size_t i = 0; i < fields.size(); ++i) {
    // A memo is skipped, but its position still counts. With a memo at position 1 of three fields
    // the keys are 0 and 2, not 0 and 1.
    if (fields[i].fieldType == kFieldMemo) continue;
    indexes.push_back({kTagIndexDescription, Words({0, 1, 1, 1, 0, 1, 1})});
    indexes.push_back({kTagIndexKeyField, Words({static_cast<uint16_t>(i)})});
  }
  // Each index takes two records, so fewer than twice the field count means that at least one memo
  // was skipped. Without a memo in the folder the test would pass without trying that rule.
  ASSERT_LT(indexes.size(), 2 * fields.size()) << "the folder has a memo field";
  expected.push_back({kTagIndexCount, Words({static_cast<uint16_t>(indexes.size() / 2)})});
  expected.insert(expected.end(), indexes.begin(), indexes.end());
  expected.push_back({0x202F, Words({0})});
  expected.push_back({0x2036, Words({0, 0, 0, 0})});
  expected.push_back({0x2013, {8}});

  const Bytes file = ReadFileBytes(path);
  EXPECT_EQ(SectionRecords(file), expected);
  // Around the section nothing changed.
  const std::vector<Record> top = Parse(file);
  ASSERT_EQ(top.size(), 4u);
  EXPECT_EQ(Concat({Rec(top[0].tag, top[0].data), Rec(top[2].tag, top[2].data),
                    Rec(top[3].tag, top[3].data)}),
            Concat({Rec(0x5001, {'Q', 'V', 'R', 'P', 1, 0}), Rec(0x1019, Text("Title")),
                    Rec(0x5010, reportfiles_test::Pattern(30))}));
  // The stored descriptions are those of the form-defined fields too.
  const FieldInfo& city = Named(fields, "City");
  EXPECT_EQ(city.mapiType, PT_STRING8);
  // MAPI gives named properties ids from 0x8000 up, so this shows that City was resolved to the
  // form's named property in this store.
  EXPECT_GE(city.mapiId, 0x8000);
}

TEST_F(ReportFileFolderTest, ListsAppearOnlyWhereTheOldListsStood) {
  const Bytes section =
      Section({Rec(kTagTableAlias, Text("Folder")), Rec(kTagFieldName, Text("X"))});
  const std::string path = dir_.file("nolists.rpt");
  WriteFileBytes(path, ReportWith(section));
  // The stored field name is dropped as part of the old lists, but with no count record there is
  // no place for the new ones. The call still answers 1 and only the alias remains.
  ASSERT_EQ(ReportFile(path.c_str()).ReplaceFieldLists(session.get(), root.get(), 0), 1);
  EXPECT_EQ(SectionRecords(ReadFileBytes(path)),
            (std::vector<Record>{{kTagTableAlias, Text("Folder")}}));
}

TEST_F(ReportFileFolderTest, RefreshFieldIdsFollowsTheFoldersFieldsOfTheSameName) {
  const std::vector<FieldInfo> fields = FolderFields(0);
  const FieldInfo& city = Named(fields, "City");
  const FieldInfo& cost = Named(fields, "Cost");
  const FieldInfo& subject = Named(fields, "Subject");
  // Builds a stored description with a record offset of 0 whatever the folder's offset is. Since
  // the expected bytes also have 0 there, a refresh that changed more than the property id would
  // fail.
  const auto description = [](const FieldInfo& f, uint16_t mapiType, uint16_t mapiId) {
    return Words({f.fieldType, f.length, 1, 0, 1, mapiType, 0, f.width, mapiId});
  };
  struct Case {
    const char* what;
    std::string name;
    Bytes stored;
    Bytes after;
  } cases[] = {
      {"a form-defined field found without regard to case", "cITY",
       description(city, city.mapiType, 0x9999), description(city, city.mapiType, city.mapiId)},
      {"another property type keeps its id", "Cost", description(cost, PT_LONG, 0x9998),
       description(cost, PT_LONG, 0x9998)},
      {"another engine type keeps its id", "Subject",
       Words({kFieldInt32, 4, 1, 0, 1, subject.mapiType, 0, 4, 0x9997}),
       Words({kFieldInt32, 4, 1, 0, 1, subject.mapiType, 0, 4, 0x9997})},
      {"a name the folder does not have", "Nowhere", description(city, city.mapiType, 0x9996),
       description(city, city.mapiType, 0x9996)},
      {"a description too short for its words", "Subject",
       Words({subject.fieldType, subject.length, 1, 0, 1}),
       Words({subject.fieldType, subject.length, 1, 0, 1})},
  };
  for (const Case& c : cases) {
    const std::string path = dir_.file("refresh.rpt");
    WriteFileBytes(
        path, ReportWith(Section({Rec(kTagFieldCount, Words({1})), Rec(kTagFieldName, Text(c.name)),
                                  Rec(kTagFieldDescription, c.stored),
                                  Rec(kTagTableAlias, Text("Folder"))})));
    ASSERT_EQ(ReportFile(path.c_str()).RefreshFieldIds(session.get(), root.get(), 0), 1) << c.what;
    EXPECT_EQ(SectionRecords(ReadFileBytes(path)),
              (std::vector<Record>{{kTagFieldCount, Words({1})},
                                   {kTagFieldName, Text(c.name)},
                                   {kTagFieldDescription, c.after},
                                   {kTagTableAlias, Text("Folder")}}))
        << c.what;
  }
}

// A description counts for the name just before it only: one without a name is left alone.
TEST_F(ReportFileFolderTest, RefreshFieldIdsMatchesEachDescriptionWithTheNameBeforeIt) {
  // Copied, not bound to a reference, because the vector that FolderFields returns is gone at the
  // end of this statement.
  const FieldInfo city = Named(FolderFields(0), "City");
  const Bytes stale =
      Words({city.fieldType, city.length, 1, 0, 1, city.mapiType, 0, city.width, 7});
  const Bytes fresh =
      Words({city.fieldType, city.length, 1, 0, 1, city.mapiType, 0, city.width, city.mapiId});
  const std::string path = dir_.file("pairs.rpt");
  WriteFileBytes(
      path, ReportWith(Section({Rec(kTagFieldName, Text("City")), Rec(kTagFieldDescription, stale),
                                Rec(kTagFieldDescription, stale)})));
  // The name is used up by the first description, whose id changes from 7 to that of City. If it
  // were kept for later records, the second description would match as well and lose its 7.
  ASSERT_EQ(ReportFile(path.c_str()).RefreshFieldIds(session.get(), root.get(), 0), 1);
  EXPECT_EQ(SectionRecords(ReadFileBytes(path)),
            (std::vector<Record>{{kTagFieldName, Text("City")},
                                 {kTagFieldDescription, fresh},
                                 {kTagFieldDescription, stale}}));
}

}  // namespace
