// Message stores for the driver's tests, made through the provider's admin API and MAPI itself.
//
// A DriverTestStore creates a store file under the test's home, a profile that names it, and a
// MAPI session of the test's own on that profile, through which the test fills folders with
// messages and reads back what the store holds, to compare with what the driver delivered.  The
// object owns the session and the store and releases them when it goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <mapi/mapi.h>

#include <mapi/mapi_holders.h>

namespace qv::testing {

// One property of a message to be made.  Texts are kept here; the value points into them.
class Prop {
 public:
  static Prop Long(ULONG tag, LONG v);
  static Prop Short(ULONG tag, SHORT v);
  static Prop Bool(ULONG tag, bool v);
  static Prop Text(ULONG tag, std::string v);
  static Prop Double(ULONG tag, double v);
  static Prop Float(ULONG tag, float v);
  static Prop Currency(ULONG tag, int64_t tenThousandths);
  static Prop Int64(ULONG tag, int64_t v);
  // A UTC time.
  static Prop Time(ULONG tag, int year, int month, int day, int hour, int minute, int second);
  static Prop Texts(ULONG tag, std::vector<std::string> v);

  // The value, valid while this object lives and is not moved.
  SPropValue Value();

 private:
  // A property of tag `tag` whose value the caller fills in.
  static Prop Tagged(ULONG tag);

  SPropValue value_ = {};
  std::string text_;
  std::vector<std::string> texts_;
  std::vector<LPSTR> pointers_;
};

// The day number of a UTC file time's local date (days counted like Julian day numbers at
// midnight, 2451544 being 2000-01-01), worked out independently of the driver.
int32_t LocalDayNumber(const FILETIME& utc);
// The same time as the engine's date text of its local time.
std::string LocalDateText(const FILETIME& utc);

inline constexpr char kDemoProfile[] = "Demo";

class DriverTestStore {
 public:
  // Creates the store file `storeName`.db under the test home with display name `storeName`, a
  // profile `profile` with it as its default store, and logs on to it.
  DriverTestStore(const std::string& profile, const std::string& storeName);
  // Logs on to an existing profile.
  static DriverTestStore OnProfile(const std::string& profile);
  // Makes the profile kDemoProfile over a fresh demo mailbox and address book, and logs on to it.
  static DriverTestStore Demo();
  ~DriverTestStore();
  DriverTestStore(DriverTestStore&&) = default;

  LPMAPISESSION Session() const { return session_.get(); }
  LPMDB Store() const { return store_.get(); }
  // The folder at `path` ("Inbox@Projects") below the store's visible root, made if missing.
  MapiPtr<IMAPIFolder> Folder(const std::string& path);
  // Makes and saves a message with the properties in `folder`.
  void AddMessage(LPMAPIFOLDER folder, std::vector<Prop> props);

  // Every row of the folder's contents with columns `tags`, in table order.  Each row's values
  // are copied into `rows` (texts as strings); a missing value is PT_ERROR.
  struct Cell {
    ULONG tag = 0;
    int64_t integer = 0;
    double real = 0;
    std::string text;
    std::vector<std::string> texts;
    FILETIME time = {};
    std::vector<uint8_t> binary;
  };
  std::vector<std::vector<Cell>> Rows(LPMAPIFOLDER folder, const std::vector<ULONG>& tags);
  // The text of a message's property `tag` read through a stream (at most 65,534 bytes), found by
  // the row's entry identifier; empty when it has none.
  std::string StreamText(LPMAPIFOLDER folder, const std::vector<uint8_t>& entryId, ULONG tag);

 private:
  struct Existing {};
  explicit DriverTestStore(Existing) {}
  void LogOn(const std::string& profile);

  MapiPtr<IMAPISession> session_;
  MapiPtr<IMsgStore> store_;
};

}  // namespace qv::testing
