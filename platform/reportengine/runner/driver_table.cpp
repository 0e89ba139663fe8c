/*
 * Opens one table through the driver, lays out its record buffers and decodes the current row into
 * formula values. Open fills info_ and index_, either from the driver or from a stored field list,
 * and the later methods work on those two blocks without regard to their source. The order is
 * Open, Want for each field, Layout, the caller's query, then ReadNext or Lookup, and FieldValue
 * after each successful read. Layout writes the offsets into the field descriptions, and the
 * driver calls fill flat_, recurring_ and their null flags, which the next read overwrites. Both
 * ways of reading end in Read, which also fetches the memo texts.
 */
#include "driver_table.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace qv::engine {

using formula::Value;
using formula::ValueType;

namespace {

// Gives the part after the last '@': "A@B@C" gives "C", and a path without '@' comes back whole.
std::string LastComponent(const std::string& path) {
  size_t at = path.rfind('@');
  return at == std::string::npos ? path : path.substr(at + 1);
}

// Copies the bytes instead of casting the pointer, because Layout packs fields without regard to
// alignment: a field that follows a 31-byte text starts at an odd offset.
template <typename T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

std::unique_ptr<DriverTable> DriverTable::Open(DriverConnection& connection,
                                               const std::string& path,
                                               const std::vector<StoredFieldDescription>* stored,
                                               EngineError* error) {
  std::unique_ptr<DriverTable> t(new DriverTable(connection));
  const DriverExports& x = connection.x();
  // Set in advance so that each early return below reports a failure; only the end of the method
  // changes it to kOk. The half-built table is cleaned up by its destructor, which skips what is
  // still null.
  error->status = RunStatus::kFailed;
  char errorText[engineErrorTextCapacity] = {};
  uint16_t recognised = 0;
  DriverResult r =
      x.SQLOpenDataFileIfRecognizedVer19(connection.session(), connection.logon(), path.c_str(),
                                         nullptr, nullptr, &recognised, &t->handle_, errorText);
  // The handle is cleared so that the destructor does not end or close a table whose opening
  // failed.
  if (r != resultOk) {
    t->handle_ = nullptr;
    error->message = DriverMessage(("opening \"" + path + "\"").c_str(), r, errorText);
    return nullptr;
  }
  // The call can succeed without recognising the path. That case gets its own message, since there
  // is no driver error to pass on.
  if (!recognised || !t->handle_) {
    error->message = "there is no folder or container \"" + path + "\"";
    return nullptr;
  }

  if (stored && !stored->empty()) {
    // A report saved earlier: the engine describes the table from the report's own list.
    t->engineBlocks_ = true;
    t->tableName_ = LastComponent(path);
    t->ownNames_.reserve(stored->size() + 1);
    for (const StoredFieldDescription& s : *stored) {
      t->ownNames_.push_back(s.name);
      FieldInfo f{};
      f.fieldType = s.fieldType;
      f.length = s.length;
      f.reserved14 = 1;
      f.mapiType = s.mapiType;
      f.recordOffset = s.recordOffset;
      f.width = s.width;
      f.mapiId = s.mapiId;
      t->ownFields_.push_back(f);
    }
    t->ownNames_.push_back(t->tableName_);
    // The name pointers are taken only after the last push_back. A short string may keep its
    // characters inside the string object, so a move of ownNames_ would leave earlier pointers
    // dangling. For the same reason the vectors must not grow while info_ points into them.
    for (size_t i = 0; i < t->ownFields_.size(); ++i)
      t->ownFields_[i].name = t->ownNames_[i].data();
    auto* info = new DataFileInfo{};
    info->reserved0 = 1;
    info->tableName = t->ownNames_.back().data();
    info->fieldCount = static_cast<uint16_t>(t->ownFields_.size());
    info->fields = t->ownFields_.data();
    t->info_ = info;
    // Each field except a memo gets a one-field index, so that it can be found by ChooseIndex.
    // With fields string, memo, int32 the keys are 0 and 2.
    for (size_t i = 0; i < t->ownFields_.size(); ++i)
      if (t->ownFields_[i].fieldType != kFieldMemo) t->ownKeys_.push_back(static_cast<uint16_t>(i));
    // Entries hold pointers into ownKeys_, so that list has to be complete before this loop
    // starts.
    for (size_t i = 0; i < t->ownKeys_.size(); ++i) {
      IndexEntry e{};
      e.keyCount = 1;
      e.keyFields = &t->ownKeys_[i];
      e.reserved16 = e.reserved18 = e.reserved28 = e.reserved30 = 1;
      t->ownEntries_.push_back(e);
    }
    auto* index = new IndexInfo{};
    index->entryCount = static_cast<uint16_t>(t->ownEntries_.size());
    index->entries = t->ownEntries_.data();
    t->index_ = index;
  } else {
    r = x.SQLFetchDataFileInfo(t->handle_, nullptr, &t->info_, nullptr);
    if (r != resultOk || !t->info_) {
      t->info_ = nullptr;
      error->message = DriverMessage("describing the table's fields", r, nullptr);
      return nullptr;
    }
    // The driver's own name for the table wins; the path's last part stands in when it gives none.
    t->tableName_ = t->info_->tableName ? t->info_->tableName : LastComponent(path);
    r = x.SQLFetchDataFileIndexInfo(t->handle_, nullptr, &t->index_, nullptr);
    if (r != resultOk || !t->index_) {
      t->index_ = nullptr;
      error->message = DriverMessage("describing the table's indexes", r, nullptr);
      return nullptr;
    }
  }
  // Starts with no field placed in either record, whatever the description held; Layout later sets
  // the wanted ones.
  for (uint16_t i = 0; i < t->info_->fieldCount; ++i) {
    FieldInfo& f = t->info_->fields[i];
    f.inFlat = f.flatOffset = f.inRecurring = f.recurringOffset = 0;
  }
  t->slots_.resize(t->info_->fieldCount);
  error->status = RunStatus::kOk;
  return t;
}

// Ends reading first, then releases the descriptions, and closes the handle last. engineBlocks_
// decides who frees info_ and index_: blocks made here are deleted, while the driver's go back to
// the driver. The arrays inside the engine's blocks belong to the own... vectors and are not
// deleted here.
DriverTable::~DriverTable() {
  const DriverExports& x = connection_.x();
  if (handle_) (void)x.SQLTermDataFileForReading(handle_, nullptr);
  if (engineBlocks_) {
    delete info_;
    delete index_;
  } else {
    if (info_) (void)x.SQLFreeDataFileInfo(&info_, nullptr);
    if (index_) (void)x.SQLFreeDataFileIndexInfo(&index_, nullptr);
  }
  if (handle_) (void)x.SQLCloseDataFile(nullptr, &handle_, nullptr);
}

// The first match wins when names differ only in case; fields without a name are passed over.
int DriverTable::Find(const std::string& name) const {
  for (size_t i = 0; i < fieldCount(); ++i)
    if (info_->fields[i].name && strcasecmp(info_->fields[i].name, name.c_str()) == 0)
      return static_cast<int>(i);
  return -1;
}

ValueType DriverTable::ValueTypeOf(size_t i) const {
  return ValueTypeOfField(field(i).fieldType, field(i).mapiType);
}

ValueType ValueTypeOfField(uint16_t fieldType, uint16_t mapiType) {
  // Tested before the switch, because a date-time delivered as a string would otherwise count as
  // text.
  if (mapiType == kMapiTypeSystime && (fieldType == kFieldDate || fieldType == kFieldString))
    return ValueType::kDateTime;
  switch (fieldType) {
    case kFieldInt16:
    case kFieldInt32:
    case kFieldNumber:
    case kFieldCurrency:
      return ValueType::kNumber;
    case kFieldBoolean:
      return ValueType::kBoolean;
    case kFieldDate:
      return ValueType::kDateTime;
    case kFieldString:
    case kFieldMemo:
      return ValueType::kText;
    default:
      return ValueType::kNull;
  }
}

// Marks add up: a later call without memo or recurring does not withdraw an earlier request. A
// field of unreadable type is ignored, so its slot gets no position and FieldValue gives null for
// it. Calls take effect at the next Layout.
void DriverTable::Want(size_t i, bool memo, bool recurring) {
  if (ValueTypeOf(i) == ValueType::kNull) return;
  slots_[i].wanted = true;
  slots_[i].memo = slots_[i].memo || memo;
  slots_[i].recurringKey = slots_[i].recurringKey || recurring;
}

// Gives each wanted field an offset in the flat record and, for times and lookup keys, a second
// one in the recurring record. For example, an int32 of width and length 4 followed by a text of
// width and length 31 get flat offsets 0 and 10, for a flat size of 41. If the int32 is a lookup
// key, it also takes 8 bytes at recurring offset 0. Null flags are numbered by order of placement,
// not by field number, hence the separate indexes in Slot.
void DriverTable::Layout() {
  uint32_t flatSize = 0, recurringSize = 0;
  int flatCount = 0, recurringCount = 0;
  for (size_t i = 0; i < slots_.size(); ++i) {
    FieldInfo& f = info_->fields[i];
    Slot& s = slots_[i];
    f.inFlat = f.inRecurring = 0;
    if (!s.wanted) continue;
    f.inFlat = 1;
    f.flatOffset = static_cast<uint16_t>(flatSize);
    // A text takes its length (a date-time read as text is longer than its width); a memo
    // reference ten bytes.
    flatSize += std::max<uint32_t>({f.width, f.length, 10u});
    s.flatIndex = flatCount++;
    // Times come as ticks in the recurring record; a lookup key in its MAPI form.
    if (f.mapiType == kMapiTypeSystime || s.recurringKey) {
      f.inRecurring = 1;
      f.recurringOffset = static_cast<uint16_t>(recurringSize);
      recurringSize += f.width < 8 ? 8 : f.width;
      s.recurringIndex = recurringCount++;
    }
  }
  memoTexts_.assign(slots_.size(), std::string());
  // The extra bytes and flags keep the buffers non-empty, so the driver gets real pointers even
  // when no field uses the recurring record.
  flat_.assign(flatSize + 16, 0);
  recurring_.assign(recurringSize + 16, 0);
  flatNulls_.assign(static_cast<size_t>(flatCount) + 1, 0);
  recurringNulls_.assign(static_cast<size_t>(recurringCount) + 1, 0);
}

// Takes the first index whose leading key is field i; further keys in that index do not matter. If
// there is none, the earlier choice stays as it was.
void DriverTable::ChooseIndex(size_t i) {
  for (uint16_t e = 0; e < index_->entryCount; ++e) {
    const IndexEntry& entry = index_->entries[e];
    if (entry.keyCount >= 1 && entry.keyFields && entry.keyFields[0] == i) {
      index_->chosenEntry = e;
      index_->useAlternative = 0;
      return;
    }
  }
}

uint32_t DriverTable::RowCount() {
  uint32_t count = 0;
  (void)connection_.x().SQLNRecurringRecordsToRead(handle_, &count, nullptr);
  return count;
}

// Common end of ReadNext and Lookup. A driver failure sets the error; the end of the rows returns
// false and leaves error->status alone, so the caller should pass in an error whose status is kOk
// to tell the two apart.
bool DriverTable::Read(DriverResult r, uint16_t got, const char* what, const char* errorText,
                       EngineError* error) {
  if (r != resultOk) {
    error->status = RunStatus::kFailed;
    error->message = DriverMessage(what, r, errorText);
    return false;
  }
  return got != 0 && FetchMemos(error);
}

bool DriverTable::FetchMemos(EngineError* error) {
  for (size_t i = 0; i < slots_.size(); ++i) {
    const Slot& s = slots_[i];
    const FieldInfo& f = info_->fields[i];
    if (!s.memo || f.fieldType != kFieldMemo || s.flatIndex < 0) continue;
    // Cleared before the null test, so that a null memo does not keep the previous row's text.
    memoTexts_[i].clear();
    if (flatNulls_[static_cast<size_t>(s.flatIndex)]) continue;
    char* text = nullptr;
    DriverResult r = connection_.x().SQLFetchPersistentMemoField(
        handle_, flat_.data() + f.flatOffset, &text, nullptr);
    // The text is copied and handed back to the driver before the result is checked, so it is
    // released on failure too.
    if (text) {
      memoTexts_[i] = text;
      (void)connection_.x().SQLFreePersistentMemoField(nullptr, &text, nullptr);
    }
    if (r != resultOk) {
      // The export has no error buffer: a failure comes without the driver's words.
      error->status = RunStatus::kFailed;
      error->message = DriverMessage(("fetching the text of \"" + fieldName(i) + "\"").c_str(), r,
                                     "the driver could not read the text back");
      return false;
    }
  }
  return true;
}

bool DriverTable::ReadNext(EngineError* error) {
  char errorText[engineErrorTextCapacity] = {};
  uint16_t got = 0;
  uint32_t more = 0;
  DriverResult r = connection_.x().SQLReadNextRecurringRecord(
      nullptr, handle_, flat_.data(), flatNulls_.data(), recurring_.data(), recurringNulls_.data(),
      &got, &more, errorText);
  return Read(r, got, "reading a record", errorText, error);
}

// The key comes from the current row of `from`, so that table must have read a row, and keyField
// must have been placed in its recurring record. A field without a place there is looked up as a
// null key. Call with first true for a new key, then false for its further matches.
bool DriverTable::Lookup(const DriverTable& from, size_t keyField, bool first, EngineError* error) {
  const Slot& s = from.slots_[keyField];
  const FieldInfo& f = from.field(keyField);
  uint16_t keyNull =
      s.recurringIndex < 0 ? 1 : from.recurringNulls_[static_cast<size_t>(s.recurringIndex)];
  // The driver may shorten a text key in place; it gets a copy.
  std::vector<uint8_t> key(f.width + 1u, 0);
  if (s.recurringIndex >= 0)
    std::memcpy(key.data(), from.recurring_.data() + f.recurringOffset, f.width);
  char errorText[engineErrorTextCapacity] = {};
  uint16_t got = 0;
  DriverResult r = connection_.x().SQLLookupMatchingRecurringRecord(
      nullptr, handle_, key.data(), &keyNull, nullptr, first ? 1 : 0, flat_.data(),
      flatNulls_.data(), recurring_.data(), recurringNulls_.data(), &got, errorText);
  return Read(r, got, "looking up a linked record", errorText, error);
}

// Decodes from the buffers of the last read. A field that was not placed, or whose null flag is
// set, gives a null value.
Value DriverTable::FieldValue(size_t i) const {
  const Slot& s = slots_[i];
  const FieldInfo& f = info_->fields[i];
  if (s.flatIndex < 0 || flatNulls_[static_cast<size_t>(s.flatIndex)]) return formula::Value();
  const uint8_t* p = flat_.data() + f.flatOffset;
  // The time is taken from the recurring record's 64-bit ticks, not from the flat record's date or
  // text form.
  if (f.mapiType == kMapiTypeSystime && s.recurringIndex >= 0 &&
      (f.fieldType == kFieldDate || f.fieldType == kFieldString)) {
    if (recurringNulls_[static_cast<size_t>(s.recurringIndex)]) return formula::Value();
    return formula::Value::Time(
        formula::DateTime{Load<int64_t>(recurring_.data() + f.recurringOffset)});
  }
  switch (f.fieldType) {
    case kFieldInt16:
      return formula::Value::Number(Load<int16_t>(p));
    case kFieldInt32:
      return formula::Value::Number(Load<int32_t>(p));
    // Numbers and currency come scaled by 100.
    case kFieldNumber:
    case kFieldCurrency:
      // A loaded 1250.0 becomes 12.5.
      return formula::Value::Number(Load<double>(p) / 100.0);
    case kFieldBoolean:
      return formula::Value::Boolean(Load<uint16_t>(p) != 0);
    case kFieldString: {
      // The bound stops at the field's larger size, which Layout reserved, so a text that fills
      // its space needs no zero byte.
      size_t n = strnlen(reinterpret_cast<const char*>(p), std::max(f.width, f.length));
      return formula::Value::Text(std::string(reinterpret_cast<const char*>(p), n));
    }
    case kFieldMemo:
      // Without this a memo that was not asked for would read as an empty text instead of null.
      if (!s.memo) return formula::Value();
      return formula::Value::Text(memoTexts_[i]);
    default:
      return formula::Value();
  }
}

}  // namespace qv::engine
