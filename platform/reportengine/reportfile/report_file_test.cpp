// Writing and reading report files: the round trip, the stored layout the mail extension relies
// on, what is kept that the engine does not know, and how damaged files are refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "extension/reportfiles/record_files.h"
#include "qv/engine_blocks.h"
#include "reportfile/engine_record_tags.h"
#include "reportfile/report_file_reader.h"
#include "reportfile/report_file_writer.h"
#include "temp_home.h"

namespace qv::report {
namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector, the same as an empty file.
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Stored texts end in one zero byte that counts in the record length, so Text("abc") is four
// bytes.
Bytes Text(const std::string& text) {
  Bytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// Words are stored low byte first whatever the host's byte order: 0x0E08 becomes the bytes 08 0E.
Bytes Words(std::initializer_list<uint16_t> words) {
  Bytes bytes;
  for (uint16_t word : words) {
    bytes.push_back(static_cast<uint8_t>(word & 0xFF));
    bytes.push_back(static_cast<uint8_t>(word >> 8));
  }
  return bytes;
}

// Writes records to a file through the record-stream layer, to build files the engine did not
// write.  Nested sections are built as byte vectors with Record.
Bytes Record(uint16_t tag, const Bytes& data) {
  // A record is its tag, the length of its data and the data. The length leaves out the four
  // header bytes, so a record holding one word takes six bytes in all. The cast keeps only 16
  // bits, so data must stay below 65536 bytes.
  Bytes bytes = Words({tag, static_cast<uint16_t>(data.size())});
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

// The joined bytes can serve as a whole file or as the data of an outer Record, which is how the
// nested sections are built.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The stream closes when the function returns, so a read that follows sees all the bytes.
void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Four magic bytes and the format version 1 as a word, ten bytes with the record header. The tests
// expect this exact start from the writer and put it before hand-built records.
const Bytes kHeader = Record(kTagFileHeader, Join({Bytes{'Q', 'V', 'R', 'P'}, Words({1})}));

// Type 11 gets a length and width of 254, every other type 4. Members not set here keep the
// defaults of StoredField.
StoredField Field(const char* name, uint16_t type, uint16_t mapiType, uint16_t id) {
  StoredField field;
  field.name = name;
  field.fieldType = type;
  field.length = type == 11 ? 254 : 4;
  field.mapiType = mapiType;
  field.width = type == 11 ? 254 : 4;
  field.mapiId = id;
  return field;
}

// A definition that uses every record kind, with values that would show a swapped or dropped
// field.
ReportDefinition FullDefinition() {
  ReportDefinition report;
  report.title = "Largest Messages";
  report.comments = "By size.\r\nLargest first.";
  DatabaseSection database;
  database.serverType = kExchangeServerType;
  database.profileName = "Default";
  database.serverPath = "Mailbox@Inbox";
  database.tableLocation = "Mailbox@Inbox";
  database.alias = "Inbox";
  database.SetDatesAsText(true);
  database.hasFieldList = true;
  database.hasIndexList = true;
  database.fields = {Field("From", 11, 0x1E, 0x0042), Field("Size", 4, 0x03, 0x0E08),
                     Field("Subject", 11, 0x1E, 0x0037)};
  // One field gets its own record offset and another its own reserved word, so a description word
  // stored or read in the wrong place shows up in the comparison.
  database.fields[1].recordOffset = 254;
  database.fields[2].reserved12 = 7;
  database.indexes = {StoredIndex{0, 1, 1, 1, 0, 1, 1, 0}, StoredIndex{0, 1, 1, 1, 0, 1, 1, 2}};
  // The tags stand out of numeric order, so a reader or writer that sorted unknown records would
  // fail the comparison.
  database.unknownRecords = {RawRecord{0x2030, {1, 2, 3}}, RawRecord{0x202A, {0, 0}}};
  report.database = database;
  report.options = ReportOptions{1, 2500};
  report.linkedTable =
      LinkedTable{"Address Book@Contacts", "Contacts", "{Inbox.From}", "Display Name"};
  // The last object has the coordinate -5, which the writer stores as the word 0xFFFB, so the
  // reader has to turn it back into a negative number. The heading stands between two fields,
  // which shows whether the order across both kinds is kept.
  report.objects = {
      ReportObject{ObjectKind::kField, 1, "Size", kSectionDetails, 0, 0, 1200},
      ReportObject{ObjectKind::kHeading, 2, "Size", kSectionPageHeader, 3, 0, 1200},
      ReportObject{ObjectKind::kField, 7, "Subject", kSectionDetails, -5, 1240, 32000},
  };
  report.sortFields = {SortField{"{Inbox.Size}", false}, SortField{"{Inbox.From}", true}};
  report.groups = {Group{"{Inbox.From}", 0, true}, Group{"{Inbox.Size}", 1, false}};
  report.selectionFormula = "{Inbox.Size} > 1000";
  report.summaries = {Summary{SummaryKind::kSum, "{Inbox.Size}", 0},
                      Summary{SummaryKind::kMaximum, "{Inbox.Size}", 1}};
  // The second record has no data, so the round trip also covers a record of length zero.
  report.unknownRecords = {RawRecord{0x7001, {9, 8, 7, 6}}, RawRecord{0x1002, {}}};
  return report;
}

class ReportFileTest : public ::testing::Test {
 protected:
  // path_ is built from dir_, and members are initialised in the order of declaration, so dir_ has
  // to stay first. Each test gets a new fixture object and with it its own pair.
  qv::testing::TempDir dir_;
  std::string path_ = dir_.file("report.rpt");
};

TEST_F(ReportFileTest, AWrittenReportReadsBackEqualAndRewritesToTheSameBytes) {
  const ReportDefinition written = FullDefinition();
  ASSERT_EQ(WriteReportFile(path_, written), ReportFileResult::kOk);
  ReportDefinition read;
  ASSERT_EQ(ReadReportFile(path_, &read), ReportFileResult::kOk);
  EXPECT_EQ(read, written);

  // Rewriting what was read has to give identical bytes. This catches a difference that the
  // equality of definitions might not cover, and shows that the output depends only on the
  // definition.
  const Bytes first = ReadBytes(path_);
  ASSERT_EQ(WriteReportFile(path_, read), ReportFileResult::kOk);
  EXPECT_EQ(ReadBytes(path_), first);
}

TEST_F(ReportFileTest, AnEmptyDefinitionRoundTrips) {
  ASSERT_EQ(WriteReportFile(path_, ReportDefinition{}), ReportFileResult::kOk);
  // Unset optional members and empty lists write no records, so only the header remains.
  EXPECT_EQ(ReadBytes(path_), kHeader);
  // Starts from a full definition to show that a successful read replaces the old content instead
  // of adding to it.
  ReportDefinition read = FullDefinition();
  ASSERT_EQ(ReadReportFile(path_, &read), ReportFileResult::kOk);
  EXPECT_EQ(read, ReportDefinition{});
}

TEST_F(ReportFileTest, TheHeaderComesFirstThenTitleAndComments) {
  ASSERT_EQ(WriteReportFile(path_, FullDefinition()), ReportFileResult::kOk);
  const Bytes bytes = ReadBytes(path_);
  const Bytes expected_start = Join({kHeader, Record(kTagTitle, Text("Largest Messages")),
                                     Record(kTagComments, Text("By size.\r\nLargest first."))});
  // Has to stop the test on failure, because the range taken below would otherwise run past the
  // end of the bytes.
  ASSERT_GE(bytes.size(), expected_start.size());
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(expected_start.size())),
            expected_start);
}

// The database section as the mail extension reads and rewrites it: field list last to first,
// each name followed by its description, then the index entries in order.
TEST_F(ReportFileTest, TheStoredListsHaveTheLayoutTheExtensionWrites) {
  char names[3][8] = {"A", "B", "C"};
  // The values differ from field to field, so a swapped word or field is visible. Field B at index
  // 1 gets length 11, mapiType 0x1F, offset 100, width 21 and id 0x8001, and these turn up in this
  // order in its expected description.
  FieldInfo infos[3] = {};
  const uint16_t types[3] = {11, 4, 13};
  for (int i = 0; i < 3; ++i) {
    infos[i].name = names[i];
    infos[i].fieldType = types[i];
    infos[i].length = static_cast<uint16_t>(10 + i);
    infos[i].reserved14 = 1;
    infos[i].mapiType = static_cast<uint16_t>(0x1E + i);
    infos[i].recordOffset = static_cast<uint16_t>(100 * i);
    infos[i].width = static_cast<uint16_t>(20 + i);
    infos[i].mapiId = static_cast<uint16_t>(0x8000 + i);
  }
  // Each entry points at its own element of keys, so the array has to live until the entries are
  // converted. Entry 0 has key field 0 and entry 1 has key field 1, which tells the two otherwise
  // equal entries apart.
  uint16_t keys[2] = {0, 1};
  IndexEntry entries[2] = {};
  for (int i = 0; i < 2; ++i) {
    entries[i].keyCount = 1;
    entries[i].keyFields = &keys[i];
    entries[i].reserved16 = entries[i].reserved18 = 1;
    entries[i].reserved28 = entries[i].reserved30 = 1;
  }
  ReportDefinition report;
  DatabaseSection database;
  // Both flags are set as a reader would set them on finding the lists; the final comparison of
  // the read report with this one depends on them.
  database.hasFieldList = database.hasIndexList = true;
  for (const FieldInfo& info : infos) database.fields.push_back(StoredFieldFromFieldInfo(info));
  for (const IndexEntry& entry : entries) {
    database.indexes.push_back(StoredIndexFromIndexEntry(entry));
  }
  report.database = database;
  ASSERT_EQ(WriteReportFile(path_, report), ReportFileResult::kOk);

  // Built by hand from literal words, so that a mistake shared by reader and writer cannot hide.
  // In a field description the third word, 1, is not set in infos; it comes from constant1 of the
  // stored field. The fourth is reserved12, which is zero here.
  const Bytes section = Join({
      Record(kTagFieldCount, Words({3})),
      Record(kTagFieldName, Text("C")),
      Record(kTagFieldDescription, Words({13, 12, 1, 0, 1, 0x20, 200, 22, 0x8002})),
      Record(kTagFieldName, Text("B")),
      Record(kTagFieldDescription, Words({4, 11, 1, 0, 1, 0x1F, 100, 21, 0x8001})),
      Record(kTagFieldName, Text("A")),
      Record(kTagFieldDescription, Words({11, 10, 1, 0, 1, 0x1E, 0, 20, 0x8000})),
      Record(kTagIndexCount, Words({2})),
      Record(kTagIndexDescription, Words({0, 1, 1, 1, 0, 1, 1})),
      Record(kTagIndexKeyField, Words({0})),
      Record(kTagIndexDescription, Words({0, 1, 1, 1, 0, 1, 1})),
      Record(kTagIndexKeyField, Words({1})),
  });
  // The default section has no texts and no date option, so the two lists are all it holds, and
  // the section is all that follows the header.
  EXPECT_EQ(ReadBytes(path_), Join({kHeader, Record(kTagDatabaseSection, section)}));

  ReportDefinition read;
  ASSERT_EQ(ReadReportFile(path_, &read), ReportFileResult::kOk);
  // The fields lie in the file as C, B, A and come back as A, B, C, because the reader undoes the
  // writer's reversal. The size has to be right before the elements are looked at.
  ASSERT_EQ(read.database->fields.size(), 3u);
  EXPECT_EQ(read.database->fields[0].name, "A");
  EXPECT_EQ(read.database->fields[2].name, "C");
  EXPECT_EQ(read, report);
}

TEST_F(ReportFileTest, RecordsTheEngineDoesNotKnowAreKeptThroughARewrite) {
  // The unknown records stand between known ones, and one of them is empty, so the reader has to
  // step over both to reach the alias.
  const Bytes section =
      Join({Record(kTagServerType, Text("Exchange Folders/Address Book")),
            Record(0x2030, Bytes{5, 6}), Record(0x2014, {}), Record(kTagTableAlias, Text("T"))});
  WriteBytes(path_, Join({kHeader, Record(0x4444, Bytes{1, 2, 3}),
                          Record(kTagDatabaseSection, section), Record(0x0001, Text("x"))}));
  ReportDefinition read;
  ASSERT_EQ(ReadReportFile(path_, &read), ReportFileResult::kOk);
  // The rewritten file need not match the source byte for byte: the writer puts unknown records
  // after the known ones, so 0x2030 and 0x2014 move behind the alias. The test therefore compares
  // the two definitions and not the files.
  ASSERT_EQ(WriteReportFile(path_, read), ReportFileResult::kOk);
  ReportDefinition again;
  ASSERT_EQ(ReadReportFile(path_, &again), ReportFileResult::kOk);
  EXPECT_EQ(again, read);
  // Unknown data is kept as raw bytes, so the text under tag 0x0001 comes back with its closing
  // zero.
  const std::vector<RawRecord> top = {RawRecord{0x4444, {1, 2, 3}}, RawRecord{0x0001, Text("x")}};
  EXPECT_EQ(again.unknownRecords, top);
  const std::vector<RawRecord> inner = {RawRecord{0x2030, {5, 6}}, RawRecord{0x2014, {}}};
  ASSERT_TRUE(again.database);
  EXPECT_EQ(again.database->unknownRecords, inner);
  EXPECT_EQ(again.database->alias, "T");
}

TEST_F(ReportFileTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  ASSERT_EQ(WriteReportFile(path_, FullDefinition()), ReportFileResult::kOk);
  const Bytes before = ReadBytes(path_);
  ReportDefinition too_long = FullDefinition();
  too_long.selectionFormula = std::string(kMaxRecordLength, 'x');  // one byte over with its zero
  EXPECT_EQ(WriteReportFile(path_, too_long), ReportFileResult::kWriteFailed);
  EXPECT_EQ(ReadBytes(path_), before);
  // Counts everything in the directory: one entry means that only the report is there and the
  // temporary file has been removed.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);

  // A database section that would pass the record limit fails the same way.
  ReportDefinition big = FullDefinition();
  // This record alone is within the limit, at kMaxRecordLength - 4 bytes with its header. The
  // other records of the section take the nested data past it, so the failure comes from the
  // section and not from a single record.
  big.database->unknownRecords.push_back(RawRecord{0x2031, Bytes(kMaxRecordLength - 8, 1)});
  EXPECT_EQ(WriteReportFile(path_, big), ReportFileResult::kWriteFailed);
  EXPECT_EQ(ReadBytes(path_), before);
}

// A writer killed at any moment leaves the path holding either the old or the new report, never
// a part of one.  The kills land at growing delays, so they fall into every phase of the write.
TEST_F(ReportFileTest, AWriterKilledAtAnyMomentLeavesAWholeReport) {
  const ReportDefinition old_report = FullDefinition();
  ReportDefinition new_report = FullDefinition();
  new_report.title = "New";
  // The extra objects make the new file much longer than the old one, so a mixture of the two
  // could not pass for either.
  for (uint16_t i = 0; i < 200; ++i) {
    new_report.objects.push_back(
        ReportObject{ObjectKind::kField, 100u + i, "Size", kSectionDetails, 0, 0, 100});
  }
  ASSERT_EQ(WriteReportFile(path_, old_report), ReportFileResult::kOk);
  for (int round = 0; round < 40; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child never leaves this loop and ends only by the signal, so it cannot return into the
      // test framework and run tests a second time.
      for (;;) {
        (void)WriteReportFile(path_, new_report);
        (void)WriteReportFile(path_, old_report);
      }
    }
    // The delay grows from 0 to 39 * 150 = 5850 microseconds over the rounds.
    usleep(static_cast<useconds_t>(round * 150));
    kill(child, SIGKILL);
    int status = 0;
    // Waiting for the child's end makes sure that no rename can happen while the file is read
    // below.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ReportDefinition read;
    ASSERT_EQ(ReadReportFile(path_, &read), ReportFileResult::kOk) << "round " << round;
    // Only the path itself is checked. A writer killed before its rename can leave its temporary
    // file in the directory, so this test does not count files.
    EXPECT_TRUE(read == old_report || read == new_report) << "round " << round;
  }
}

TEST_F(ReportFileTest, AFileThatCannotBeReadLeavesTheDefinitionAsItWas) {
  // The first record, the field count, takes six bytes: four of header and one word. The case with
  // a wrong count skips exactly these six and puts a count of 2 in their place.
  const Bytes good_field =
      Join({Record(kTagFieldCount, Words({1})), Record(kTagFieldName, Text("A")),
            Record(kTagFieldDescription, Words({11, 254, 1, 0, 1, 0x1E, 0, 254, 0x37}))});
  // Faults in the first record give kNotReportFile, faults after a good header kDamaged. Several
  // cases miss by little: a record that announces 10 bytes has only 4, a field description has
  // eight words instead of nine, and a date option ends just before offset 6. The well-formed list
  // shows that good_field is accepted, so the case built from it fails by its count alone.
  struct Case {
    const char* what;
    Bytes bytes;
    ReportFileResult expected;
  } const cases[] = {
      {"an empty file", {}, ReportFileResult::kNotReportFile},
      {"another first record", Record(kTagTitle, Text("x")), ReportFileResult::kNotReportFile},
      {"a wrong magic", Record(kTagFileHeader, Join({Bytes{'Q', 'V', 'R', 'X'}, Words({1})})),
       ReportFileResult::kNotReportFile},
      {"a later format", Record(kTagFileHeader, Join({Bytes{'Q', 'V', 'R', 'P'}, Words({2})})),
       ReportFileResult::kNotReportFile},
      {"a record cut short", Join({kHeader, Words({kTagTitle, 10}), Text("abc")}),
       ReportFileResult::kDamaged},
      {"a tag of zero", Join({kHeader, Record(0, Text("abc"))}), ReportFileResult::kDamaged},
      {"well-formed field list", Join({kHeader, Record(kTagDatabaseSection, good_field)}),
       ReportFileResult::kOk},
      {"a field count that does not match",
       Join({kHeader,
             Record(kTagDatabaseSection, Join({Record(kTagFieldCount, Words({2})),
                                               Bytes(good_field.begin() + 6, good_field.end())}))}),
       ReportFileResult::kDamaged},
      {"a field description of 16 bytes",
       Join(
           {kHeader,
            Record(kTagDatabaseSection,
                   Join({Record(kTagFieldCount, Words({1})), Record(kTagFieldName, Text("A")),
                         Record(kTagFieldDescription, Words({11, 254, 1, 0, 1, 0x1E, 0, 254}))}))}),
       ReportFileResult::kDamaged},
      {"a field name without description",
       Join({kHeader, Record(kTagDatabaseSection, Join({Record(kTagFieldCount, Words({1})),
                                                        Record(kTagFieldName, Text("A"))}))}),
       ReportFileResult::kDamaged},
      {"a date option of 6 bytes",
       Join({kHeader, Record(kTagDatabaseSection, Record(kTagDateOption, Words({0, 0, 0})))}),
       ReportFileResult::kDamaged},
      {"a section record running past the section",
       Join({kHeader, Record(kTagDatabaseSection, Join({Words({kTagTableAlias, 9}), Text("ab")}))}),
       ReportFileResult::kDamaged},
      {"a sort direction of 2",
       Join({kHeader, Record(kTagSortField, Join({Words({2}), Text("{a}")}))}),
       ReportFileResult::kDamaged},
      {"an object with handle 0",
       Join({kHeader, Record(kTagFieldObject, Join({Words({0, 0, 4000, 0, 0, 100}), Text("A")}))}),
       ReportFileResult::kDamaged},
      {"a summary of kind 6",
       Join({kHeader, Record(kTagSummary, Join({Words({6, 0}), Text("{a}")}))}),
       ReportFileResult::kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(path_, c.bytes);
    // A full definition is passed in, so a reader that stored some records before it met the fault
    // would be noticed.
    ReportDefinition read = FullDefinition();
    EXPECT_EQ(ReadReportFile(path_, &read), c.expected);
    if (c.expected != ReportFileResult::kOk) {
      // FullDefinition builds the same value on every call, so a new one serves as the copy from
      // before the read.
      EXPECT_EQ(read, FullDefinition());
    }
  }
  // A missing file has a result of its own, apart from an empty file, which is no report file.
  ReportDefinition read;
  EXPECT_EQ(ReadReportFile(dir_.file("missing.rpt"), &read), ReportFileResult::kNotFound);
}

TEST(DatabaseSectionTest, TheDateOptionWordAtOffsetSixSaysWhetherDatesAreText) {
  // Offset 6 is the fourth word, and zero there means text. The value 0x100 has a zero low byte
  // and shows that both bytes of the word count. Without a record, dates are not text.
  struct Case {
    std::optional<Bytes> record;
    bool asText;
  } const cases[] = {
      {std::nullopt, false},
      {Words({0, 0, 0, 0}), true},
      {Words({0, 0, 0, 1}), false},
      {Words({9, 9, 9, 0, 9}), true},
      {Words({0, 0, 0, 0x100}), false},
  };
  for (const Case& c : cases) {
    DatabaseSection section;
    section.dateOption = c.record;
    EXPECT_EQ(section.DatesAsText(), c.asText);
  }
  // On an existing record only the fourth word changes; the words around it, including one past
  // the usual four, keep their 9.
  DatabaseSection section;
  section.dateOption = Words({9, 9, 9, 0, 9});
  section.SetDatesAsText(false);
  EXPECT_EQ(*section.dateOption, Words({9, 9, 9, 1, 9}));
  // With no record to change, the setter creates one of four words, all zero when dates are to be
  // text.
  section.dateOption.reset();
  section.SetDatesAsText(true);
  EXPECT_EQ(*section.dateOption, Words({0, 0, 0, 0}));
}

TEST(DatabaseSectionTest, FindsStoredFieldsWithoutRegardToCase) {
  DatabaseSection section;
  // The names differ only in case, so both match "SUBJECT"; the id 0x37 shows that the first one
  // is returned. "Subjec" finds nothing, as a prefix is not enough.
  section.fields = {Field("Subject", 11, 0x1E, 0x37), Field("subject", 4, 3, 1)};
  ASSERT_NE(section.FindField("SUBJECT"), nullptr);
  EXPECT_EQ(section.FindField("SUBJECT")->mapiId, 0x37);
  EXPECT_EQ(section.FindField("Subjec"), nullptr);
}

TEST(FieldReferenceTest, SplitsAliasAndNameAndRefusesOtherTexts) {
  // The text is split at the first dot, so "{A.b.c}" gives the alias "A" and the name "b.c". A
  // missing alias is allowed only without the dot: "{Subject}" passes and "{.Subject}" does not. A
  // closing brace before the end is refused too.
  struct Case {
    const char* text;
    bool ok;
    const char* alias;
    const char* name;
  } const cases[] = {
      {"{Inbox.Subject}", true, "Inbox", "Subject"},
      {"{Subject}", true, "", "Subject"},
      {"{Folder.Message Flags}", true, "Folder", "Message Flags"},
      {"{A.b.c}", true, "A", "b.c"},
      {"{.Subject}", false, "", ""},
      {"{Inbox.}", false, "", ""},
      {"{}", false, "", ""},
      {"Subject", false, "", ""},
      {"{Sub}ject}", false, "", ""},
      {"{Subject", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Preset to a text no case expects, so the checks pass only if the parser has set both, even
    // when the alias is empty.
    std::string alias = "unset";
    std::string name = "unset";
    EXPECT_EQ(ParseFieldReference(c.text, &alias, &name), c.ok);
    if (c.ok) {
      EXPECT_EQ(alias, c.alias);
      EXPECT_EQ(name, c.name);
      // Building the reference again has to give the original text, so FieldReference must leave
      // out the dot when the alias is empty.
      EXPECT_EQ(FieldReference(alias, name), c.text);
    }
  }
}

}  // namespace
}  // namespace qv::report
