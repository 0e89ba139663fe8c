// A report driver loaded by its database name, with the exports the engine calls.
//
// Open maps the database name a report carries ("Exchange Folders/Address Book") to the driver's
// module ("QVMAPI.DLL"), loads it with LoadLibraryA and looks every export up with
// GetProcAddress.  The object owns the module and frees it when it goes; the function pointers
// are valid while it lives.  Not copyable.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "qv/engine_blocks.h"
#include "win/kernel.h"

namespace qv::engine {

// The exports the engine uses, by their own names.
struct DriverExports {
  PhysSQLVersionNumberFn* PhysSQLVersionNumber = nullptr;
  SQLCanRecognizeDataFileFn* SQLCanRecognizeDataFile = nullptr;
  SQLCanFetchDataFileInfoFn* SQLCanFetchDataFileInfo = nullptr;
  SQLCanFetchDataFileIndexInfoFn* SQLCanFetchDataFileIndexInfo = nullptr;
  SQLCanFetchNRecurringRecordsFn* SQLCanFetchNRecurringRecords = nullptr;
  SQLCanReadSortedOrderFn* SQLCanReadSortedOrder = nullptr;
  SQLInitPhysicalDatabaseFn* SQLInitPhysicalDatabase = nullptr;
  SQLTermPhysicalDatabaseFn* SQLTermPhysicalDatabase = nullptr;
  SQLFetchDatabaseNameVer17Fn* SQLFetchDatabaseNameVer17 = nullptr;
  SQLFreeDatabaseNameVer17Fn* SQLFreeDatabaseNameVer17 = nullptr;
  SQLLogOnSQLServerVer16Fn* SQLLogOnSQLServerVer16 = nullptr;
  SQLLogOffSQLServerFn* SQLLogOffSQLServer = nullptr;
  SQLFetchTableNameListVer19Fn* SQLFetchTableNameListVer19 = nullptr;
  SQLFreeTableNameListFn* SQLFreeTableNameList = nullptr;
  SQLOpenDataFileIfRecognizedVer19Fn* SQLOpenDataFileIfRecognizedVer19 = nullptr;
  SQLCloseDataFileFn* SQLCloseDataFile = nullptr;
  SQLTermDataFileForReadingFn* SQLTermDataFileForReading = nullptr;
  SQLFetchDataFileInfoFn* SQLFetchDataFileInfo = nullptr;
  SQLFreeDataFileInfoFn* SQLFreeDataFileInfo = nullptr;
  SQLFetchDataFileIndexInfoFn* SQLFetchDataFileIndexInfo = nullptr;
  SQLFreeDataFileIndexInfoFn* SQLFreeDataFileIndexInfo = nullptr;
  SQLBuildAndExecSQLQueryVer110Fn* SQLBuildAndExecSQLQueryVer110 = nullptr;
  SQLNRecurringRecordsToReadFn* SQLNRecurringRecordsToRead = nullptr;
  SQLReadNextRecurringRecordFn* SQLReadNextRecurringRecord = nullptr;
  SQLLookupMatchingRecurringRecordFn* SQLLookupMatchingRecurringRecord = nullptr;
  SQLFetchPersistentMemoFieldFn* SQLFetchPersistentMemoField = nullptr;
  SQLFreePersistentMemoFieldFn* SQLFreePersistentMemoField = nullptr;
};

class DriverLibrary {
 public:
  // The module name of the driver for a database name (compared without regard to case), or
  // empty when no driver serves it.
  static std::string ModuleFor(std::string_view databaseName);

  // Loads the driver for `databaseName`.  Null with *error set when there is no such driver,
  // its module cannot be loaded, or an export is missing.
  static std::unique_ptr<DriverLibrary> Open(std::string_view databaseName, std::string* error);

  ~DriverLibrary();
  DriverLibrary(const DriverLibrary&) = delete;
  DriverLibrary& operator=(const DriverLibrary&) = delete;

  const DriverExports& exports() const { return exports_; }

 private:
  explicit DriverLibrary(HMODULE module) : module_(module) {}
  HMODULE module_;
  DriverExports exports_;
};

}  // namespace qv::engine
