/*
 * Opens a session with a database driver and ends it again. Open finds the driver module by
 * database name, loads and starts it, queries it, logs on and takes the first table name it
 * offers; each step needs the ones before it. The members started_ and session_ record how far
 * this got. A step that fails returns null, which destroys the half-built connection, and the
 * destructor then undoes only what was done.
 */
#include "driver_connection.h"

#include <strings.h>

#include <cstring>
#include <string_view>

namespace qv::engine {

namespace {

// The driver module that serves each database name a report can carry.
struct KnownDriver {
  const char* databaseName;
  const char* module;
};
constexpr KnownDriver kDrivers[] = {{"Exchange Folders/Address Book", "QVMAPI.DLL"}};

// Loads the driver for `databaseName` (compared without regard to case).  Null with *error set
// when no driver serves it or it cannot be loaded.
std::unique_ptr<DriverLibrary> LoadDriverFor(std::string_view databaseName, std::string* error) {
  // The lengths are compared first because strncasecmp looks at no more than the given number of
  // characters: "Exchange" would otherwise match as a prefix, and an empty name would match
  // everything.
  for (const KnownDriver& d : kDrivers)
    if (databaseName.size() == std::char_traits<char>::length(d.databaseName) &&
        strncasecmp(databaseName.data(), d.databaseName, databaseName.size()) == 0)
      return DriverLibrary::Load(d.module, error);
  *error = "no driver serves the database \"" + std::string(databaseName) + "\"";
  return nullptr;
}

}  // namespace

std::unique_ptr<DriverConnection> DriverConnection::Open(const ConnectionSettings& settings,
                                                         EngineError* error) {
  std::unique_ptr<DriverConnection> c(new DriverConnection());
  // Failure is the starting state, so the early returns only add a message; the status becomes kOk
  // at the very end.
  error->status = RunStatus::kFailed;
  c->library_ = LoadDriverFor(settings.databaseName, &error->message);
  if (!c->library_) return nullptr;
  const DriverExports& x = c->x();

  DriverResult r = x.SQLInitPhysicalDatabase(nullptr);
  if (r != resultOk) {
    error->message = DriverMessage("starting the driver", r, nullptr);
    return nullptr;
  }
  // Set only after a successful start, so the destructor does not terminate a driver that never
  // started.
  c->started_ = true;

  uint16_t major = 0, minor = 0, answer = 0;
  uint32_t indexAnswer = 0;
  (void)x.PhysSQLVersionNumber(&major, &minor, nullptr);
  (void)x.SQLCanRecognizeDataFile(&answer, nullptr);
  (void)x.SQLCanFetchDataFileInfo(&answer, nullptr);
  (void)x.SQLCanFetchDataFileIndexInfo(&indexAnswer, nullptr);
  (void)x.SQLCanFetchNRecurringRecords(&answer, nullptr);
  (void)x.SQLCanReadSortedOrder(&answer, nullptr);

  char* names[1] = {nullptr};
  uint16_t nameCount = 0;
  r = x.SQLFetchDatabaseNameVer17(names, nullptr, &nameCount, nullptr, nullptr);
  if (r != resultOk) {
    error->message = DriverMessage("asking the driver's database name", r, nullptr);
    return nullptr;
  }
  (void)x.SQLFreeDatabaseNameVer17(names, nameCount, nullptr);

  // The logon data holds a pointer to the options, so both belong to the connection and stay valid
  // after Open returns.
  c->options_ = std::make_unique<DriverOptions>();
  c->options_->datesAsText = settings.datesAsText ? 1 : 0;
  c->options_->confirmLargeResult = settings.confirmLargeResult ? 1 : 0;
  c->options_->largeResultLimit = settings.largeResultLimit;
  c->logon_ = std::make_unique<LogonInfo>();
  std::memset(c->logon_.get(), 0, sizeof(LogonInfo));
  // Copying at most one byte less than the array into zeroed memory keeps the last byte zero, so a
  // longer text is cut but still terminated. The same holds for the table path.
  std::strncpy(c->logon_->profileName, settings.profile.c_str(), sizeof c->logon_->profileName - 1);
  std::strncpy(c->logon_->tablePath, settings.tablePath.c_str(), sizeof c->logon_->tablePath - 1);
  c->logon_->options = c->options_.get();

  // Zeroed, so the message below finds an empty text if the driver writes none.
  char errorText[engineErrorTextCapacity] = {};
  // A report that names its table logs on without dialogs; one that names none lets the driver
  // show its chooser.
  uint32_t silent = settings.tablePath.empty() ? 0 : 1;
  r = x.SQLLogOnSQLServerVer16(c->logon_.get(), &c->session_, nullptr, silent, errorText);
  // A logon that reports success but gives no session counts as failed. Clearing session_ keeps
  // the destructor from logging off, and a cancelled logon gets its own status.
  if (r != resultOk || !c->session_) {
    c->session_ = nullptr;
    error->status = r == resultCancelled ? RunStatus::kCancelled : RunStatus::kFailed;
    error->message = DriverMessage("logon", r, errorText);
    return nullptr;
  }

  TableNameRequest request{};
  request.listWanted = 1;
  char* tables[1] = {nullptr};
  uint16_t a = 0;
  uint32_t tableCount = 0;
  (void)x.SQLFetchTableNameListVer19(nullptr, c->logon_.get(), tables, &a, nullptr, &tableCount,
                                     &request, nullptr);
  // The name has to be taken before the list is freed below. If the call fails, the count stays 0
  // and the empty name leads to the error that follows.
  if (tableCount >= 1 && tables[0]) c->tableName_ = tables[0];
  (void)x.SQLFreeTableNameList(tables, static_cast<int32_t>(tableCount), nullptr);
  if (c->tableName_.empty()) {
    error->message = "the driver offers no table for \"" + std::string(c->logon_->tablePath) + "\"";
    return nullptr;
  }
  error->status = RunStatus::kOk;
  return c;
}

DriverConnection::~DriverConnection() {
  // Logoff comes before termination, the reverse of Open. The library is still loaded here,
  // because members are destroyed only after this body has run.
  if (session_) (void)x().SQLLogOffSQLServer(session_, nullptr);
  if (started_) (void)x().SQLTermPhysicalDatabase(nullptr);
}

}  // namespace qv::engine
