// The driver's exports: the one list from which every place that names them is made.
//
// QV_DRIVER_EXPORTS(X) expands X(name) once for each of the 44 exports the engine looks up by name,
// in the engine's order; each has its signature nameFn in engine_blocks.h.  Made from it: the
// driver's declarations (src/driver/exports.h), its export map (written by the build beside the
// library, with the module entry point DllMain), and the bound exports of DriverLibrary, which the
// report engine, the driver's scenario tests and the benchmarks load the driver with.
#pragma once

#include "qv/engine_blocks.h"

#define QV_DRIVER_EXPORTS(X)          \
  X(PhysSQLVersionNumber)             \
  X(SQLCanRecognizeDataFile)          \
  X(SQLCanFetchDataFileInfo)          \
  X(SQLCanFetchDataFileIndexInfo)     \
  X(SQLCanBuildIndex)                 \
  X(SQLCanFetchNRecurringRecords)     \
  X(SQLServerCompatible)              \
  X(SQLCanReadSortedOrder)            \
  X(SQLCanReadRangeOfValues)          \
  X(SQLCanUseRecordLocking)           \
  X(SQLCanUseFileLocking)             \
  X(SQLFetchJoinOptionInfo)           \
  X(SQLOpenDataAndIndexFileIfRecog)   \
  X(SQLLogOnSQLServerWithPrivateInfo) \
  X(SQLChooseSQLTable)                \
  X(SQLUseRecordLocking)              \
  X(SQLUseFileLocking)                \
  X(SQLFreeJoinOptionInfo)            \
  X(SQLOpenDataFileAndIndexChoice)    \
  X(SQLFreeSQLQueryVer110)            \
  X(SQLFetchMemoField)                \
  X(SQLFreeMemoField)                 \
  X(SQLInitPhysicalDatabase)          \
  X(SQLTermPhysicalDatabase)          \
  X(SQLFetchDatabaseNameVer17)        \
  X(SQLFreeDatabaseNameVer17)         \
  X(SQLLogOnSQLServerVer16)           \
  X(SQLLogOffSQLServer)               \
  X(SQLFetchTableNameListVer19)       \
  X(SQLFreeTableNameList)             \
  X(SQLOpenDataFileIfRecognizedVer19) \
  X(SQLCloseDataFile)                 \
  X(SQLTermDataFileForReading)        \
  X(SQLFetchDataFileInfo)             \
  X(SQLFreeDataFileInfo)              \
  X(SQLFetchDataFileIndexInfo)        \
  X(SQLFreeDataFileIndexInfo)         \
  X(SQLBuildAndExecSQLQueryVer110)    \
  X(SQLNRecurringRecordsToRead)       \
  X(SQLReadNextRecurringRecord)       \
  X(SQLReadFlatRecord)                \
  X(SQLLookupMatchingRecurringRecord) \
  X(SQLFetchPersistentMemoField)      \
  X(SQLFreePersistentMemoField)
