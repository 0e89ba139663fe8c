// A test engine: drives the driver's exports the way the report engine does.
//
// It loads the driver as the engine does (DriverLibrary: "QVMAPI.DLL", every export by name),
// keeps the engine's own blocks (LogonInfo, DriverOptions, conditions, record buffers), and lays
// the records out itself: a field's flat value takes its length, its recurring value its width.
// Values come back decoded, so tests compare them with what the store holds.  One object per test;
// it ends the driver and frees the module when it goes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <windows.h>

#include "qv/driver_library.h"

namespace qv::testing {

// One decoded value: null, an integer (int16, int32, boolean, day number, MAPI integers), a
// floating value, or a text (strings, memo texts, date texts).
using Value = std::variant<std::monostate, int64_t, double, std::string>;

// What a read delivered for each selected field, by field name.
struct Record {
  std::map<std::string, Value> flat;
  std::map<std::string, Value> recurring;
};

// Which fields a query selects: names in the flat record, names in the recurring record.
struct Selection {
  std::vector<std::string> flat;
  std::vector<std::string> recurring;
};

// A selection condition as the engine passes it: bounds in the flat-record form of the field.
struct Bound {
  std::vector<uint8_t> bytes;
  bool inclusive = true;
  static Bound Int16(int16_t v, bool inclusive = true);
  static Bound Int32(int32_t v, bool inclusive = true);
  static Bound Number(double v, bool inclusive = true);
  static Bound Text(const std::string& v, bool inclusive = true);
};
struct Range {
  std::optional<Bound> low;
  std::optional<Bound> high;
};
struct Condition {
  std::string table;
  std::string field;
  bool include = true;
  std::vector<Range> ranges;
};

// How the driver's library is loaded: as the report engine does (LoadLibraryA, which calls its
// DllMain), or by a program's own dlopen of build/lib/libqvmapi.so (no DllMain).
enum class LoadBy { kLoadLibrary, kDlopen };

class TestEngine {
 public:
  // Loads the driver and looks up every export (GetProcAddress, or dlsym after a dlopen).  Null
  // (with a failed assertion) when one is missing.
  static std::unique_ptr<TestEngine> Load(LoadBy by = LoadBy::kLoadLibrary);
  ~TestEngine();
  TestEngine(const TestEngine&) = delete;
  TestEngine& operator=(const TestEngine&) = delete;

  const DriverExports& exports() const { return library_ ? library_->exports() : dlopenExports_; }

  // SQLInitPhysicalDatabase and the capability questions.
  DriverResult Start();
  // SQLLogOnSQLServerVer16 with the profile and table path put into the logon block, after
  // SQLLogOffSQLServer of a session still held.
  DriverResult LogOn(const std::string& profile, const std::string& tablePath,
                     const char* password = nullptr, bool silent = true);
  // SQLOpenDataFileIfRecognizedVer19 on `path` (default: the logon's table path), then
  // SQLFetchDataFileInfo and SQLFetchDataFileIndexInfo.  `recognised` receives the open's answer.
  DriverResult Open(const std::string& path, uint16_t* recognised = nullptr);
  DriverResult Open() { return Open(logon_.tablePath); }
  // Closes the table and opens it again without asking for its fields, keeping the description
  // as the engine keeps that of a report saved earlier.
  DriverResult Reopen();
  // SQLBuildAndExecSQLQueryVer110 over the open table with the selection, the conditions and the
  // index chosen for lookups (a field name, or none).
  DriverResult Query(const Selection& selection, const std::vector<Condition>& conditions = {},
                     const std::string& lookupField = "");
  // SQLNRecurringRecordsToRead.
  uint32_t RowCount();
  // SQLReadNextRecurringRecord until no record comes; stops at a failing read (`*result`).
  std::vector<Record> ReadAll(DriverResult* result = nullptr);
  // One SQLReadNextRecurringRecord; nullopt when none came.
  std::optional<Record> ReadNext(DriverResult* result = nullptr);
  // SQLLookupMatchingRecurringRecord: `key` in the MAPI form of the lookup field, as raw bytes.
  std::optional<Record> Lookup(const std::vector<uint8_t>& key, bool keyNull, bool first,
                               DriverResult* result = nullptr);
  // SQLTermDataFileForReading, the two SQLFree exports of the descriptions, SQLCloseDataFile.
  void Close();
  // SQLLogOffSQLServer and SQLTermPhysicalDatabase.
  void End();

  // The fields the driver described, in its order.
  const DataFileInfo* Description() const { return description_; }
  const IndexInfo* Indexes() const { return indexes_; }
  const FieldInfo* Field(const std::string& name) const;
  TableHandle* Handle() const { return handle_; }
  DriverOptions& options() { return options_; }
  LogonInfo& logon() { return logon_; }
  const char* errorText() const { return errorText_; }
  // The memo reference last read for `field` in the flat record (for tests of the memo store).
  std::optional<MemoReference> LastMemoReference(const std::string& field) const;
  // Whether reads fetch each memo text (the default); without, a memo field reads as null and
  // only its reference is kept, for tests that fetch the texts themselves.
  void FetchMemoTexts(bool fetch) { fetchMemoTexts_ = fetch; }

 private:
  TestEngine() = default;
  Value DecodeFlat(const FieldInfo& field, const uint8_t* bytes, std::string name);
  static Value DecodeRecurring(const FieldInfo& field, const uint8_t* bytes);
  Record Decode();

  std::unique_ptr<DriverLibrary> library_;  // loaded by LoadLibraryA, as the engine loads it
  void* dlopened_ = nullptr;                // or by the program's own dlopen
  DriverExports dlopenExports_;             // bound from dlopened_
  bool started_ = false;
  DriverOptions options_ = {};
  LogonInfo logon_ = {};
  DriverSession* session_ = nullptr;
  TableHandle* handle_ = nullptr;
  DataFileInfo* description_ = nullptr;
  IndexInfo* indexes_ = nullptr;
  std::vector<uint16_t> flatFields_;       // field numbers in the flat record, in field order
  std::vector<uint16_t> recurringFields_;  // and in the recurring record
  std::vector<uint8_t> flat_;
  std::vector<uint8_t> recurring_;
  std::vector<uint16_t> flatNulls_;
  std::vector<uint16_t> recurringNulls_;
  std::map<std::string, MemoReference> memoReferences_;
  bool fetchMemoTexts_ = true;
  char errorText_[engineErrorTextCapacity] = {};
};

}  // namespace qv::testing
