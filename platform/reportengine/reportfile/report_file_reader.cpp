// Reading a report file: the top-level loop, then one parser per record kind.
#include "report_file_reader.h"

#include <algorithm>
#include <cstring>

#include "extension/reportfiles/record_files.h"
#include "record_bytes.h"
#include "reportfile/engine_record_tags.h"

namespace qv::report {
namespace {

// The outcome of reading one record from a stream: a record, the end, or a failure.
enum class Next { kRecord, kEnd, kFailed };

// One record read from a stream, its data in a sized block (none for length 0).
struct ReadRecordData {
  WORD tag = 0;
  WORD length = 0;
  // Owns the data that cursor() points into, so the record must outlive its cursors.
  ScopedBlock block;

  RecordCursor cursor() const { return RecordCursor(block.data(), length); }
};

// Separates a normal end from trouble, so that the loops can stop cleanly. *failure is written
// only for kFailed: lack of memory is passed on as such, and every other error counts as damage.
Next ReadNext(RecordStream* stream, ReadRecordData* record, ReportFileResult* failure) {
  const RsResult read = stream->ReadRecord(&record->tag, &record->length, record->block.ref());
  if (read == RS_OK) return Next::kRecord;
  if (read == RS_END_OF_DATA) return Next::kEnd;
  *failure = read == RS_NO_MEMORY ? ReportFileResult::kNoMemory : ReportFileResult::kDamaged;
  return Next::kFailed;
}

// Reads the records of a nested section held in `block` and hands each to `take`, which answers
// false for a record it cannot accept.
template <typename Take>
ReportFileResult ReadNested(ScopedBlock& block, Take take) {
  RecordStream* raw = nullptr;
  if (OpenBlockReader(block.ref(), &raw) != RS_OK) return ReportFileResult::kNoMemory;
  OwnedStream reader(raw);
  ReportFileResult failure = ReportFileResult::kOk;
  for (;;) {
    // A new record each turn gives ReadRecord an empty block to fill.
    ReadRecordData record;
    const Next next = ReadNext(reader.get(), &record, &failure);
    if (next == Next::kEnd) return ReportFileResult::kOk;
    if (next == Next::kFailed) return failure;
    // A refusal by the callback ends the section at once, and the records after it are not looked
    // at.
    if (!take(record)) return ReportFileResult::kDamaged;
  }
}

RawRecord KeepRaw(const ReadRecordData& record) {
  RawRecord raw;
  raw.tag = record.tag;
  // A record of length 0 has no block data to copy, so its tag alone is kept.
  if (record.length != 0) raw.data.assign(record.block.data(), record.block.data() + record.length);
  return raw;
}

// Takes the cursor by value, so the caller's position does not move. A longer record is accepted
// and its extra bytes are ignored; the order of the reads below is the stored order of the words.
bool ReadFieldDescription(RecordCursor cursor, StoredField* field) {
  if (cursor.remaining() < kFieldDescriptionSize) return false;
  return cursor.Word(&field->fieldType) && cursor.Word(&field->length) &&
         cursor.Word(&field->constant1) && cursor.Word(&field->reserved12) &&
         cursor.Word(&field->reserved14) && cursor.Word(&field->mapiType) &&
         cursor.Word(&field->recordOffset) && cursor.Word(&field->width) &&
         cursor.Word(&field->mapiId);
}

// The word from offset 14 is stored after those from 16 and 18, so these reads must not be sorted
// by offset. keyField is not part of this record; it comes from the one that follows.
bool ReadIndexDescription(RecordCursor cursor, StoredIndex* index) {
  if (cursor.remaining() < kIndexDescriptionSize) return false;
  return cursor.Word(&index->reserved0) && cursor.Word(&index->keyCount) &&
         cursor.Word(&index->reserved16) && cursor.Word(&index->reserved18) &&
         cursor.Word(&index->reserved14) && cursor.Word(&index->reserved28) &&
         cursor.Word(&index->reserved30);
}

// The database section.  Field names and descriptions come in pairs after the count, as do index
// descriptions and key fields; a pair cut in half or a count that does not match is damage.
ReportFileResult ReadDatabaseSection(ScopedBlock& block, DatabaseSection* section) {
  // Being optional, the counts show whether a count record was seen at all, which lets the
  // callback refuse a second one and an entry that comes before its count.
  std::optional<uint16_t> field_count;
  std::optional<uint16_t> index_count;
  std::optional<std::string> pending_name;
  std::optional<StoredIndex> pending_index;
  const ReportFileResult result = ReadNested(block, [&](const ReadRecordData& record) {
    RecordCursor cursor = record.cursor();
    // While half a pair is waiting, nothing but its other half may follow; even an unknown record
    // in between counts as damage. This also stops a second name from overwriting the first.
    if (pending_name && record.tag != kTagFieldDescription) return false;
    if (pending_index && record.tag != kTagIndexKeyField) return false;
    switch (record.tag) {
      case kTagServerType:
        section->serverType = cursor.RestAsText();
        return true;
      case kTagProfileName:
        section->profileName = cursor.RestAsText();
        return true;
      case kTagServerPath:
        section->serverPath = cursor.RestAsText();
        return true;
      case kTagTableLocation:
        section->tableLocation = cursor.RestAsText();
        return true;
      case kTagTableAlias:
        section->alias = cursor.RestAsText();
        return true;
      case kTagDateOption:
        if (record.length < kDateOptionSize) return false;
        // The whole record is kept, including bytes past the minimum size, so that they can be
        // written back.
        section->dateOption = KeepRaw(record).data;
        return true;
      case kTagFieldCount: {
        uint16_t count = 0;
        if (field_count || !cursor.Word(&count)) return false;
        field_count = count;
        // Set even when the count is 0, so an empty list stays distinct from an absent one.
        section->hasFieldList = true;
        return true;
      }
      case kTagFieldName:
        if (!field_count) return false;
        pending_name = cursor.RestAsText();
        return true;
      case kTagFieldDescription: {
        StoredField field;
        if (!pending_name || !ReadFieldDescription(cursor, &field)) return false;
        field.name = std::move(*pending_name);
        // Moving the string out leaves the optional engaged; without the reset the next record
        // would be taken for a missing description and refused.
        pending_name.reset();
        section->fields.push_back(std::move(field));
        return true;
      }
      case kTagIndexCount: {
        uint16_t count = 0;
        if (index_count || !cursor.Word(&count)) return false;
        index_count = count;
        section->hasIndexList = true;
        return true;
      }
      case kTagIndexDescription: {
        StoredIndex index;
        if (!index_count || !ReadIndexDescription(cursor, &index)) return false;
        // Held back until its key field arrives; only then does the index join the list.
        pending_index = index;
        return true;
      }
      case kTagIndexKeyField:
        if (!pending_index || !cursor.Word(&pending_index->keyField)) return false;
        section->indexes.push_back(*pending_index);
        pending_index.reset();
        return true;
      default:
        section->unknownRecords.push_back(KeepRaw(record));
        return true;
    }
  });
  if (result != ReportFileResult::kOk) return result;
  // The callback sees a broken pair only when another record follows, so a name or index left over
  // at the end of the section is caught here.
  if (pending_name || pending_index) return ReportFileResult::kDamaged;
  // A missing count is treated as 0, which matches an empty list. A count of 3 with two complete
  // pairs is damage.
  if (field_count.value_or(0) != section->fields.size()) return ReportFileResult::kDamaged;
  if (index_count.value_or(0) != section->indexes.size()) return ReportFileResult::kDamaged;
  // The list is stored from the table's last field to its first.
  std::reverse(section->fields.begin(), section->fields.end());
  return ReportFileResult::kOk;
}

// Texts that are absent stay empty, and a repeated one replaces the earlier. Unlike the database
// section, this one refuses unknown records, because LinkedTable has no place to keep them for a
// rewrite.
ReportFileResult ReadLinkedTable(ScopedBlock& block, LinkedTable* table) {
  return ReadNested(block, [&](const ReadRecordData& record) {
    RecordCursor cursor = record.cursor();
    switch (record.tag) {
      case kTagLinkedLocation:
        table->tableLocation = cursor.RestAsText();
        return true;
      case kTagLinkedAlias:
        table->alias = cursor.RestAsText();
        return true;
      case kTagLinkedJoinField:
        table->joinField = cursor.RestAsText();
        return true;
      case kTagLinkedKeyField:
        table->keyField = cursor.RestAsText();
        return true;
      default:
        return false;
    }
  });
}

bool ReadHeader(RecordCursor cursor, ReportDefinition* definition) {
  char magic[sizeof kFileMagic] = {};
  uint16_t version = 0;
  if (cursor.remaining() < kFileHeaderSize) return false;
  if (!cursor.Bytes(magic, sizeof magic) || !cursor.Word(&version)) return false;
  // The magic has no terminating zero, so it is compared as four bytes and not as a string.
  if (std::memcmp(magic, kFileMagic, sizeof magic) != 0) return false;
  // Versions from 1 up to kFormatVersion are accepted; a newer one is refused before any of its
  // records are interpreted.
  if (version == 0 || version > kFormatVersion) return false;
  definition->formatVersion = version;
  return true;
}

// A record with a fixed part of words and a text after it.
bool ReadObject(const ReadRecordData& record, ObjectKind kind, ReportObject* object) {
  RecordCursor cursor = record.cursor();
  uint16_t top = 0;
  uint16_t left = 0;
  uint16_t width = 0;
  object->kind = kind;
  if (record.length < kObjectFixedSize) return false;
  // A zero handle is refused because handles in a definition are nonzero, and NextObjectHandle
  // counts up from there.
  if (!cursor.Long(&object->handle) || !cursor.Word(&object->section) || !cursor.Word(&top) ||
      !cursor.Word(&left) || !cursor.Word(&width) || object->handle == 0) {
    return false;
  }
  // Positions are signed but are read as unsigned words; the cast restores the sign, so 0xFFF6
  // becomes -10.
  object->top = static_cast<int16_t>(top);
  object->left = static_cast<int16_t>(left);
  object->width = static_cast<int16_t>(width);
  object->fieldName = cursor.RestAsText();
  return true;
}

// Takes the cursor by reference, so that the caller goes on reading the text right after the
// direction. Only 0 (descending) and 1 (ascending) are valid.
bool ReadDirection(RecordCursor& cursor, bool* ascending) {
  uint16_t direction = 0;
  if (!cursor.Word(&direction) || direction > 1) return false;
  *ascending = direction == 1;
  return true;
}

// One top-level record after the header; false for a record whose content is not valid.
ReportFileResult TakeTopLevel(ReadRecordData& record, ReportDefinition* definition) {
  RecordCursor cursor = record.cursor();
  const auto valid = [](bool ok) {
    return ok ? ReportFileResult::kOk : ReportFileResult::kDamaged;
  };
  switch (record.tag) {
    case kTagTitle:
      definition->title = cursor.RestAsText();
      return ReportFileResult::kOk;
    case kTagComments:
      definition->comments = cursor.RestAsText();
      return ReportFileResult::kOk;
    case kTagDatabaseSection: {
      // Filled aside and moved in only when complete, so a damaged section does not reach the
      // definition half read.
      DatabaseSection section;
      const ReportFileResult read = ReadDatabaseSection(record.block, &section);
      if (read == ReportFileResult::kOk) definition->database = std::move(section);
      return read;
    }
    case kTagOptions: {
      ReportOptions options;
      const bool ok = record.length >= kOptionsSize && cursor.Word(&options.confirmLargeResult) &&
                      cursor.Word(&options.largeResultLimit);
      if (ok) definition->options = options;
      return valid(ok);
    }
    case kTagLinkedTable: {
      LinkedTable table;
      const ReportFileResult read = ReadLinkedTable(record.block, &table);
      if (read == ReportFileResult::kOk) definition->linkedTable = std::move(table);
      return read;
    }
    case kTagFieldObject:
    case kTagHeadingObject: {
      ReportObject object;
      const ObjectKind kind =
          record.tag == kTagFieldObject ? ObjectKind::kField : ObjectKind::kHeading;
      const bool ok = ReadObject(record, kind, &object);
      if (ok) definition->objects.push_back(std::move(object));
      return valid(ok);
    }
    case kTagSortField: {
      SortField sort;
      const bool ok = ReadDirection(cursor, &sort.ascending);
      // Runs even if the direction was bad; the entry is then dropped, since ok decides whether it
      // is added.
      sort.field = cursor.RestAsText();
      if (ok) definition->sortFields.push_back(std::move(sort));
      return valid(ok);
    }
    case kTagGroup: {
      Group group;
      const bool ok = cursor.Word(&group.condition) && ReadDirection(cursor, &group.ascending);
      group.field = cursor.RestAsText();
      if (ok) definition->groups.push_back(std::move(group));
      return valid(ok);
    }
    case kTagSelectionFormula:
      definition->selectionFormula = cursor.RestAsText();
      return ReportFileResult::kOk;
    case kTagSummary: {
      Summary summary;
      uint16_t kind = 0;
      // The kind is checked against the SummaryKind values 1 to 5, so a summary with any other
      // number is not added, although the cast below still takes place.
      const bool ok =
          cursor.Word(&kind) && kind >= 1 && kind <= 5 && cursor.Word(&summary.groupLevel);
      summary.kind = static_cast<SummaryKind>(kind);
      summary.field = cursor.RestAsText();
      if (ok) definition->summaries.push_back(std::move(summary));
      return valid(ok);
    }
    default:
      // Tags not handled above are kept in order, not refused, so that a rewrite can store them
      // again.
      definition->unknownRecords.push_back(KeepRaw(record));
      return ReportFileResult::kOk;
  }
}

}  // namespace

// Reads the header, then hands each further record to TakeTopLevel until the stream ends. The
// result is gathered in a local definition, and *definition is replaced only after the last record
// was accepted; on any failure the caller's old content stays.
ReportFileResult ReadReportFile(const std::string& path, ReportDefinition* definition) {
  RecordStream* raw = nullptr;
  // Other programs may still read the file meanwhile but not write to it, so the records cannot
  // change halfway. Every failure to open is reported as kNotFound.
  if (OpenFileStream(path.c_str(), OF_READ, OF_SHARE_DENY_WRITE, &raw) != RS_OK) {
    return ReportFileResult::kNotFound;
  }
  OwnedStream stream(raw);
  ReportDefinition read;
  ReportFileResult failure = ReportFileResult::kOk;

  ReadRecordData header;
  const Next first = ReadNext(stream.get(), &header, &failure);
  // Lack of memory says nothing about the file, so it is reported as itself. Any other trouble
  // with the first record, an empty file included, means that this is not a report file.
  if (first == Next::kFailed && failure == ReportFileResult::kNoMemory) return failure;
  if (first != Next::kRecord || header.tag != kTagFileHeader ||
      !ReadHeader(header.cursor(), &read)) {
    return ReportFileResult::kNotReportFile;
  }
  for (;;) {
    ReadRecordData record;
    const Next next = ReadNext(stream.get(), &record, &failure);
    if (next == Next::kEnd) break;
    // Once the header has been accepted, an unreadable record is reported as damage or lack of
    // memory, no longer as kNotReportFile.
    if (next == Next::kFailed) return failure;
    if (const ReportFileResult took = TakeTopLevel(record, &read); took != ReportFileResult::kOk) {
      return took;
    }
  }
  *definition = std::move(read);
  return ReportFileResult::kOk;
}

}  // namespace qv::report
