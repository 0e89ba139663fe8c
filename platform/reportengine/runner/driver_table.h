// One table of a report opened through the driver: its fields, its record buffers and its rows.
//
// Open opens the table path on a connection and describes it, either from the driver
// (SQLFetchDataFileInfo, SQLFetchDataFileIndexInfo) or, for a report saved earlier, from the
// report's stored field and index lists, which the engine hands back in blocks of its own.
// Want marks the fields to deliver, Layout places them in the flat and recurring records; then
// the query (run by the caller for all tables at once), ReadNext or Lookup, and Value to decode a
// field of the current row.  A date-time field is always read in the recurring record as well,
// so that it compares to the tick; a memo text is fetched only for the fields marked with memo
// wanted, as the row is read, so that a text the driver cannot hand out fails the read rather
// than reading as empty.  The destructor ends reading and closes the table; the connection must
// outlive it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "driver_connection.h"
#include "value.h"

namespace qv::engine {

// A field of a stored field list, as a report file keeps it.
struct StoredFieldDescription {
  std::string name;
  uint16_t fieldType = 0;
  uint16_t length = 0;
  uint16_t mapiType = 0;
  uint16_t recordOffset = 0;
  uint16_t width = 0;
  uint16_t mapiId = 0;
};

// The engine's field type codes.
inline constexpr uint16_t kFieldInt16 = 2, kFieldInt32 = 4, kFieldNumber = 6, kFieldCurrency = 7,
                          kFieldBoolean = 8, kFieldDate = 9, kFieldString = 11, kFieldMemo = 13,
                          kFieldNone = 255;
inline constexpr uint16_t kMapiTypeSystime = 0x0040;
inline constexpr uint16_t kMapiTypeString8 = 0x001E;

// How formulas see a field of the engine's type (and MAPI type): kNull for one they cannot read.
formula::ValueType ValueTypeOfField(uint16_t fieldType, uint16_t mapiType);

class DriverTable {
 public:
  // `stored`: a report's stored field list, or null to ask the driver.
  static std::unique_ptr<DriverTable> Open(DriverConnection& connection, const std::string& path,
                                           const std::vector<StoredFieldDescription>* stored,
                                           EngineError* error);
  ~DriverTable();
  DriverTable(const DriverTable&) = delete;
  DriverTable& operator=(const DriverTable&) = delete;

  size_t fieldCount() const { return info_->fieldCount; }
  const FieldInfo& field(size_t i) const { return info_->fields[i]; }
  std::string fieldName(size_t i) const {
    return info_->fields[i].name ? info_->fields[i].name : "";
  }
  // The field number of a name (without regard to case), or -1.
  int Find(const std::string& name) const;
  // The type a formula sees for the field (kNull: the field cannot be read).
  formula::ValueType ValueTypeOf(size_t i) const;
  const std::string& tableName() const { return tableName_; }
  TableHandle* handle() const { return handle_; }
  DataFileInfo* info() const { return info_; }
  IndexInfo* index() const { return index_; }

  // Marks field i for delivery; `memo`: fetch its memo text.  `recurring`: also in the recurring
  // record (a lookup key).  Fields of type none are never delivered.
  void Want(size_t i, bool memo = false, bool recurring = false);
  // Places the wanted fields in the record buffers.  REQUIRES: at least one field wanted.
  void Layout();
  // Chooses the index whose key is field i, for lookups into this table.
  void ChooseIndex(size_t i);

  // The rows after the query: the driver's count.
  uint32_t RowCount();
  // Reads the next row; false at the end or on failure (error->status then says which).
  bool ReadNext(EngineError* error);
  // Reads the next row of this table matching `key` (another table's recurring value of field
  // `keyField` of `from`); `first` starts a new key.
  bool Lookup(const DriverTable& from, size_t keyField, bool first, EngineError* error);
  // Field i of the current row.  REQUIRES: field i was wanted.
  formula::Value FieldValue(size_t i) const;

 private:
  DriverTable(DriverConnection& c) : connection_(c) {}
  struct Slot {
    bool wanted = false, memo = false, recurringKey = false;
    int flatIndex = -1, recurringIndex = -1;  // null-flag positions
  };
  bool Read(DriverResult r, uint16_t got, const char* what, const char* errorText,
            EngineError* error);
  // Fetches the memo texts of the row just read into memoTexts_; false (error set) on a failure.
  bool FetchMemos(EngineError* error);

  DriverConnection& connection_;
  TableHandle* handle_ = nullptr;
  DataFileInfo* info_ = nullptr;
  IndexInfo* index_ = nullptr;
  bool engineBlocks_ = false;  // info_ and index_ are the engine's own (from a stored list)
  std::vector<FieldInfo> ownFields_;
  std::vector<std::string> ownNames_;
  std::vector<IndexEntry> ownEntries_;
  std::vector<uint16_t> ownKeys_;
  std::string tableName_;
  std::vector<Slot> slots_;
  std::vector<uint8_t> flat_, recurring_;
  std::vector<uint16_t> flatNulls_, recurringNulls_;
  std::vector<std::string> memoTexts_;  // the current row's memo texts, by field
};

}  // namespace qv::engine
