/*
 * Loads the driver library and calls its exports in the order a host program would, turning the
 * raw records it returns into values that tests can compare. Load comes first, then Start, LogOn
 * and Open, which leaves a handle, a field description and an index list in the engine. Query
 * marks the wanted fields in that description and sizes the shared record buffers; ReadNext and
 * Lookup have the driver fill them, and Decode reads them by the same offsets. Many outputs are
 * preset to recognisable filler, so a value left unwritten or written too far shows up as a test
 * failure. Close and End release everything in turn before the library is unloaded.
 */
#include "test_engine.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>
#include <mapi/mapi.h>

namespace qv::testing {

namespace {

// Copies instead of casting, because fields are packed one after another in a record and may lie
// at an address unsuited to their type.
template <class T>
T Read(const uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// The bound is the value's bytes as they lie in memory, so the argument's type sets the size: 2
// bytes for an int16_t, 8 for a double.
template <class T>
Bound Of(T value, bool inclusive) {
  Bound bound;
  bound.bytes.resize(sizeof value);
  std::memcpy(bound.bytes.data(), &value, sizeof value);
  bound.inclusive = inclusive;
  return bound;
}

}  // namespace

Bound Bound::Int16(int16_t v, bool inclusive) { return Of(v, inclusive); }
Bound Bound::Int32(int32_t v, bool inclusive) { return Of(v, inclusive); }
Bound Bound::Number(double v, bool inclusive) { return Of(v, inclusive); }
Bound Bound::Text(const std::string& v, bool inclusive) {
  Bound bound;
  bound.bytes.assign(v.begin(), v.end());
  // The text carries its terminating zero, so "AB" becomes three bytes.
  bound.bytes.push_back(0);
  bound.inclusive = inclusive;
  return bound;
}

// Returns null after recording a test failure if the library or one of its exports cannot be
// found. The half-built engine is then destroyed without calling an export, since it has no
// handle, no session and was never started.
std::unique_ptr<TestEngine> TestEngine::Load(LoadBy by) {
  std::unique_ptr<TestEngine> engine(new TestEngine);
  if (by == LoadBy::kLoadLibrary) {
    std::string error;
    engine->library_ = DriverLibrary::Load("QVMAPI.DLL", &error);
    EXPECT_NE(engine->library_, nullptr) << error;
    if (engine->library_ == nullptr) return nullptr;
  } else {
    // The library beside the tests' own build: ../lib from the program's directory.
    char program[4096] = {};
    EXPECT_GT(GetModuleFileNameA(nullptr, program, sizeof program), 0u);
    // Goes up two levels from the program: /build/bin/tests gives /build/lib/libqvmapi.so.
    const std::string path =
        std::filesystem::path(program).parent_path().parent_path() / "lib" / "libqvmapi.so";
    // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here and
    // not in the middle of a test. RTLD_LOCAL keeps its symbols from being used to resolve those
    // of libraries loaded later.
    engine->dlopened_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(engine->dlopened_, nullptr) << path << ": " << dlerror();
    if (engine->dlopened_ == nullptr) return nullptr;
// Expanded once for each export in the list. The name serves as the struct member, as the symbol
// looked up and, with Fn added, as the function type, so the three cannot drift apart.
#define QV_DRIVER_EXPORT_DLSYM(name)                                                          \
  engine->dlopenExports_.name = reinterpret_cast<name##Fn*>(dlsym(engine->dlopened_, #name)); \
  EXPECT_NE(engine->dlopenExports_.name, nullptr) << #name;                                   \
  if (engine->dlopenExports_.name == nullptr) return nullptr;
    QV_DRIVER_EXPORTS(QV_DRIVER_EXPORT_DLSYM)
#undef QV_DRIVER_EXPORT_DLSYM
  }
  // The logon block points into this object, so an option changed after the logon is seen by the
  // next call that is given the block.
  engine->logon_.options = &engine->options_;
  return engine;
}

TestEngine::~TestEngine() {
  Close();
  End();
  // The library goes last, because Close and End still call its exports.
  library_.reset();
  if (dlopened_ != nullptr) dlclose(dlopened_);
}

DriverResult TestEngine::Start() {
  const DriverResult result = exports().SQLInitPhysicalDatabase(nullptr);
  // Remembered so that End terminates the driver only if its initialisation succeeded.
  started_ = result == resultOk;
  uint16_t a = 0, b = 0, c = 0;
  uint32_t wide = 0;
  // These calls are made whatever the initialisation returned, and their answers are dropped. One
  // of them writes 32 bits where the others write 16, hence the separate variable.
  exports().PhysSQLVersionNumber(&a, &b, nullptr);
  exports().SQLCanRecognizeDataFile(&a, nullptr);
  exports().SQLCanFetchDataFileInfo(&a, nullptr);
  exports().SQLCanFetchDataFileIndexInfo(&wide, nullptr);
  exports().SQLCanFetchNRecurringRecords(&a, nullptr);
  exports().SQLServerCompatible(&a, &b, &c, nullptr);
  exports().SQLCanReadSortedOrder(&a, nullptr);
  return result;
}

DriverResult TestEngine::LogOn(const std::string& profile, const std::string& tablePath,
                               const char* password, bool silent) {
  // Names too long for the block are cut to fit and still end in a zero. The block is kept and
  // passed again to the opens and queries that follow.
  std::snprintf(logon_.profileName, sizeof logon_.profileName, "%s", profile.c_str());
  std::snprintf(logon_.tablePath, sizeof logon_.tablePath, "%s", tablePath.c_str());
  errorText_[0] = '\0';
  // The logon overwrites the session variable, so a session still held is ended first.
  if (session_ != nullptr) exports().SQLLogOffSQLServer(session_, nullptr);
  return exports().SQLLogOnSQLServerVer16(&logon_, &session_, password, silent ? 1 : 0, errorText_);
}

// Any earlier table must be closed first, since its handle would be overwritten. If fetching the
// description or the indexes fails, what was obtained so far stays in the engine for Close to
// release.
DriverResult TestEngine::Open(const std::string& path, uint16_t* recognised) {
  uint16_t known = 99;
  errorText_[0] = '\0';
  DriverResult result = exports().SQLOpenDataFileIfRecognizedVer19(
      session_, &logon_, path.c_str(), nullptr, nullptr, &known, &handle_, errorText_);
  if (recognised != nullptr) *recognised = known;
  // resultOk with a null handle means that the path was declined. There is nothing to describe
  // then, and the caller learns it from the recognised flag.
  if (result != resultOk || handle_ == nullptr) return result;
  result = exports().SQLFetchDataFileInfo(handle_, nullptr, &description_, nullptr);
  if (result != resultOk) return result;
  return exports().SQLFetchDataFileIndexInfo(handle_, nullptr, &indexes_, nullptr);
}

// Swaps only the handle, using the path given at logon. The description, the indexes and the
// buffers of the last Query stay as they were, with the field selection still marked.
DriverResult TestEngine::Reopen() {
  exports().SQLCloseDataFile(nullptr, &handle_, nullptr);
  uint16_t known = 0;
  return exports().SQLOpenDataFileIfRecognizedVer19(session_, &logon_, logon_.tablePath, nullptr,
                                                    nullptr, &known, &handle_, errorText_);
}

// The match is exact, including case. The pointer leads into the description and is valid only
// until Close frees it.
const FieldInfo* TestEngine::Field(const std::string& name) const {
  if (description_ == nullptr) return nullptr;
  for (uint16_t i = 0; i < description_->fieldCount; ++i) {
    if (name == description_->fields[i].name) return &description_->fields[i];
  }
  return nullptr;
}

// Needs a description from a successful Open, which it reads without a null check. The selection
// is written into that description, and the driver receives it from there.
DriverResult TestEngine::Query(const Selection& selection, const std::vector<Condition>& conditions,
                               const std::string& lookupField) {
  flatFields_.clear();
  recurringFields_.clear();
  size_t flatSize = 0, recurringSize = 0;
  auto selected = [](const std::vector<std::string>& names, const char* name) {
    for (const std::string& n : names) {
      if (n == name) return true;
    }
    return false;
  };
  // Gives each selected field the next free offset in its layout. Two selected fields with lengths
  // 4 and 22 get flat offsets 0 and 4 and a flat size of 26. The order is that of the description,
  // not of the caller's list.
  for (uint16_t i = 0; i < description_->fieldCount; ++i) {
    FieldInfo& field = description_->fields[i];
    field.inFlat = selected(selection.flat, field.name);
    field.flatOffset = static_cast<uint16_t>(flatSize);
    field.inRecurring = selected(selection.recurring, field.name);
    field.recurringOffset = static_cast<uint16_t>(recurringSize);
    if (field.inFlat) {
      flatFields_.push_back(i);
      flatSize += field.length;
    }
    if (field.inRecurring) {
      recurringFields_.push_back(i);
      recurringSize += field.width;
    }
  }
  // One extra element closes each buffer. Decode checks that it still holds the filler, which
  // reveals a write past the end.
  flat_.assign(flatSize + 1, 0xEE);
  recurring_.assign(recurringSize + 1, 0xEE);
  flatNulls_.assign(flatFields_.size() + 1, 0xEEEE);
  recurringNulls_.assign(recurringFields_.size() + 1, 0xEEEE);

  if (indexes_ != nullptr) {
    indexes_->useAlternative = 0;
    // One past the last entry, so it matches none. The loop replaces it when an index has the
    // lookup field as its first key.
    indexes_->chosenEntry = indexes_->entryCount;  // none
    for (uint16_t e = 0; e < indexes_->entryCount; ++e) {
      if (lookupField == description_->fields[indexes_->entries[e].keyFields[0]].name)
        indexes_->chosenEntry = e;
    }
  }

  // The engine's condition blocks, alive for the call.
  std::vector<std::vector<ValueRange>> ranges;
  std::vector<TableCondition> blocks;
  ranges.reserve(conditions.size());
  blocks.reserve(conditions.size());
  for (const Condition& condition : conditions) {
    std::vector<ValueRange>& list = ranges.emplace_back();
    for (const Range& range : condition.ranges) {
      ValueRange r = {};
      // Assigns the whole struct, so it has to come before the high end is filled in. An end that
      // is absent keeps its null pointer.
      if (range.low) r = {range.low->bytes.data(), range.low->inclusive, nullptr, 0};
      if (range.high) {
        r.high = range.high->bytes.data();
        r.highInclusive = range.high->inclusive;
      }
      list.push_back(r);
    }
    TableCondition block = {};
    block.tableName = const_cast<char*>(condition.table.c_str());
    block.fieldName = const_cast<char*>(condition.field.c_str());
    block.include = condition.include;
    block.rangeCount = static_cast<uint16_t>(list.size());
    // Taken only after the list is complete, since adding a range could move the storage.
    block.ranges = list.data();
    blocks.push_back(block);
  }
  std::vector<TableCondition*> pointers;
  for (TableCondition& block : blocks) pointers.push_back(&block);

  uint8_t buffer36[engineQueryBuffer1Size];
  uint8_t buffer34[engineQueryBuffer2Size];
  // Filled with a non-zero byte so that the checks after the call prove the driver cleared both
  // buffers completely.
  std::memset(buffer36, 0x5A, sizeof buffer36);
  std::memset(buffer34, 0x5A, sizeof buffer34);
  TableHandle* handles[] = {handle_};
  DataFileInfo* infos[] = {description_};
  IndexInfo* indexes[] = {indexes_};
  errorText_[0] = '\0';
  const DriverResult result = exports().SQLBuildAndExecSQLQueryVer110(
      nullptr, &logon_, handles, infos, nullptr, indexes, 1, pointers.data(),
      static_cast<uint32_t>(pointers.size()), nullptr, nullptr, nullptr, 0, buffer36, buffer34,
      errorText_);
  for (uint8_t byte : buffer36) EXPECT_EQ(byte, 0);
  for (uint8_t byte : buffer34) EXPECT_EQ(byte, 0);
  return result;
}

uint32_t TestEngine::RowCount() {
  uint32_t count = 0xDEADBEEF;
  EXPECT_EQ(exports().SQLNRecurringRecordsToRead(handle_, &count, nullptr), resultOk);
  return count;
}

// Chooses by the field's flat type and widens the integers to 64 bits, so tests can compare them
// without knowing the stored size.
Value TestEngine::DecodeFlat(const FieldInfo& field, const uint8_t* bytes, std::string name) {
  switch (field.fieldType) {
    case 2:
      return int64_t{Read<int16_t>(bytes)};
    case 4:
      return int64_t{Read<int32_t>(bytes)};
    case 6:
    case 7:
      return Read<double>(bytes);
    case 8:
      return int64_t{Read<uint16_t>(bytes)};
    case 9:
      return int64_t{Read<int32_t>(bytes)};
    case 11:
      return std::string(reinterpret_cast<const char*>(bytes));
    case 13: {
      // The record holds only a reference to the memo; the text takes a further call. The
      // reference is stored even when texts are not fetched, in which case the value is left
      // empty.
      const auto reference = Read<MemoReference>(bytes);
      memoReferences_[name] = reference;
      if (!fetchMemoTexts_) return std::monostate{};
      char* text = nullptr;
      EXPECT_EQ(exports().SQLFetchPersistentMemoField(handle_, bytes, &text, nullptr), resultOk)
          << name;
      // Copied before the driver frees its text. A null text is accepted only for a reference of
      // length 0, and freeing must also reset the pointer.
      std::string value = text != nullptr ? text : "";
      EXPECT_EQ(text == nullptr, reference.length == 0) << name;
      exports().SQLFreePersistentMemoField(nullptr, &text, nullptr);
      EXPECT_EQ(text, nullptr);
      return value;
    }
    default:
      ADD_FAILURE() << "no flat form for " << name;
      return {};
  }
}

// Chooses by the MAPI type, since this layout keeps the property's own form. Currency and time
// come back as raw 64-bit integers, where the flat record has a double or a shorter form.
Value TestEngine::DecodeRecurring(const FieldInfo& field, const uint8_t* bytes) {
  switch (field.mapiType) {
    case PT_I2:
      return int64_t{Read<int16_t>(bytes)};
    case PT_BOOLEAN:
      return int64_t{Read<uint16_t>(bytes)};
    case PT_LONG:
      return int64_t{Read<int32_t>(bytes)};
    case PT_R4:
      return double{Read<float>(bytes)};
    case PT_DOUBLE:
    case PT_APPTIME:
      return Read<double>(bytes);
    case PT_CURRENCY:
    case PT_I8:
    case PT_SYSTIME:
      return Read<int64_t>(bytes);
    case PT_STRING8:
      return std::string(reinterpret_cast<const char*>(bytes));
    default:
      ADD_FAILURE() << "no recurring form for " << field.name;
      return {};
  }
}

Record TestEngine::Decode() {
  Record record;
  for (size_t i = 0; i < flatFields_.size(); ++i) {
    const FieldInfo& field = description_->fields[flatFields_[i]];
    // A null flag must be 0 or 1, so the 0xEEEE filler left in a flag the driver never wrote fails
    // here. The bytes of a null field are not decoded.
    EXPECT_LE(flatNulls_[i], 1) << field.name;
    record.flat[field.name] = flatNulls_[i] != 0
                                  ? Value{}
                                  : DecodeFlat(field, flat_.data() + field.flatOffset, field.name);
  }
  for (size_t i = 0; i < recurringFields_.size(); ++i) {
    const FieldInfo& field = description_->fields[recurringFields_[i]];
    EXPECT_LE(recurringNulls_[i], 1) << field.name;
    record.recurring[field.name] =
        recurringNulls_[i] != 0 ? Value{}
                                : DecodeRecurring(field, recurring_.data() + field.recurringOffset);
  }
  // Nothing is written past the record buffers or the null flags.
  EXPECT_EQ(flat_.back(), 0xEE);
  EXPECT_EQ(recurring_.back(), 0xEE);
  EXPECT_EQ(flatNulls_.back(), 0xEEEE);
  EXPECT_EQ(recurringNulls_.back(), 0xEEEE);
  return record;
}

// An empty return means either the end of the records or a failure; only the result tells which.
// The buffers must have been sized by a Query first.
std::optional<Record> TestEngine::ReadNext(DriverResult* result) {
  uint16_t got = 99;
  uint32_t more = 99;
  const DriverResult r = exports().SQLReadNextRecurringRecord(
      nullptr, handle_, flat_.data(), flatNulls_.data(), recurring_.data(), recurringNulls_.data(),
      &got, &more, errorText_);
  if (result != nullptr) *result = r;
  EXPECT_EQ(more, 0u);
  if (r != resultOk || got == 0) return std::nullopt;
  EXPECT_EQ(got, 1);
  return Decode();
}

std::vector<Record> TestEngine::ReadAll(DriverResult* result) {
  std::vector<Record> records;
  // Set again by each read, so after the loop it tells whether reading ended normally. Records
  // read before a failure are still returned.
  DriverResult r = resultOk;
  while (auto record = ReadNext(&r)) records.push_back(std::move(*record));
  if (result != nullptr) *result = r;
  return records;
}

std::optional<Record> TestEngine::Lookup(const std::vector<uint8_t>& key, bool keyNull, bool first,
                                         DriverResult* result) {
  std::vector<uint8_t> keyBytes = key;
  // Zero-padded to at least 9 bytes, and always one more than the key: a 2-byte key becomes 9
  // bytes, a 12-byte key 13. Reading 8 bytes of a shorter key therefore stays inside the buffer.
  keyBytes.resize(std::max<size_t>(keyBytes.size(), 8) + 1);
  uint16_t nullFlag = keyNull ? 1 : 0;
  uint16_t got = 99;
  errorText_[0] = '\0';
  const DriverResult r = exports().SQLLookupMatchingRecurringRecord(
      nullptr, handle_, keyBytes.data(), &nullFlag, nullptr, first ? 1 : 0, flat_.data(),
      flatNulls_.data(), recurring_.data(), recurringNulls_.data(), &got, errorText_);
  if (result != nullptr) *result = r;
  if (r != resultOk || got == 0) return std::nullopt;
  return Decode();
}

// Gives the reference from the most recently decoded record in which the field was not null.
// Neither Query nor Close clears these, so one may date from an earlier query.
std::optional<MemoReference> TestEngine::LastMemoReference(const std::string& field) const {
  auto it = memoReferences_.find(field);
  if (it == memoReferences_.end()) return std::nullopt;
  return it->second;
}

// Each step depends on its own pointer, so this copes with a table only partly opened and does
// nothing when called again. The handle is closed last, after reading has ended and the
// description and indexes are freed.
void TestEngine::Close() {
  if (handle_ != nullptr) exports().SQLTermDataFileForReading(handle_, nullptr);
  if (description_ != nullptr) {
    exports().SQLFreeDataFileInfo(&description_, nullptr);
    EXPECT_EQ(description_, nullptr);
  }
  if (indexes_ != nullptr) {
    exports().SQLFreeDataFileIndexInfo(&indexes_, nullptr);
    EXPECT_EQ(indexes_, nullptr);
  }
  if (handle_ != nullptr) {
    exports().SQLCloseDataFile(nullptr, &handle_, nullptr);
    EXPECT_EQ(handle_, nullptr);
  }
}

void TestEngine::End() {
  Close();
  if (session_ != nullptr) {
    exports().SQLLogOffSQLServer(session_, nullptr);
    // The logoff receives the session by value and cannot reset it, so it is cleared here. With
    // started_ cleared as well, the destructor's call after an explicit End does nothing.
    session_ = nullptr;
  }
  if (started_) {
    exports().SQLTermPhysicalDatabase(nullptr);
    started_ = false;
  }
}

}  // namespace qv::testing
