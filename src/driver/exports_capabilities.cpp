// The driver's fixed answers to the engine's capability questions, and the entry points it
// refuses or answers without doing anything.  A table is only ever opened by name and read in
// the store's order; there is no join, locking, index file or sorted reading.
#include "driver/exports.h"

extern "C" {

QV_EXPORT DriverResult PhysSQLVersionNumber(uint16_t* major, uint16_t* minor, void*) noexcept {
  *major = 1;
  *minor = 12;
  return resultOk;
}

QV_EXPORT DriverResult SQLCanRecognizeDataFile(uint16_t* answer, void*) noexcept {
  *answer = 1;
  return resultOk;
}

QV_EXPORT DriverResult SQLCanFetchDataFileInfo(uint16_t* answer, void*) noexcept {
  *answer = 1;
  return resultOk;
}

QV_EXPORT DriverResult SQLCanFetchDataFileIndexInfo(uint32_t* answer, void*) noexcept {
  *answer = 3;
  return resultOk;
}

QV_EXPORT DriverResult SQLCanBuildIndex(uint32_t* answer, void*) noexcept {
  *answer = 0;
  return resultOk;
}

QV_EXPORT DriverResult SQLCanFetchNRecurringRecords(uint16_t* answer, void*) noexcept {
  *answer = 1;
  return resultOk;
}

QV_EXPORT DriverResult SQLServerCompatible(uint16_t* a, uint16_t* b, uint16_t* c, void*) noexcept {
  *a = 1;
  *b = 0;
  *c = 0;
  return resultOk;
}

QV_EXPORT DriverResult SQLCanReadSortedOrder(uint16_t* answer, void*) noexcept {
  *answer = 0;
  return resultOk;
}

QV_EXPORT DriverResult SQLCanReadRangeOfValues(uint16_t* answer, void*) noexcept {
  *answer = 0;
  return resultOk;
}

QV_EXPORT DriverResult SQLCanUseRecordLocking(uint16_t* a, uint16_t* b, void*) noexcept {
  *a = 0;
  *b = 0;
  return resultOk;
}

QV_EXPORT DriverResult SQLCanUseFileLocking(uint16_t* a, uint16_t* b, void*) noexcept {
  *a = 0;
  *b = 0;
  return resultOk;
}

QV_EXPORT DriverResult SQLFetchJoinOptionInfo(void*, void*, uint16_t* count, void*) noexcept {
  *count = 0;
  return resultOk;
}

// A table with a separate index file is never recognised.
QV_EXPORT DriverResult SQLOpenDataAndIndexFileIfRecog(void*, void*, void*, void*,
                                                      uint16_t* recognised, void*,
                                                      TableHandle** handleOut, void*) noexcept {
  *recognised = 0;
  *handleOut = nullptr;
  return resultOk;
}

QV_EXPORT DriverResult SQLLogOnSQLServerWithPrivateInfo(void*, void*, void*, void*) noexcept {
  return resultNotSupported;
}

QV_EXPORT DriverResult SQLChooseSQLTable(void*, void*, void*, void*) noexcept {
  return resultNotSupported;
}

QV_EXPORT DriverResult SQLUseRecordLocking(void*, void*) noexcept { return resultNotSupported; }

QV_EXPORT DriverResult SQLUseFileLocking(void*, void*) noexcept { return resultNotSupported; }

QV_EXPORT DriverResult SQLFreeJoinOptionInfo(void*, void*, void*) noexcept { return resultOk; }

QV_EXPORT DriverResult SQLOpenDataFileAndIndexChoice(void*, void*, void*, void*, void*, void*,
                                                     void*) noexcept {
  return resultOk;
}

QV_EXPORT DriverResult SQLFreeSQLQueryVer110(void*, void*) noexcept { return resultOk; }

// Memo texts are fetched with SQLFetchPersistentMemoField.
QV_EXPORT DriverResult SQLFetchMemoField(void*, void*, void*) noexcept { return resultOk; }

QV_EXPORT DriverResult SQLFreeMemoField(void*, void*) noexcept { return resultOk; }

}  // extern "C"
