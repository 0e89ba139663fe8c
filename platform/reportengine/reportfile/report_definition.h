// ReportDefinition: a report file held in memory, as the report engine works with it.
//
// ReadReportFile (report_file_reader.h) fills one from a report file and WriteReportFile
// (report_file_writer.h) stores one; both go through the record-stream layer that the mail
// extension uses for the same files.  A definition written and
// read back compares equal to the one written.  Records the engine does not know are kept, in
// their order, in `unknownRecords` (top level) and `DatabaseSection::unknownRecords`, and written
// again after the known ones of their level, so a rewrite loses nothing.  Plain values: the caller
// owns the definition; nothing in it refers to anything outside.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct FieldInfo;
struct IndexEntry;

namespace qv::report {

// A record kept as it was read: its tag and data bytes.
struct RawRecord {
  uint16_t tag = 0;
  std::vector<uint8_t> data;
  bool operator==(const RawRecord&) const = default;
};

// One field of the stored field list: its name (record 0x2008) and its description (record
// 0x2009), the words of a table's FieldInfo that the engine needs to read the table later.
struct StoredField {
  std::string name;
  uint16_t fieldType = 0;     // EngineFieldType
  uint16_t length = 0;        // the engine's size of the field
  uint16_t constant1 = 1;     // always 1
  uint16_t reserved12 = 0;    // FieldInfo word at offset 12
  uint16_t reserved14 = 1;    // FieldInfo word at offset 14
  uint16_t mapiType = 0;      // MAPI property type
  uint16_t recordOffset = 0;  // suggested record offset
  uint16_t width = 0;         // bytes in a record buffer
  uint16_t mapiId = 0;        // MAPI property identifier
  bool operator==(const StoredField&) const = default;
};

// One index of the stored index list (records 0x200B and 0x200C), from a table's IndexEntry.
struct StoredIndex {
  uint16_t reserved0 = 0;   // IndexEntry word 0
  uint16_t keyCount = 1;    // number of key fields
  uint16_t reserved16 = 1;  // IndexEntry word at offset 16
  uint16_t reserved18 = 1;  // IndexEntry word at offset 18
  uint16_t reserved14 = 0;  // IndexEntry word at offset 14
  uint16_t reserved28 = 1;  // IndexEntry word at offset 28
  uint16_t reserved30 = 1;  // IndexEntry word at offset 30
  uint16_t keyField = 0;    // the key field's position in the stored field list
  bool operator==(const StoredIndex&) const = default;
};

// The database section (record 0x1001): which database and table the report reads, and the
// fields it was made with.  Location texts that are absent stay absent when written.
struct DatabaseSection {
  std::optional<std::string> serverType;           // 0x2019, kExchangeServerType for mail reports
  std::optional<std::string> profileName;          // 0x201A
  std::optional<std::string> serverPath;           // 0x201B: table path given at logon
  std::optional<std::string> tableLocation;        // 0x2004: table path of the report's table
  std::optional<std::string> alias;                // 0x2011: alias used in field references
  std::optional<std::vector<uint8_t>> dateOption;  // 0x2036 as stored, at least 8 bytes
  // Whether the section holds a field list (0x2007) and an index list (0x200A) at all; the mail
  // extension puts new lists only where these stand, so a template keeps empty ones.
  bool hasFieldList = false;
  bool hasIndexList = false;
  std::vector<StoredField> fields;   // in the table's field order (stored last to first)
  std::vector<StoredIndex> indexes;  // in order
  std::vector<RawRecord> unknownRecords;
  bool operator==(const DatabaseSection&) const = default;

  // True when the date option record says date-time fields are read as text.
  bool DatesAsText() const;
  // Sets the date option, making an 8-byte record when there is none.
  void SetDatesAsText(bool asText);
  // The stored field of that name, compared without regard to case; null when there is none.
  const StoredField* FindField(std::string_view name) const;
};

// An object placed on the report: a field's value or a field's heading.
enum class ObjectKind : uint16_t { kField, kHeading };

struct ReportObject {
  ObjectKind kind = ObjectKind::kField;
  uint32_t handle = 0;    // nonzero, unique in the report
  std::string fieldName;  // the bare name of a stored field
  uint16_t section = 0;   // kSection... code
  int16_t top = 0;        // twips from the top of the section
  int16_t left = 0;       // twips from the left margin
  int16_t width = 0;      // twips
  bool operator==(const ReportObject&) const = default;
};

// A sort field; the first one sorts first.  `field` is a field reference "{alias.name}" or a
// formula to sort by.
struct SortField {
  std::string field;
  bool ascending = true;
  bool operator==(const SortField&) const = default;
};

// A group level; the first one is the outermost.  condition is 1 for a boolean field, else 0.
struct Group {
  std::string field;  // field reference
  uint16_t condition = 0;
  bool ascending = true;
  bool operator==(const Group&) const = default;
};

enum class SummaryKind : uint16_t {
  kCount = 1,
  kSum = 2,
  kAverage = 3,
  kMinimum = 4,
  kMaximum = 5
};

// A summary of a field over each group of a level (1 = outermost) or, at level 0, the whole
// report.
struct Summary {
  SummaryKind kind = SummaryKind::kCount;
  std::string field;  // field reference
  uint16_t groupLevel = 0;
  bool operator==(const Summary&) const = default;
};

// A second table joined to the report's table: each row of the main table is matched with the
// rows of the linked table whose key field equals the join field.
struct LinkedTable {
  std::string tableLocation;  // table path of the linked table
  std::string alias;          // its alias in field references
  std::string joinField;      // field reference into the main table
  std::string keyField;       // bare name of the linked table's key field
  bool operator==(const LinkedTable&) const = default;
};

// How the report is run (the driver's options other than dates as text).
struct ReportOptions {
  uint16_t confirmLargeResult = 1;  // nonzero: ask before reading a large result
  uint16_t largeResultLimit = 0;    // row count above which the question is asked
  bool operator==(const ReportOptions&) const = default;
};

struct ReportDefinition {
  uint16_t formatVersion = 1;           // kFormatVersion
  std::optional<std::string> title;     // 0x1019
  std::optional<std::string> comments;  // 0x101A
  std::optional<DatabaseSection> database;
  std::optional<ReportOptions> options;
  std::optional<LinkedTable> linkedTable;
  std::vector<ReportObject> objects;  // in the order they were added
  std::vector<SortField> sortFields;
  std::vector<Group> groups;
  std::optional<std::string> selectionFormula;
  std::vector<Summary> summaries;
  std::vector<RawRecord> unknownRecords;
  bool operator==(const ReportDefinition&) const = default;

  // The handle the next added object gets: one above the largest in use.
  uint32_t NextObjectHandle() const;
  // The object with that handle; null when there is none.
  ReportObject* FindObject(uint32_t handle);
};

// The stored-list entries for a table's field and index descriptions.
StoredField StoredFieldFromFieldInfo(const FieldInfo& field);
StoredIndex StoredIndexFromIndexEntry(const IndexEntry& entry);

// "{alias.name}", or "{name}" for an empty alias.
std::string FieldReference(std::string_view alias, std::string_view name);
// Splits "{alias.name}" or "{name}" into its parts; false for any other text.  The alias is what
// comes before the first ".", so names may contain dots but aliases may not.
bool ParseFieldReference(std::string_view reference, std::string* alias, std::string* name);

}  // namespace qv::report
