/*
 * Checks how a MapiTableSource describes its fields, rebuilds them, offers them as indexes and
 * turns the engine's wishes into columns and record maps, all without an opened contents table.
 * The fields come either from BuildFields or from hand-made descriptors added by AddField.
 * DescribeFields turns them into engine records, which then feed ImportFields or, once Want has
 * marked them, PrepareReading. What PrepareReading set up is read back through Columns, FlatMap
 * and RecurringMap.
 */
#include "tables/table_source.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fields/engine_field_type.h"
#include "mapi/testing/mapi_memory.h"

namespace {

// Frees the records when a test ends, also when an ASSERT leaves it early. DescribeFields fills in
// only the pointer, so each test must set count itself afterwards; the destructor hands that count
// to FreeFieldInfos.
struct FieldInfos {
  FieldInfo* records = nullptr;
  uint16_t count = 0;
  ~FieldInfos() { FreeFieldInfos(records, count); }
};

// An address-book table: its fields need no MAPI objects.
void BuildAddressBookTable(MapiTableSource& source) {
  // Nothing was attached, so the kind is still kTableUnresolved, and BuildFields then gives the
  // address book's fields.
  source.BuildFields();
  ASSERT_EQ(source.FieldCount(), 51);
}

// Appends a descriptor straight to the field list without AllocateFields, so a test can choose the
// exact mix of types and widths.
void AddField(MapiTableSource& source, const char* name, uint16_t type, uint16_t width,
              uint16_t length, uint16_t mapiType, uint16_t mapiId) {
  auto field = std::make_unique<FieldDescriptor>();
  field->name = name;
  field->fieldType = type;
  field->width = width;
  field->length = length;
  field->mapiType = mapiType;
  field->mapiId = mapiId;
  source.fields.push_back(std::move(field));
}

TEST(DescribeFields, OffsetsAreTheRunningSumOfTheWidths) {
  MapiTableSource source;
  BuildAddressBookTable(source);
  FieldInfos infos;
  ASSERT_EQ(DescribeFields(source, infos.records), resultOk);
  infos.count = source.FieldCount();
  // Kept in 16 bits like the offsets themselves, so both sums would wrap at the same place.
  uint16_t expected = 0;
  for (uint16_t i = 0; i < infos.count; ++i) {
    const FieldInfo& record = infos.records[i];
    const FieldDescriptor& field = *source.fields[i];
    EXPECT_EQ(record.recordOffset, expected) << field.name;
    EXPECT_STREQ(record.name, field.name.c_str());
    // The engine gets its own copy; compared as a copy, since the packed field is not aligned.
    EXPECT_NE(static_cast<const char*>(record.name), field.name.c_str());
    EXPECT_EQ(record.fieldType, field.fieldType);
    EXPECT_EQ(record.length, field.length);
    EXPECT_EQ(record.width, field.width);
    EXPECT_EQ(record.mapiType, field.mapiType);
    EXPECT_EQ(record.mapiId, field.mapiId);
    EXPECT_EQ(record.reserved8, 0u);
    EXPECT_EQ(record.reserved12, 0);
    EXPECT_EQ(record.reserved14, 1);
    // Describing a field does not ask for it: it is wanted in neither record until someone sets
    // these flags, as Want does further down.
    EXPECT_EQ(record.inFlat, 0);
    EXPECT_EQ(record.flatOffset, 0);
    EXPECT_EQ(record.inRecurring, 0);
    EXPECT_EQ(record.recurringOffset, 0);
    expected = static_cast<uint16_t>(expected + field.width);
  }
  // "Account", a string, comes first and moves the second field to 254.
  EXPECT_STREQ(infos.records[0].name, "Account");
  EXPECT_EQ(infos.records[1].recordOffset, 254);
  EXPECT_STREQ(infos.records[50].name, "User Certificate");
  EXPECT_EQ(infos.records[50].fieldType, kFieldNone);
}

TEST(DescribeFields, OffsetsWrapAsSixteenBitSums) {
  MapiTableSource source;
  // 260 widths of 254 add up to more than 16 bits can hold. Field 258 starts at 65532, which still
  // fits; field 259 would start at 65786 and is therefore recorded as 250.
  for (int i = 0; i < 260; ++i)
    AddField(source, "Text", kFieldString, 254, 254, PT_STRING8, 0x0037);
  FieldInfos infos;
  ASSERT_EQ(DescribeFields(source, infos.records), resultOk);
  infos.count = source.FieldCount();
  EXPECT_EQ(infos.records[258].recordOffset, static_cast<uint16_t>(258 * 254));
  EXPECT_EQ(infos.records[259].recordOffset, static_cast<uint16_t>(259 * 254));
}

TEST(ImportFields, RebuildsTheDescriptorsItWasDescribedFrom) {
  MapiTableSource original;
  BuildAddressBookTable(original);
  AddField(original, "", kFieldInt32, 4, 4, PT_LONG, 0x0E08);  // an empty name survives too
  FieldInfos infos;
  ASSERT_EQ(DescribeFields(original, infos.records), resultOk);
  infos.count = original.FieldCount();

  MapiTableSource rebuilt;
  ASSERT_TRUE(ImportFields(rebuilt, infos.records, infos.count));
  ASSERT_EQ(rebuilt.FieldCount(), original.FieldCount());
  // The rebuilt descriptors are compared as whole objects with the originals, so a field value
  // lost on the way through the records shows up here.
  for (uint16_t i = 0; i < original.FieldCount(); ++i) {
    EXPECT_EQ(*rebuilt.fields[i], *original.fields[i]) << original.fields[i]->name;
  }
}

TEST(ImportFields, ARecordWithoutANameLeavesItsDescriptorUnnamedAndTheOthersStand) {
  // These records and the name are the test's own stack memory, so they must not go to
  // FreeFieldInfos, which is for driver-owned copies.
  FieldInfo records[2] = {};
  records[0].name = nullptr;
  records[0].fieldType = kFieldInt32;
  char name[] = "Size";
  records[1].name = name;
  records[1].fieldType = kFieldInt32;
  records[1].width = 4;
  records[1].mapiType = PT_LONG;
  records[1].mapiId = 0x0E08;
  MapiTableSource source;
  ASSERT_TRUE(ImportFields(source, records, 2));
  ASSERT_EQ(source.FieldCount(), 2);
  EXPECT_TRUE(source.fields[0]->name.empty());
  // Imported on its own, the nameless record is reported as a failure, although ImportFields above
  // accepted the whole array.
  EXPECT_FALSE(source.fields[0]->ImportField(records[0]));
  EXPECT_EQ(source.fields[1]->name, "Size");
  // The tag is the identifier in the high 16 bits and the type in the low ones: 0x0E08 with
  // PT_LONG (3) gives 0x0E080003.
  EXPECT_EQ(source.fields[1]->PropertyTag(), 0x0E080003u);
}

TEST(FetchIndexInfo, EveryFieldButTheMemoFieldsIsASingleFieldIndex) {
  MapiTableSource source;
  BuildAddressBookTable(source);
  IndexInfo block = {};
  ASSERT_EQ(source.FetchIndexInfo(block), resultOk);
  // One of the 51 fields is left out. The strictly rising field numbers checked below rule out
  // duplicates, so the 50 entries stand for 50 different fields.
  ASSERT_EQ(block.entryCount, 50);
  std::vector<std::string> indexed;
  for (uint16_t i = 0; i < block.entryCount; ++i) {
    const IndexEntry& entry = block.entries[i];
    EXPECT_EQ(entry.reserved0, 0);
    EXPECT_EQ(entry.keyCount, 1);
    EXPECT_EQ(entry.reserved8, 0u);
    EXPECT_EQ(entry.reserved12, 0);
    EXPECT_EQ(entry.reserved14, 0);
    EXPECT_EQ(entry.reserved16, 1);
    EXPECT_EQ(entry.reserved18, 1);
    EXPECT_EQ(entry.reserved20, 0u);
    EXPECT_EQ(entry.reserved24, 0u);
    EXPECT_EQ(entry.reserved28, 1);
    EXPECT_EQ(entry.reserved30, 1);
    // Must hold before the number is used to index the source's fields below, hence an ASSERT.
    ASSERT_LT(entry.keyFields[0], source.FieldCount());
    if (i > 0) {
      EXPECT_GT(entry.keyFields[0], block.entries[i - 1].keyFields[0]);  // field order
    }
    indexed.push_back(source.fields[entry.keyFields[0]]->name);
  }
  EXPECT_EQ(std::count(indexed.begin(), indexed.end(), "Comment"), 0);
  EXPECT_EQ(std::count(indexed.begin(), indexed.end(), "Display Name"), 1);
  FreeIndexEntries(block.entries, block.entryCount);
}

TEST(FetchIndexInfo, ATableOfMemoFieldsOnlyHasNoEntries) {
  MapiTableSource source;
  AddField(source, "Item Text", kFieldMemo, 10, 10, PT_STRING8, 0x1000);
  IndexInfo block = {};
  // A count left over from before must be overwritten with 0, not merely left alone, when there is
  // nothing to index.
  block.entryCount = 7;
  ASSERT_EQ(source.FetchIndexInfo(block), resultOk);
  EXPECT_EQ(block.entryCount, 0);
  EXPECT_EQ(static_cast<IndexEntry*>(block.entries), nullptr);
}

// ---- Preparing the columns and record maps ----------------------------------------------------

class PrepareReadingTest : public ::testing::Test {
 protected:
  // Four fields cover the cases: 0 is a plain number, 1 a single-valued memo, 2 a short string,
  // and 3 a multi-valued memo. The description points at the records in infos without copying
  // them, so marks set later by Want are seen by PrepareReading.
  void SetUp() override {
    AddField(source, "Size", kFieldInt32, 4, 4, PT_LONG, 0x0E08);
    AddField(source, "Item Text", kFieldMemo, 10, 10, PT_STRING8, 0x1000);
    AddField(source, "Subject", kFieldString, 254, 254, PT_STRING8, 0x0037);
    AddField(source, "Keywords", kFieldMemo, 10, 10, PT_MV_STRING8, 0x8004);
    ASSERT_EQ(DescribeFields(source, infos.records), resultOk);
    infos.count = source.FieldCount();
    description.fieldCount = infos.count;
    description.fields = infos.records;
  }
  // Plays the engine's part: marks one field as wanted in the flat or recurring record, and at
  // which offset in each.
  void Want(uint16_t field, uint16_t flatOffset, uint16_t recurringOffset, bool flat,
            bool recurring) {
    infos.records[field].inFlat = flat;
    infos.records[field].flatOffset = flatOffset;
    infos.records[field].inRecurring = recurring;
    infos.records[field].recurringOffset = recurringOffset;
  }
  std::vector<ULONG> Columns() const {
    const SPropTagArray* columns = source.Columns();
    return columns ? std::vector<ULONG>(columns->aulPropTag, columns->aulPropTag + columns->cValues)
                   : std::vector<ULONG>{};
  }

  // Declared first so that it is constructed before the source and destroyed after it, since the
  // source's column set is a MAPI buffer.
  TestMapiMemory memory;
  MapiTableSource source;
  FieldInfos infos;
  DataFileInfo description = {};
  std::unique_ptr<MemoStore> memo;
};

TEST_F(PrepareReadingTest, AFieldWantedInBothRecordsHasOneColumn) {
  Want(0, 6, 40, true, true);
  // The flat offset 10 has no effect, because the field is wanted in the recurring record only.
  Want(2, 10, 0, false, true);
  ASSERT_TRUE(source.PrepareReading(description, memo));
  EXPECT_EQ(Columns(), (std::vector<ULONG>{0x0E080003, 0x0037001E}));
  ASSERT_EQ(source.FlatMap().size(), 1u);
  EXPECT_EQ(source.FlatMap()[0].field, 0);
  EXPECT_EQ(source.FlatMap()[0].column, 0);
  EXPECT_EQ(source.FlatMap()[0].offset, 6);
  ASSERT_EQ(source.RecurringMap().size(), 2u);
  // Both maps point at column 0 for the shared field; just the offsets differ, 6 in the flat
  // record and 40 in the recurring one.
  EXPECT_EQ(source.RecurringMap()[0].column, 0);
  EXPECT_EQ(source.RecurringMap()[0].offset, 40);
  EXPECT_EQ(source.RecurringMap()[1].field, 2);
  EXPECT_EQ(source.RecurringMap()[1].column, 1);
  EXPECT_EQ(source.RecurringMap()[1].offset, 0);
  EXPECT_FALSE(memo);
}

TEST_F(PrepareReadingTest, AFlatLongTextIsReadThroughItsMessageAndGetsAMemoStore) {
  Want(1, 0, 0, true, false);
  Want(3, 10, 0, true, false);
  ASSERT_TRUE(source.PrepareReading(description, memo));
  // The body comes through the row's entry identifier; a multi-valued field from the table.
  EXPECT_EQ(Columns(), (std::vector<ULONG>{PR_ENTRYID, 0x8004101E}));
  EXPECT_TRUE(memo);
}

TEST_F(PrepareReadingTest, ALongTextOnlyInTheRecurringRecordGetsNoMemoStore) {
  Want(1, 0, 0, false, true);
  ASSERT_TRUE(source.PrepareReading(description, memo));
  // The body is still reached through the entry identifier, but only a memo in the flat record
  // calls for a memo store.
  EXPECT_EQ(Columns(), (std::vector<ULONG>{PR_ENTRYID}));
  EXPECT_FALSE(memo);
}

TEST_F(PrepareReadingTest, NoWantedFieldFailsAndClearsWhatAnEarlierPreparationSet) {
  Want(1, 0, 0, true, false);
  ASSERT_TRUE(source.PrepareReading(description, memo));
  // Withdraws the only wish, so the second preparation must drop the columns, the flat map and the
  // memo store that the first one made.
  Want(1, 0, 0, false, false);
  EXPECT_FALSE(source.PrepareReading(description, memo));
  EXPECT_EQ(source.Columns(), nullptr);
  EXPECT_TRUE(source.FlatMap().empty());
  EXPECT_FALSE(memo);
}

TEST_F(PrepareReadingTest, FieldsBeyondTheTablesOwnAreNotDelivered) {
  FieldInfo records[5] = {};
  // These are shallow copies: the names still belong to infos, which frees them.
  for (int i = 0; i < 4; ++i) records[i] = infos.records[i];
  // The source has fields 0 to 3 only, so the wish for number 4 has no descriptor behind it and is
  // passed over, leaving the one column of field 0.
  records[4].inFlat = 1;
  records[0].inFlat = 1;
  DataFileInfo longer = {};
  longer.fieldCount = 5;
  longer.fields = records;
  ASSERT_TRUE(source.PrepareReading(longer, memo));
  EXPECT_EQ(Columns(), (std::vector<ULONG>{0x0E080003}));
}

}  // namespace
