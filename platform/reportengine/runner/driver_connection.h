// One logged-on driver: the first half of the driver road and, when it goes, the last.
//
// Open loads the driver for the database name, starts it (SQLInitPhysicalDatabase), asks its
// capability questions and its database name, logs on with the profile and table path, and
// asks for the table-name list.  The destructor logs off and ends the driver.  Tables opened on
// the connection (DriverTable) must go before it.  Not copyable.
#pragma once

#include <memory>
#include <string>

#include "engine_error.h"
#include "qv/driver_library.h"

namespace qv::engine {

struct ConnectionSettings {
  std::string databaseName = "Exchange Folders/Address Book";
  std::string profile;    // empty: the default profile
  std::string tablePath;  // the table to report on
  bool datesAsText = false;
  bool confirmLargeResult = false;
  uint16_t largeResultLimit = 0;
};

class DriverConnection {
 public:
  static std::unique_ptr<DriverConnection> Open(const ConnectionSettings& settings,
                                                EngineError* error);
  ~DriverConnection();
  DriverConnection(const DriverConnection&) = delete;
  DriverConnection& operator=(const DriverConnection&) = delete;

  const DriverExports& x() const { return library_->exports(); }
  DriverSession* session() const { return session_; }
  LogonInfo* logon() { return logon_.get(); }
  // The profile the driver logged on to, and the table it offers.
  std::string profile() const { return logon_->profileName; }
  const std::string& tableName() const { return tableName_; }

 private:
  DriverConnection() = default;
  std::unique_ptr<DriverLibrary> library_;
  bool started_ = false;
  DriverSession* session_ = nullptr;
  std::unique_ptr<LogonInfo> logon_;
  std::unique_ptr<DriverOptions> options_;
  std::string tableName_;
};

}  // namespace qv::engine
