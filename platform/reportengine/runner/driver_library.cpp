/*
 * Turns a database name into a loaded driver module with a filled table of function pointers.
 * ModuleFor matches the name against kDrivers, Open loads the module it names, and Find fills
 * exports_ one entry at a time. The DriverLibrary object takes over the module handle before the
 * first lookup, so a failed lookup unloads the module through the destructor. A caller therefore
 * gets either a complete table or null with a text in *error.
 */
#include "driver_library.h"

#include <strings.h>

namespace qv::engine {

namespace {

struct KnownDriver {
  const char* databaseName;
  const char* module;
};
constexpr KnownDriver kDrivers[] = {{"Exchange Folders/Address Book", "QVMAPI.DLL"}};

template <typename Fn>
bool Find(HMODULE module, const char* name, Fn*& out, std::string* error) {
  // The step through void* keeps the cast independent of the function type GetProcAddress returns.
  out = reinterpret_cast<Fn*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (!out) *error = std::string("the driver lacks the export ") + name;
  return out != nullptr;
}

}  // namespace

std::string DriverLibrary::ModuleFor(std::string_view databaseName) {
  // The lengths are compared first because a string_view need not end in a zero byte, and so that
  // a mere prefix such as "Exchange Folders" does not match.
  for (const KnownDriver& d : kDrivers)
    if (databaseName.size() == std::char_traits<char>::length(d.databaseName) &&
        strncasecmp(databaseName.data(), d.databaseName, databaseName.size()) == 0)
      return d.module;
  return std::string();
}

std::unique_ptr<DriverLibrary> DriverLibrary::Open(std::string_view databaseName,
                                                   std::string* error) {
  std::string module = ModuleFor(databaseName);
  if (module.empty()) {
    *error = "no driver serves the database \"" + std::string(databaseName) + "\"";
    return nullptr;
  }
  HMODULE handle = LoadLibraryA(module.c_str());
  if (!handle) {
    *error = "cannot load the driver " + module + " (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  std::unique_ptr<DriverLibrary> library(new DriverLibrary(handle));
  DriverExports& e = library->exports_;
// Each name serves as both the export's text and the DriverExports member, so the two must be
// spelled alike.
#define QV_FIND(name) \
  if (!Find(handle, #name, e.name, error)) return nullptr;
  QV_FIND(PhysSQLVersionNumber)
  QV_FIND(SQLCanRecognizeDataFile)
  QV_FIND(SQLCanFetchDataFileInfo)
  QV_FIND(SQLCanFetchDataFileIndexInfo)
  QV_FIND(SQLCanFetchNRecurringRecords)
  QV_FIND(SQLCanReadSortedOrder)
  QV_FIND(SQLInitPhysicalDatabase)
  QV_FIND(SQLTermPhysicalDatabase)
  QV_FIND(SQLFetchDatabaseNameVer17)
  QV_FIND(SQLFreeDatabaseNameVer17)
  QV_FIND(SQLLogOnSQLServerVer16)
  QV_FIND(SQLLogOffSQLServer)
  QV_FIND(SQLFetchTableNameListVer19)
  QV_FIND(SQLFreeTableNameList)
  QV_FIND(SQLOpenDataFileIfRecognizedVer19)
  QV_FIND(SQLCloseDataFile)
  QV_FIND(SQLTermDataFileForReading)
  QV_FIND(SQLFetchDataFileInfo)
  QV_FIND(SQLFreeDataFileInfo)
  QV_FIND(SQLFetchDataFileIndexInfo)
  QV_FIND(SQLFreeDataFileIndexInfo)
  QV_FIND(SQLBuildAndExecSQLQueryVer110)
  QV_FIND(SQLNRecurringRecordsToRead)
  QV_FIND(SQLReadNextRecurringRecord)
  QV_FIND(SQLLookupMatchingRecurringRecord)
  QV_FIND(SQLFetchPersistentMemoField)
  QV_FIND(SQLFreePersistentMemoField)
#undef QV_FIND
  return library;
}

DriverLibrary::~DriverLibrary() { FreeLibrary(module_); }

}  // namespace qv::engine
