// The blocks the report engine and the driver exchange, and the signatures of the driver's exports.
//
// The engine allocates LogonInfo, DriverOptions, TableNameRequest, TableCondition and ValueRange
// and the record buffers; the driver only reads or writes the fields named here.  The driver
// allocates DataFileInfo (with its FieldInfo array), IndexInfo (with its IndexEntry array), name
// lists and memo texts, and frees them in the matching "SQLFree" export.  DriverSession and
// TableHandle are the driver's own objects, opaque to the engine.
//
// Every block is laid out with 2-byte packing, its fields in the engine's order and widths.  On a
// 32-bit build that gives the engine's byte offsets exactly (checked at the end of this file); on
// this platform the pointer fields are native pointers and the offsets after them move.  Export
// arguments are pointers or 32-bit integers; a 16-bit value travels in a 32-bit argument, and an
// argument the driver does not use is a void*.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qv/driver_result.h"

struct DriverSession;  // a logged-on MAPI session; created by logon, freed by logoff
struct TableHandle;    // one opened table; created by the open export, freed by SQLCloseDataFile

#pragma pack(push, 2)

// The report options the driver reads, pointed to by LogonInfo::options.
struct DriverOptions {
  uint16_t datesAsText;         // nonzero: date-time columns are delivered as text
  uint16_t confirmLargeResult;  // nonzero: ask before reading a large result
  uint16_t largeResultLimit;    // unsigned row count above which the question is asked
};

// The engine's logon block.  Bytes outside the named fields belong to the engine.
struct LogonInfo {
  char engineReserved[255];  // the engine's
  char profileName[255];     // in: profile to log on to (empty = none); out: profile used
  char tablePath[255];       // in: table to report on (empty = not chosen); out: chosen path
  char engineText[257];      // the engine's text; its first byte is cleared after logon
  uint16_t engineWord1;      // cleared after logon
  uint16_t engineWord2;      // cleared after logon
  DriverOptions* options;    // the report's options
};

// The block passed to SQLFetchTableNameListVer19.
struct TableNameRequest {
  uint16_t listWanted;         // nonzero: a list of table names is wanted
  uint8_t engineReserved[10];  // the engine's
  char pattern[255];           // NUL-terminated name pattern; empty = any name
};

// One field of a table, as described to the engine and handed back with its choices.
struct FieldInfo {
  char* name;                // driver-owned copy of the field name
  uint16_t fieldType;        // EngineFieldType
  uint16_t length;           // the engine's size of the field
  uint32_t reserved8;        // 0
  uint16_t reserved12;       // 0
  uint16_t reserved14;       // 1
  uint16_t mapiType;         // MAPI property type
  uint16_t recordOffset;     // suggested record offset: sum of the widths before this field
  uint16_t width;            // bytes the field occupies in a record buffer
  uint16_t mapiId;           // MAPI property identifier
  uint16_t inFlat;           // engine: nonzero delivers the field in the flat record
  uint16_t flatOffset;       // engine: byte offset in the flat record buffer
  uint16_t inRecurring;      // engine: nonzero delivers the field in the recurring record
  uint16_t recurringOffset;  // engine: byte offset in the recurring record buffer
};

// The description of an opened table that SQLFetchDataFileInfo returns.
struct DataFileInfo {
  uint16_t reserved0;     // 1
  char* tableName;        // driver-owned copy of the table name
  uint16_t reserved6;     // 0
  uint16_t fieldCount;    // number of entries in fields
  FieldInfo* fields;      // driver-owned array of fieldCount records
  uint8_t reserved14[8];  // 0
};

// One single-field index offered to the engine.
struct IndexEntry {
  uint16_t reserved0;   // 0
  uint16_t keyCount;    // 1: number of key fields
  uint16_t* keyFields;  // driver-owned array of one field number
  uint32_t reserved8;   // 0
  uint16_t reserved12;  // 0
  uint16_t reserved14;  // 0
  uint16_t reserved16;  // 1
  uint16_t reserved18;  // 1
  uint32_t reserved20;  // 0
  uint32_t reserved24;  // 0
  uint16_t reserved28;  // 1
  uint16_t reserved30;  // 1
};

// The index description that SQLFetchDataFileIndexInfo returns and the engine hands back.
struct IndexInfo {
  uint16_t entryCount;          // number of entries
  IndexEntry* entries;          // driver-owned array of entryCount records
  uint16_t chosenEntry;         // engine: chosen entry, used when useAlternative is 0
  uint16_t useAlternative;      // engine: nonzero picks alternativeEntry instead
  uint16_t alternativeEntry;    // engine: the alternative chosen entry
  uint8_t engineReserved[508];  // the engine's
};

// One range of a selection condition.  A bound is in the flat-record form of the field's type.
struct ValueRange {
  const void* low;         // low bound, or null for none
  uint16_t lowInclusive;   // nonzero: the low bound is inclusive
  const void* high;        // high bound, or null for none
  uint16_t highInclusive;  // nonzero: the high bound is inclusive
};

// One selection condition of the engine.
struct TableCondition {
  char* tableName;      // compared with the table name without regard to case
  char* fieldName;      // compared with the field names without regard to case
  uint32_t engineWord;  // the engine's
  uint16_t include;     // nonzero: the value lies in one of the ranges; 0: in none of them
  uint16_t rangeCount;  // number of entries in ranges
  ValueRange* ranges;   // the ranges
};

// What stands in a flat record for a memo field: a place in the table's memo store.
struct MemoReference {
  uint16_t kind;    // 11
  uint32_t length;  // length of the text in bytes
  uint32_t offset;  // offset of the text in the memo store
};

#pragma pack(pop)

// Capacities of the engine's buffers.
inline constexpr size_t engineErrorTextCapacity = 255;  // 254 characters and a NUL
inline constexpr size_t engineQueryBuffer1Size = 36;    // zeroed by the query export
inline constexpr size_t engineQueryBuffer2Size = 34;    // zeroed by the query export

// Signatures of the 44 exports, as the engine looks them up with GetProcAddress.
extern "C" {
// Lifecycle, capabilities and logon.
typedef DriverResult PhysSQLVersionNumberFn(uint16_t* major, uint16_t* minor, void*) noexcept;
typedef DriverResult SQLCanRecognizeDataFileFn(uint16_t* answer, void*) noexcept;
typedef DriverResult SQLCanFetchDataFileInfoFn(uint16_t* answer, void*) noexcept;
typedef DriverResult SQLCanFetchDataFileIndexInfoFn(uint32_t* answer, void*) noexcept;
typedef DriverResult SQLCanBuildIndexFn(uint32_t* answer, void*) noexcept;
typedef DriverResult SQLCanFetchNRecurringRecordsFn(uint16_t* answer, void*) noexcept;
typedef DriverResult SQLServerCompatibleFn(uint16_t* a, uint16_t* b, uint16_t* c, void*) noexcept;
typedef DriverResult SQLCanReadSortedOrderFn(uint16_t* answer, void*) noexcept;
typedef DriverResult SQLCanReadRangeOfValuesFn(uint16_t* answer, void*) noexcept;
typedef DriverResult SQLCanUseRecordLockingFn(uint16_t* a, uint16_t* b, void*) noexcept;
typedef DriverResult SQLCanUseFileLockingFn(uint16_t* a, uint16_t* b, void*) noexcept;
typedef DriverResult SQLFetchJoinOptionInfoFn(void*, void*, uint16_t* count, void*) noexcept;
typedef DriverResult SQLOpenDataAndIndexFileIfRecogFn(void*, void*, void*, void*,
                                                      uint16_t* recognised, void*,
                                                      TableHandle** handleOut, void*) noexcept;
typedef DriverResult SQLLogOnSQLServerWithPrivateInfoFn(void*, void*, void*, void*) noexcept;
typedef DriverResult SQLChooseSQLTableFn(void*, void*, void*, void*) noexcept;
typedef DriverResult SQLUseRecordLockingFn(void*, void*) noexcept;
typedef DriverResult SQLUseFileLockingFn(void*, void*) noexcept;
typedef DriverResult SQLFreeJoinOptionInfoFn(void*, void*, void*) noexcept;
typedef DriverResult SQLOpenDataFileAndIndexChoiceFn(void*, void*, void*, void*, void*, void*,
                                                     void*) noexcept;
typedef DriverResult SQLFreeSQLQueryVer110Fn(void*, void*) noexcept;
typedef DriverResult SQLFetchMemoFieldFn(void*, void*, void*) noexcept;
typedef DriverResult SQLFreeMemoFieldFn(void*, void*) noexcept;
typedef DriverResult SQLInitPhysicalDatabaseFn(void*) noexcept;
typedef DriverResult SQLTermPhysicalDatabaseFn(void*) noexcept;
typedef DriverResult SQLFetchDatabaseNameVer17Fn(char** names, void*, uint16_t* count, void*,
                                                 void*) noexcept;
typedef DriverResult SQLFreeDatabaseNameVer17Fn(char** names, uint32_t count, void*) noexcept;
typedef DriverResult SQLLogOnSQLServerVer16Fn(LogonInfo* info, DriverSession** sessionOut,
                                              const char* password, uint32_t silent,
                                              char* errorText) noexcept;
typedef DriverResult SQLLogOffSQLServerFn(DriverSession* session, void*) noexcept;
typedef DriverResult SQLFetchTableNameListVer19Fn(void*, LogonInfo* info, char** names, uint16_t* a,
                                                  void*, uint32_t* count, TableNameRequest* request,
                                                  void*) noexcept;
typedef DriverResult SQLFreeTableNameListFn(char** names, int32_t count, void*) noexcept;

// Tables, fields, queries and records.
typedef DriverResult SQLOpenDataFileIfRecognizedVer19Fn(DriverSession* session, LogonInfo* info,
                                                        const char* path, void*, void*,
                                                        uint16_t* recognised,
                                                        TableHandle** handleOut,
                                                        char* errorText) noexcept;
typedef DriverResult SQLCloseDataFileFn(void*, TableHandle** handleRef, void*) noexcept;
typedef DriverResult SQLTermDataFileForReadingFn(TableHandle* handle, void*) noexcept;
typedef DriverResult SQLFetchDataFileInfoFn(TableHandle* handle, void*, DataFileInfo** infoOut,
                                            void*) noexcept;
typedef DriverResult SQLFreeDataFileInfoFn(DataFileInfo** infoRef, void*) noexcept;
typedef DriverResult SQLFetchDataFileIndexInfoFn(TableHandle* handle, void*, IndexInfo** indexOut,
                                                 void*) noexcept;
typedef DriverResult SQLFreeDataFileIndexInfoFn(IndexInfo** indexRef, void*) noexcept;
typedef DriverResult SQLBuildAndExecSQLQueryVer110Fn(
    void*, LogonInfo* info, TableHandle** handles, DataFileInfo** infos, void*, IndexInfo** indexes,
    uint32_t tableCount, TableCondition** conditions, uint32_t conditionCount, void*, void*, void*,
    uint32_t refuse, void* buffer36, void* buffer34, char* errorText) noexcept;
typedef DriverResult SQLNRecurringRecordsToReadFn(TableHandle* handle, uint32_t* count,
                                                  void*) noexcept;
typedef DriverResult SQLReadNextRecurringRecordFn(void*, TableHandle* handle, void* flatRecord,
                                                  uint16_t* flatNulls, void* recurringRecord,
                                                  uint16_t* recurringNulls, uint16_t* gotRecord,
                                                  uint32_t* more, char* errorText) noexcept;
typedef DriverResult SQLReadFlatRecordFn(void* a1, TableHandle* handle, void* flatRecord,
                                         uint16_t* flatNulls, void* recurringRecord,
                                         uint16_t* recurringNulls, uint16_t* gotRecord,
                                         char* errorText) noexcept;
typedef DriverResult SQLLookupMatchingRecurringRecordFn(
    void* a1, TableHandle* handle, void* key, uint16_t* keyNull, void*, uint32_t first,
    void* flatRecord, uint16_t* flatNulls, void* recurringRecord, uint16_t* recurringNulls,
    uint16_t* gotRecord, char* errorText) noexcept;
typedef DriverResult SQLFetchPersistentMemoFieldFn(TableHandle* handle, const void* value,
                                                   char** textOut, void*) noexcept;
typedef DriverResult SQLFreePersistentMemoFieldFn(void*, char** textRef, void*) noexcept;
}

// On a 32-bit build the blocks have exactly the engine's offsets.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(DriverOptions) == 6);
static_assert(offsetof(LogonInfo, profileName) == 255);
static_assert(offsetof(LogonInfo, tablePath) == 510);
static_assert(offsetof(LogonInfo, engineText) == 765);
static_assert(offsetof(LogonInfo, engineWord1) == 1022);
static_assert(offsetof(LogonInfo, engineWord2) == 1024);
static_assert(offsetof(LogonInfo, options) == 1026);
static_assert(offsetof(TableNameRequest, pattern) == 12);
static_assert(sizeof(FieldInfo) == 32);
static_assert(offsetof(FieldInfo, fieldType) == 4);
static_assert(offsetof(FieldInfo, length) == 6);
static_assert(offsetof(FieldInfo, reserved8) == 8);
static_assert(offsetof(FieldInfo, reserved14) == 14);
static_assert(offsetof(FieldInfo, mapiType) == 16);
static_assert(offsetof(FieldInfo, recordOffset) == 18);
static_assert(offsetof(FieldInfo, width) == 20);
static_assert(offsetof(FieldInfo, mapiId) == 22);
static_assert(offsetof(FieldInfo, inFlat) == 24);
static_assert(offsetof(FieldInfo, flatOffset) == 26);
static_assert(offsetof(FieldInfo, inRecurring) == 28);
static_assert(offsetof(FieldInfo, recurringOffset) == 30);
static_assert(sizeof(DataFileInfo) == 22);
static_assert(offsetof(DataFileInfo, tableName) == 2);
static_assert(offsetof(DataFileInfo, reserved6) == 6);
static_assert(offsetof(DataFileInfo, fieldCount) == 8);
static_assert(offsetof(DataFileInfo, fields) == 10);
static_assert(offsetof(DataFileInfo, reserved14) == 14);
static_assert(sizeof(IndexEntry) == 32);
static_assert(offsetof(IndexEntry, keyFields) == 4);
static_assert(offsetof(IndexEntry, reserved8) == 8);
static_assert(offsetof(IndexEntry, reserved16) == 16);
static_assert(offsetof(IndexEntry, reserved20) == 20);
static_assert(offsetof(IndexEntry, reserved28) == 28);
static_assert(sizeof(IndexInfo) == 520);
static_assert(offsetof(IndexInfo, entries) == 2);
static_assert(offsetof(IndexInfo, chosenEntry) == 6);
static_assert(offsetof(IndexInfo, useAlternative) == 8);
static_assert(offsetof(IndexInfo, alternativeEntry) == 10);
static_assert(sizeof(ValueRange) == 12);
static_assert(offsetof(ValueRange, lowInclusive) == 4);
static_assert(offsetof(ValueRange, high) == 6);
static_assert(offsetof(ValueRange, highInclusive) == 10);
static_assert(sizeof(TableCondition) == 20);
static_assert(offsetof(TableCondition, fieldName) == 4);
static_assert(offsetof(TableCondition, engineWord) == 8);
static_assert(offsetof(TableCondition, include) == 12);
static_assert(offsetof(TableCondition, rangeCount) == 14);
static_assert(offsetof(TableCondition, ranges) == 16);
static_assert(sizeof(MemoReference) == 10);
static_assert(offsetof(MemoReference, length) == 2);
static_assert(offsetof(MemoReference, offset) == 6);
#endif
