/*
 * Describes a MAPI folder or address book to its caller as a list of fields with one index entry
 * per field that is not a memo, then plans which columns to read and filters the rows. Attaching a
 * container comes first; collecting forms must precede building the fields, because folder fields
 * are built from both. The field list then drives the exported descriptions, the index entries and
 * the read plan. Preparing a read replaces the column list, and a lookup finds its column by
 * searching that list, so a filter has to be set after the preparation it belongs to.
 */
#include "tables/table_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "fields/field_catalogue.h"
#include "mapi/mapi_function_table.h"

// ---- Field descriptions ------------------------------------------------------------------------

DriverResult DescribeFields(const TableSourceBase& source, FieldInfo*& fieldInfos) {
  // Null until everything has succeeded, so a caller that gets an error has nothing to free.
  fieldInfos = nullptr;
  const uint16_t count = source.FieldCount();
  FieldInfo* infos = new (std::nothrow) FieldInfo[count]();
  if (infos == nullptr) return resultNoMemory;
  uint16_t offset = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const FieldDescriptor& field = *source.fields[i];
    char* name = new (std::nothrow) char[field.name.size() + 1];
    if (name == nullptr) {
      // Only the first i entries have a name at this point; the array goes with them.
      FreeFieldInfos(infos, i);
      return resultNoMemory;
    }
    std::memcpy(name, field.name.c_str(), field.name.size() + 1);
    infos[i].name = name;
    // Each field starts where the one before it ends: widths 4 and 10 give offsets 0 and 4, and
    // the next field would start at 14. The width is read back from the exported entry, not from
    // the descriptor.
    field.ExportField(infos[i], offset);
    offset = static_cast<uint16_t>(offset + infos[i].width);
  }
  fieldInfos = infos;
  return resultOk;
}

// Releases what DescribeFields allocated. The count must be the one the array was made with, or
// the number of names made so far when a description is abandoned; null is accepted.
void FreeFieldInfos(FieldInfo* fieldInfos, uint16_t count) {
  if (fieldInfos == nullptr) return;
  for (uint16_t i = 0; i < count; ++i) delete[] fieldInfos[i].name;
  delete[] fieldInfos;
}

// Replaces the source's fields with new descriptors filled by position from the caller's array. A
// null array counts as empty and leaves the source without fields. False means only that the
// descriptors could not be allocated.
bool ImportFields(TableSourceBase& source, const FieldInfo* fieldInfos, uint16_t count) {
  if (fieldInfos == nullptr) count = 0;
  if (!source.AllocateFields(count)) return false;
  try {
    for (uint16_t i = 0; i < count; ++i) source.fields[i]->ImportField(fieldInfos[i]);
  } catch (const std::bad_alloc&) {
    // A name that cannot be copied leaves its descriptor unnamed; the others stand.
  }
  return true;
}

// ---- Index entries -----------------------------------------------------------------------------

DriverResult TableSourceBase::FetchIndexInfo(IndexInfo& block) {
  // Must use the same test as the loop below, since it sizes the array that the loop fills.
  const auto count =
      static_cast<uint16_t>(std::count_if(fields.begin(), fields.end(), [](const auto& field) {
        return field->fieldType != kFieldMemo;
      }));
  // Stays null when there is no field to index; the call still succeeds, with zero entries.
  IndexEntry* entries = nullptr;
  if (count > 0) {
    entries = new (std::nothrow) IndexEntry[count]();
    if (entries == nullptr) return resultNoMemory;
  }
  uint16_t made = 0;
  for (uint16_t i = 0; i < FieldCount(); ++i) {
    if (fields[i]->fieldType == kFieldMemo) continue;
    uint16_t* key = new (std::nothrow) uint16_t[1];
    if (key == nullptr) {
      FreeIndexEntries(entries, made);
      return resultNoMemory;
    }
    // The key is the field's position in the whole list, not among the entries: with a memo at
    // position 1 of three fields, the two entries carry keys 0 and 2.
    key[0] = i;
    IndexEntry& entry = entries[made++];
    entry.reserved0 = 0;
    entry.keyCount = 1;
    entry.keyFields = key;
    entry.reserved8 = 0;
    entry.reserved12 = 0;
    entry.reserved14 = 0;
    entry.reserved16 = 1;
    entry.reserved18 = 1;
    entry.reserved20 = 0;
    entry.reserved24 = 0;
    entry.reserved28 = 1;
    entry.reserved30 = 1;
  }
  // The block is written only here, so a failed call leaves it as it was.
  block.entryCount = count;
  block.entries = entries;
  return resultOk;
}

// Each entry owns its one-element key array, which has to go before the entries themselves.
void FreeIndexEntries(IndexEntry* entries, uint16_t count) {
  if (entries == nullptr) return;
  for (uint16_t i = 0; i < count; ++i) delete[] entries[i].keyFields;
  delete[] entries;
}

// ---- Opening and fields ------------------------------------------------------------------------

bool MapiTableSource::Attach(MapiPtr<IMsgStore> store, MapiPtr<IMAPIContainer> container,
                             TableKind kind, LPADRBOOK addressBook) {
  store_ = std::move(store);
  container_ = std::move(container);
  kind_ = kind;
  // The caller keeps its own reference, and addressBook_ releases the one added here. For a folder
  // the address book is dropped, so none is held.
  if (kind == kTableAddressBook && addressBook != nullptr) addressBook->AddRef();
  addressBook_.reset(kind == kTableAddressBook ? addressBook : nullptr);
  return OpenContentsTable(container_.get());
}

// Takes a folder for describing its fields without opening its contents table, unlike Attach. The
// caller's reference stays its own.
void MapiTableSource::AttachFolder(LPMAPIFOLDER folder, std::string folderName) {
  if (folder != nullptr) folder->AddRef();
  container_.reset(folder);
  kind_ = kTableFolder;
  name = std::move(folderName);
}

// Leaves either exactly count blank descriptors or, when memory runs out, an empty list; the
// previous fields are gone in both cases.
bool MapiTableSource::AllocateFields(uint16_t count) {
  fields.clear();
  try {
    fields.reserve(count);
    for (uint16_t i = 0; i < count; ++i) fields.push_back(std::make_unique<FieldDescriptor>());
  } catch (const std::bad_alloc&) {
    fields.clear();
    return false;
  }
  return true;
}

// Clears the earlier form fields first, so a source that is not a folder, or a repeated call,
// never keeps stale ones. The container is cast to a folder only after the kind has been checked.
HRESULT MapiTableSource::CollectForms(LPMAPIFORMMGR formManager) {
  formFields_.clear();
  if (kind_ != kTableFolder) return S_OK;
  return CollectFormFields(formManager, static_cast<LPMAPIFOLDER>(container_.get()), formFields_);
}

// Reports no error: when memory runs out, the field list is simply empty. datesAsText is read
// here, so it must be set beforehand.
void MapiTableSource::BuildFields() {
  try {
    const FieldList list = kind_ == kTableFolder
                               ? BuildFolderFields(static_cast<LPMAPIFOLDER>(container_.get()),
                                                   formFields_, datesAsText != 0)
                               : BuildAddressBookFields(datesAsText != 0);
    // Field counts are 16-bit, so entries past 65535 are left out instead of wrapping the count
    // round.
    const auto count = static_cast<uint16_t>(std::min<size_t>(list.size(), UINT16_MAX));
    if (!AllocateFields(count)) return;
    for (uint16_t i = 0; i < count; ++i) {
      FieldDescriptor& field = *fields[i];
      field.name = list[i].name;
      field.fieldType = list[i].shape.fieldType;
      field.width = list[i].shape.width;
      field.length = list[i].shape.length;
      field.mapiType = list[i].shape.mapiType;
      field.mapiId = list[i].shape.mapiId;
    }
  } catch (const std::bad_alloc&) {
    // Drops half-filled descriptors, so that no field without a name or type is described.
    fields.clear();
  }
}

// ---- Reading -----------------------------------------------------------------------------------

bool MapiTableSource::PrepareReading(const DataFileInfo& description,
                                     std::unique_ptr<MemoStore>& memoStore) {
  // Only fields the table has can be delivered, whatever the description lists.
  const uint16_t count =
      description.fields == nullptr
          ? 0
          : static_cast<uint16_t>(std::min<size_t>(description.fieldCount, fields.size()));
  // First pass: the totals size the tag array and both maps. A field wanted in both records counts
  // once as a column, since both maps can point to the same one.
  size_t flatCount = 0, recurringCount = 0, columnCount = 0;
  for (uint16_t k = 0; k < count; ++k) {
    const FieldInfo& info = description.fields[k];
    if (info.inFlat != 0) ++flatCount;
    if (info.inRecurring != 0) ++recurringCount;
    if (info.inFlat != 0 || info.inRecurring != 0) ++columnCount;
  }
  // The previous read's plan and memo store go before anything can fail, so a false return leaves
  // no old columns behind. References into the old store are void from here on.
  columns_.reset();
  flatMap_.clear();
  recurringMap_.clear();
  memoStore.reset();
  if (columnCount == 0) return false;

  void* buffer = nullptr;
  if (FAILED(
          Mapi().MAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(columnCount)), &buffer)))
    return false;
  columns_.reset(static_cast<SPropTagArray*>(buffer));
  try {
    // Reserving the full size here keeps all allocation inside the try block; the push_back calls
    // below then never need to grow the vectors.
    flatMap_.reserve(flatCount);
    recurringMap_.reserve(recurringCount);
  } catch (const std::bad_alloc&) {
    columns_.reset();
    return false;
  }

  bool memoWanted = false;
  // Second pass: column advances only for fields that are wanted. If field 0 is flat, field 1
  // unwanted and field 2 in both records, the flat map pairs fields 0 and 2 with columns 0 and 1,
  // and the recurring map pairs field 2 with column 1.
  uint16_t column = 0;
  for (uint16_t k = 0; k < count; ++k) {
    const FieldInfo& info = description.fields[k];
    const FieldDescriptor& field = *fields[k];
    const bool isMemo = field.fieldType == kFieldMemo;
    if (info.inFlat != 0) {
      flatMap_.push_back({k, column, info.flatOffset});
      memoWanted = memoWanted || isMemo;
    }
    if (info.inRecurring != 0) recurringMap_.push_back({k, column, info.recurringOffset});
    if (info.inFlat != 0 || info.inRecurring != 0) {
      // A long text is read through its message, found by the row's entry identifier.  A
      // multi-valued field is delivered by the table itself and joined into one text.
      const bool throughMessage = isMemo && (field.mapiType & MV_FLAG) == 0;
      columns_->aulPropTag[column++] = throughMessage ? PR_ENTRYID : field.PropertyTag();
    }
  }
  columns_->cValues = column;
  // Only a memo in the flat record calls for a store; one wanted solely in the recurring record
  // does not.
  if (memoWanted) memoStore = MemoStore::Create();
  return true;
}

// Null stands for the end of the rows and also for a row object that could not be allocated.
std::unique_ptr<RowObject> MapiTableSource::NextRowObject() {
  const SRow* row = NextRow();
  if (row == nullptr) return nullptr;
  return std::unique_ptr<RowObject>(new (std::nothrow) RowObject(row));
}

LONG MapiTableSource::RewindRows() {
  Rewind();
  return 1;
}

// ---- Lookups -----------------------------------------------------------------------------------

void MapiTableSource::SetLocalFilter(uint16_t propertyId, uint16_t propertyType, const void* key,
                                     bool keyNull) {
  // A property of 0 means no filter. A missing key also lets every row through, while a null key
  // value matches none; NextMatchingRow tells these cases apart.
  lookupProperty_ = propertyId;
  lookupKeySet_ = key != nullptr;
  lookupKeyNull_ = keyNull;
  lookupText_.clear();
  lookupBits_ = 0;
  if (propertyId == 0) return;
  lookupColumn_ = columns_ ? columns_->cValues : 0;  // none: no row can match
  for (ULONG c = 0; columns_ && c < columns_->cValues; ++c) {
    if (PROP_ID(columns_->aulPropTag[c]) == propertyId) {
      lookupColumn_ = c;
      break;
    }
  }
  if (key == nullptr) return;
  if (propertyType == PT_STRING8) {
    const char* text = static_cast<const char*>(key);
    size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == ' ') --length;
    // Trailing blanks of the key are dropped, so "Smith  " is looked up as "Smith".
    lookupText_.assign(text, length);
    return;
  }
  size_t size = 0;
  switch (propertyType) {
    case PT_I2:
    case PT_BOOLEAN:
      size = 2;
      break;
    case PT_LONG:
    case PT_R4:
      size = 4;
      break;
    case PT_DOUBLE:
    case PT_CURRENCY:
    case PT_APPTIME:
    case PT_I8:
    case PT_SYSTIME:
      size = 8;
      break;
    default:
      break;
  }
  // The key's bytes go to the start of the zeroed 8-byte field, and MatchesKey copies them out
  // from there at the same width, which works in either byte order. A type not listed copies
  // nothing.
  std::memcpy(&lookupBits_, key, size);
}

// Compares by the type the row really delivers. A property the row lacks arrives as an error value
// and falls to the default, so it never matches.
bool MapiTableSource::MatchesKey(const SRow& row) const {
  if (lookupColumn_ >= row.cValues) return false;
  const SPropValue& value = row.lpProps[lookupColumn_];
  uint16_t key16;
  uint32_t key32;
  float keyFloat;
  double keyDouble;
  std::memcpy(&key16, &lookupBits_, sizeof key16);
  std::memcpy(&key32, &lookupBits_, sizeof key32);
  std::memcpy(&keyFloat, &lookupBits_, sizeof keyFloat);
  std::memcpy(&keyDouble, &lookupBits_, sizeof keyDouble);
  switch (PROP_TYPE(value.ulPropTag)) {
    case PT_I2:
      return static_cast<uint16_t>(value.Value.i) == key16;
    case PT_BOOLEAN:
      return value.Value.b == key16;
    case PT_LONG:
      return value.Value.ul == key32;
    case PT_R4:
      // Compared as numbers, not as bits, so 0.0 and -0.0 are equal; the 8-byte integer types
      // below compare bit for bit.
      return keyFloat == value.Value.flt;
    case PT_DOUBLE:
      return keyDouble == value.Value.dbl;
    case PT_CURRENCY:
    case PT_I8:
    case PT_SYSTIME: {
      uint64_t bits;
      std::memcpy(&bits, &value.Value.li, sizeof bits);
      return bits == lookupBits_;
    }
    case PT_STRING8:
      return value.Value.lpszA != nullptr && lookupText_ == value.Value.lpszA;
    default:
      return false;
  }
}

// The null key is tested first, because it must yield no rows even when no property is set. Rows
// that do not match are consumed, so each call goes on after the last match until a rewind.
const SRow* MapiTableSource::NextMatchingRow() {
  if (lookupKeyNull_) return nullptr;
  if (lookupProperty_ == 0 || !lookupKeySet_) return NextRow();
  while (const SRow* row = NextRow()) {
    if (MatchesKey(*row)) return row;
  }
  return nullptr;
}
