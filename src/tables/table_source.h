// Table sources: one opened folder or address-book container presented to the engine as a table.
//
// Its rows are the messages of the folder (its normal contents table) or the entries of the
// container; its fields come from the field catalogue.  TableSourceBase is the interface the
// driver's exports use; MapiTableSource is the one implementation, reading the container's
// contents table through its MapiTableCursor base.
//
// The driver's open export creates a MapiTableSource and resolves its table path
// (driver/table_open.h); SQLCloseDataFile destroys it.  The extension attaches one to a folder it
// already holds and uses only its field list, field descriptions and index entries; it never
// reads rows.  A table source owns its field descriptors, its column set, its record maps and its
// references to the store and the container.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <mapi/mapi.h>

#include "fields/field_catalogue.h"
#include "fields/field_descriptor.h"
#include "mapi/mapi_function_table.h"
#include "mapi/table_cursor.h"
#include "qv/driver_result.h"
#include "qv/engine_blocks.h"
#include "tables/memo_store.h"

// One row of a table source's cursor.  The caller owns the object; the row it points to belongs
// to the cursor and stays valid until the cursor fetches its next batch.
class RowObject {
 public:
  explicit RowObject(const SRow* row) : row(row) {}
  RowObject(const RowObject&) = delete;
  RowObject& operator=(const RowObject&) = delete;
  virtual ~RowObject() = default;

  const SRow* row;
};

// What the driver's exports ask of a table, in the order of its virtual slots.  Holds the table's
// name, its dates-as-text option and its field descriptors, which it owns.
class TableSourceBase {
 public:
  TableSourceBase() = default;
  TableSourceBase(const TableSourceBase&) = delete;
  TableSourceBase& operator=(const TableSourceBase&) = delete;
  virtual ~TableSourceBase() = default;

  // Not used by any caller; answers 0.
  virtual LONG Reserved1() = 0;
  // Sets up the columns and the flat and recurring record maps from the engine's description.
  // `memoStore` receives a new memo store when a memo field is wanted in the flat record (and is
  // emptied otherwise).  False when no column is wanted or memory runs out.
  virtual bool PrepareReading(const DataFileInfo& description,
                              std::unique_ptr<MemoStore>& memoStore) = 0;
  // The next row as an object of its own, or null.
  virtual std::unique_ptr<RowObject> NextRowObject() = 0;
  // Positions the rows at the beginning again; answers 1.
  virtual LONG RewindRows() = 0;
  // The row count of the prepared table.
  virtual ULONG TotalRows() = 0;
  // Replaces the fields by `count` empty descriptors; on failure leaves no fields.
  virtual bool AllocateFields(uint16_t count) = 0;
  // Offers every non-memo field to the engine as a single-field index: fills the block's count
  // and entry array (driver-owned, freed by FreeIndexEntries).  resultNoMemory leaves the block
  // unchanged.
  virtual DriverResult FetchIndexInfo(IndexInfo& block);
  // The next row that passes the lookup filter, or null.  Belongs to the cursor.
  virtual const SRow* NextMatchingRow() = 0;

  uint16_t FieldCount() const { return static_cast<uint16_t>(fields.size()); }

  std::string name;                                      // table name: the path's last component
  LONG datesAsText = 0;                                  // the report option, set at open
  std::vector<std::unique_ptr<FieldDescriptor>> fields;  // the field descriptors, in order
};

// Fills `fieldInfos` with one zeroed record per field, each with a driver-owned copy of the name
// and the field's own values, offsets being the running sum of the widths (16-bit).  Free with
// FreeFieldInfos.  resultNoMemory leaves nothing allocated.
DriverResult DescribeFields(const TableSourceBase& source, FieldInfo*& fieldInfos);
void FreeFieldInfos(FieldInfo* fieldInfos, uint16_t count);

// Rebuilds the descriptors from the engine's records.  False only when the descriptors cannot be
// allocated; a record without a name leaves its descriptor unnamed.
bool ImportFields(TableSourceBase& source, const FieldInfo* fieldInfos, uint16_t count);

// Frees an entry array made by FetchIndexInfo.
void FreeIndexEntries(IndexEntry* entries, uint16_t count);

// Kinds of container a table source reads.
enum TableKind : int32_t {
  kTableUnresolved = -1,
  kTableFolder = 3,
  kTableAddressBook = 4,
};

// Where one delivered field comes from and where it goes in a record buffer.
struct RecordMapEntry {
  uint16_t field;   // position in the table's fields (and in the engine's FieldInfo array)
  uint16_t column;  // position in the column set
  uint16_t offset;  // byte offset in the record buffer
};

// A folder's or address-book container's contents as a table, read through the cursor base on
// the container's contents table.  Owns the container (and the folder's store), the column set and
// the record maps; created empty, given its container by Attach or AttachFolder.
class MapiTableSource : public TableSourceBase, public MapiTableCursor {
 public:
  MapiTableSource() = default;
  // Releases the container and the store and frees the columns; the cursor closes itself.
  ~MapiTableSource() override = default;

  LONG Reserved1() override { return 0; }
  bool PrepareReading(const DataFileInfo& description,
                      std::unique_ptr<MemoStore>& memoStore) override;
  std::unique_ptr<RowObject> NextRowObject() override;
  LONG RewindRows() override;
  ULONG TotalRows() override { return RowCount(); }
  bool AllocateFields(uint16_t count) override;
  const SRow* NextMatchingRow() override;

  // Takes an opened container (and, for a folder, its store) and opens its contents table.  An
  // address-book table keeps `addressBook` (a reference is added), through which its entries open.
  // Returns whether the table opened; the MAPI result is in LastResult().
  bool Attach(MapiPtr<IMsgStore> store, MapiPtr<IMAPIContainer> container, TableKind kind,
              LPADRBOOK addressBook);
  // For the extension: the folder it holds (a reference is added), named `folderName`.  The
  // contents table is not opened: such a table source only describes its fields.
  void AttachFolder(LPMAPIFOLDER folder, std::string folderName);

  // Collects the fields that the personal and the folder's forms of `formManager` define (none
  // without one), which BuildFields adds to a folder's fields; an address-book table has none.
  // The MAPI failure of a registry, its property set or the identifiers is returned, and the
  // table then has no form-defined fields.
  [[nodiscard]] HRESULT CollectForms(LPMAPIFORMMGR formManager);

  // Fills the fields from the catalogue: the folder's fields with the form-defined fields
  // collected before, or the address book's.  An allocation failure leaves no fields.
  void BuildFields();

  // Sets (property nonzero) or switches off (0) the local comparison of rows with a lookup key.
  // `key` is in the MAPI form of `propertyType` and is copied (texts without trailing blanks).
  // The column compared is the first of the column set with the property's identifier.
  void SetLocalFilter(uint16_t propertyId, uint16_t propertyType, const void* key, bool keyNull);

  // Prepares the contents table with the column set, the restriction (none: unrestricted) and no
  // sort order.
  bool PrepareContents(const SRestriction* restriction) {
    return Prepare(columns_.get(), restriction, nullptr);
  }

  LPMAPICONTAINER Container() const { return container_.get(); }
  // The address book of an address-book table; null for folders.
  LPADRBOOK AddressBook() const { return addressBook_.get(); }
  TableKind Kind() const { return kind_; }
  const SPropTagArray* Columns() const { return columns_.get(); }
  const std::vector<RecordMapEntry>& FlatMap() const { return flatMap_; }
  const std::vector<RecordMapEntry>& RecurringMap() const { return recurringMap_; }

 private:
  // Whether the row's value in the lookup column equals the key.
  bool MatchesKey(const SRow& row) const;

  std::vector<FormField> formFields_;  // the folder's form-defined fields (CollectForms)
  MapiBuffer<SPropTagArray, BoundMapiFree> columns_;  // column set for reading, or none
  std::vector<RecordMapEntry> flatMap_;               // fields of the flat record
  std::vector<RecordMapEntry> recurringMap_;          // fields of the recurring record
  MapiPtr<IMsgStore> store_;           // the folder's store; none for address-book tables
  MapiPtr<IMAPIContainer> container_;  // the folder or address-book container
  MapiPtr<IAddrBook> addressBook_;     // an address-book table's address book; none for folders
  TableKind kind_ = kTableUnresolved;
  ULONG lookupColumn_ = 0;       // column compared with the key
  uint16_t lookupProperty_ = 0;  // identifier of the lookup property; 0: no lookup
  bool lookupKeySet_ = false;    // a key was given
  bool lookupKeyNull_ = false;   // the key is null: no row matches
  std::string lookupText_;       // the key of a text lookup, trailing blanks removed
  uint64_t lookupBits_ = 0;      // the first 8 bytes of any other key
};
