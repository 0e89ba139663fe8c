/*
 * Builds MAPI stores, folders and messages for the driver's tests and reads them back as plain
 * values to compare with. Logging on comes first, because the folder work needs the store that
 * LogOn opens. Messages are then made from Prop objects, which keep the texts their MAPI values
 * point into, and Rows and StreamText copy the stored contents out of MAPI memory. The date
 * helpers turn a stored UTC time into the local day number or text. Most failures are reported as
 * test failures, and the code then goes on or returns early.
 */
#include "driver_test_store.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include <gtest/gtest.h>
#include <mapi/qv_admin.h>

#include "temp_home.h"

namespace qv::testing {

// ---- Properties ---------------------------------------------------------------------------------

Prop Prop::Tagged(ULONG tag) {
  Prop p;
  p.value_.ulPropTag = tag;
  return p;
}
Prop Prop::Long(ULONG tag, LONG v) {
  Prop p = Tagged(tag);
  p.value_.Value.l = v;
  return p;
}
Prop Prop::Short(ULONG tag, SHORT v) {
  Prop p = Tagged(tag);
  p.value_.Value.i = v;
  return p;
}
Prop Prop::Bool(ULONG tag, bool v) {
  Prop p = Tagged(tag);
  p.value_.Value.b = v ? 1 : 0;
  return p;
}
// The text is only stored here. The pointer to it is set in Value(), because moving a Prop can
// move the characters of a short string to another address.
Prop Prop::Text(ULONG tag, std::string v) {
  Prop p = Tagged(tag);
  p.text_ = std::move(v);
  return p;
}
Prop Prop::Double(ULONG tag, double v) {
  Prop p = Tagged(tag);
  p.value_.Value.dbl = v;
  return p;
}
Prop Prop::Float(ULONG tag, float v) {
  Prop p = Tagged(tag);
  p.value_.Value.flt = v;
  return p;
}
// MAPI currency is an integer scaled by 10,000, so 12.5 is passed as 125000.
Prop Prop::Currency(ULONG tag, int64_t tenThousandths) {
  Prop p = Tagged(tag);
  p.value_.Value.cur.int64 = tenThousandths;
  return p;
}
Prop Prop::Int64(ULONG tag, int64_t v) {
  Prop p = Tagged(tag);
  p.value_.Value.li.QuadPart = v;
  return p;
}
Prop Prop::Time(ULONG tag, int year, int month, int day, int hour, int minute, int second) {
  std::tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC, where mktime would apply the machine's time zone.
  const int64_t unix = timegm(&tm);
  // A FILETIME counts 100-nanosecond steps from 1601, and 11644473600 is the number of seconds
  // from there to 1970. Midnight of 1970-01-01 thus becomes 116444736000000000.
  const uint64_t ticks = static_cast<uint64_t>(unix + 11644473600LL) * 10000000ULL;
  Prop p = Tagged(tag);
  p.value_.Value.ft.dwLowDateTime = static_cast<DWORD>(ticks);
  p.value_.Value.ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return p;
}
Prop Prop::Texts(ULONG tag, std::vector<std::string> v) {
  Prop p = Tagged(tag);
  p.texts_ = std::move(v);
  return p;
}

// Sets the pointers anew on each call, so they match where the texts lie now. The returned struct
// is a copy, but its pointers still lead into this object.
SPropValue Prop::Value() {
  if (PROP_TYPE(value_.ulPropTag) == PT_STRING8) value_.Value.lpszA = text_.data();
  if (PROP_TYPE(value_.ulPropTag) == PT_MV_STRING8) {
    // Without this, a second call would list each text twice.
    pointers_.clear();
    for (std::string& text : texts_) pointers_.push_back(text.data());
    value_.Value.MVszA.cValues = static_cast<ULONG>(pointers_.size());
    // Taken only after the loop, since push_back may move the array while it grows.
    value_.Value.MVszA.lppszA = pointers_.data();
  }
  return value_;
}

// ---- Dates as the engine sees them ----------------------------------------------------------------

namespace {

std::tm LocalTime(const FILETIME& utc) {
  const uint64_t ticks = (uint64_t{utc.dwHighDateTime} << 32) | utc.dwLowDateTime;
  // The division drops fractions of a second. The cast to a signed type comes before the
  // subtraction, so times before 1970 turn negative instead of wrapping.
  const time_t unix = static_cast<time_t>(ticks / 10000000ULL) - 11644473600LL;
  std::tm local = {};
  localtime_r(&unix, &local);
  return local;
}

// Days from 1970-01-01 of a Gregorian date, by the standard library's calendar.
int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
  // 1970-01-01 gives 0 and 2000-01-01 gives 10957, which LocalDayNumber turns into 2451544.
  return std::chrono::sys_days{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}}
      .time_since_epoch()
      .count();
}

}  // namespace

// The day is that of the local date, so the result depends on the process's time zone: 23:30 UTC
// already counts as the next day one hour east of UTC.
int32_t LocalDayNumber(const FILETIME& utc) {
  const std::tm local = LocalTime(utc);
  // 1970-01-01 is day 2440587 in this count.
  return static_cast<int32_t>(DaysFromCivil(local.tm_year + 1900,
                                            static_cast<unsigned>(local.tm_mon + 1),
                                            static_cast<unsigned>(local.tm_mday)) +
                              2440587);
}

std::string LocalDateText(const FILETIME& utc) {
  const std::tm local = LocalTime(utc);
  char text[64];
  // Two blanks separate date and time, as in "2000/01/02  03:04:05".
  std::snprintf(text, sizeof text, "%4d/%02d/%02d  %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

// ---- Stores -------------------------------------------------------------------------------------

DriverTestStore::DriverTestStore(const std::string& profile, const std::string& storeName) {
  const std::string path = (TestHome() / (storeName + ".db")).string();
  EXPECT_EQ(QvCreateStore(path.c_str(), storeName.c_str(), QV_STORE_REPLACE), S_OK) << path;
  // TRUE marks the store as the profile's default, which LogOn looks for among the session's
  // stores. The structures only borrow the strings, which outlive the calls.
  QvProfileStore store = {storeName.c_str(), path.c_str(), TRUE};
  QvProfileSpec spec = {};
  spec.name = profile.c_str();
  spec.stores = &store;
  spec.storeCount = 1;
  // The profile has to be saved before LogOn, which finds it by name.
  EXPECT_EQ(QvSaveProfile(&spec, QV_PROFILE_REPLACE), S_OK) << profile;
  LogOn(profile);
}

DriverTestStore DriverTestStore::OnProfile(const std::string& profile) {
  // The Existing tag selects the constructor that creates neither a store file nor a profile.
  DriverTestStore store{Existing{}};
  store.LogOn(profile);
  return store;
}

DriverTestStore DriverTestStore::Demo() {
  EXPECT_EQ(QvCreateDemoProfile(kDemoProfile), S_OK);
  return OnProfile(kDemoProfile);
}

DriverTestStore::~DriverTestStore() {
  // The store was opened through the session, so it is released before the session logs off. The
  // session is null when the logon failed.
  store_.reset();
  if (session_) session_->Logoff(0, 0, 0);
}

// A failed ASSERT leaves only this function, not the test, so callers can end up with a null
// session or store.
void DriverTestStore::LogOn(const std::string& profile) {
  EXPECT_EQ(MAPIInitialize(nullptr), S_OK);
  std::string name = profile;
  // MAPI_NEW_SESSION gives the test a session of its own instead of joining a shared one. The name
  // is a copy because the call takes a non-const string.
  ASSERT_EQ(MAPILogonEx(0, name.data(), nullptr, MAPI_NEW_SESSION | MAPI_EXTENDED | MAPI_NO_MAIL,
                        session_.put()),
            S_OK)
      << profile;
  MapiPtr<IMAPITable> stores;
  ASSERT_EQ(session_->GetMsgStoresTable(0, stores.put()), S_OK);
  // This order fixes the positions used below: lpProps[0] is the entry identifier and lpProps[1]
  // the default flag.
  SizedSPropTagArray(2, columns) = {2, {PR_ENTRYID, PR_DEFAULT_STORE}};
  LPSRowSet rows = nullptr;
  ASSERT_EQ(HrQueryAllRows(stores.get(), reinterpret_cast<LPSPropTagArray>(&columns), nullptr,
                           nullptr, 0, &rows),
            S_OK);
  ASSERT_GT(rows->cRows, 0u);
  ULONG chosen = 0;
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SPropValue& isDefault = rows->aRow[i].lpProps[1];
    // The type is checked first because a store without the property returns an error value in
    // this column. If no store is marked as default, row 0 stays chosen.
    if (PROP_TYPE(isDefault.ulPropTag) == PT_BOOLEAN && isDefault.Value.b) chosen = i;
  }
  const SBinary& entry = rows->aRow[chosen].lpProps[0].Value.bin;
  // The entry identifier lies inside the rows, so they can be freed only after this call. The
  // result is checked after that, because a failing ASSERT would return without freeing them.
  const HRESULT hr = session_->OpenMsgStore(0, entry.cb, reinterpret_cast<LPENTRYID>(entry.lpb),
                                            nullptr, MAPI_BEST_ACCESS, store_.put());
  FreeProws(rows);
  ASSERT_EQ(hr, S_OK);
}

MapiPtr<IMAPIFolder> DriverTestStore::Folder(const std::string& path) {
  MapiPtr<IMAPIFolder> folder;
  LPSPropValue root = nullptr;
  EXPECT_EQ(HrGetOneProp(store_.get(), PR_IPM_SUBTREE_ENTRYID, &root), S_OK);
  if (root == nullptr) return folder;
  ULONG type = 0;
  EXPECT_EQ(store_->OpenEntry(root->Value.bin.cb, reinterpret_cast<LPENTRYID>(root->Value.bin.lpb),
                              &IID_IMAPIFolder, MAPI_BEST_ACCESS, &type, folder.put_as<IUnknown>()),
            S_OK);
  MAPIFreeBuffer(root);
  size_t start = 0;
  // For "Inbox@Projects" the first pass takes characters 0 to 4 and moves start to 6. The second
  // finds no further '@', so min limits the end to 14, and start becomes 15, which ends the loop.
  // An empty path returns the root itself, and a null folder stops the descent.
  while (folder && start < path.size()) {
    const size_t end = std::min(path.find('@', start), path.size());
    std::string name = path.substr(start, end - start);
    MapiPtr<IMAPIFolder> child;
    EXPECT_EQ(folder->CreateFolder(FOLDER_GENERIC, name.data(), nullptr, nullptr, OPEN_IF_EXISTS,
                                   child.put()),
              S_OK)
        << name;
    folder = std::move(child);
    start = end + 1;
  }
  return folder;
}

void DriverTestStore::AddMessage(LPMAPIFOLDER folder, std::vector<Prop> props) {
  MapiPtr<IMessage> message;
  ASSERT_EQ(folder->CreateMessage(nullptr, 0, message.put()), S_OK);
  std::vector<SPropValue> values;
  // Iterates by reference because the values point into the Prop objects; copies made per pass
  // would be gone before SetProps reads them.
  for (Prop& prop : props) values.push_back(prop.Value());
  ASSERT_EQ(message->SetProps(static_cast<ULONG>(values.size()), values.data(), nullptr), S_OK);
  // Until it is saved, a new message is not part of the folder's stored contents.
  ASSERT_EQ(message->SaveChanges(0), S_OK);
}

std::vector<std::vector<DriverTestStore::Cell>> DriverTestStore::Rows(
    LPMAPIFOLDER folder, const std::vector<ULONG>& tags) {
  std::vector<std::vector<Cell>> result;
  MapiPtr<IMAPITable> table;
  EXPECT_EQ(folder->GetContentsTable(0, table.put()), S_OK);
  if (!table) return result;
  // Lays out an SPropTagArray by hand, the count followed by the tags: two tags give {2, first,
  // second}.
  std::vector<ULONG> columns = {static_cast<ULONG>(tags.size())};
  columns.insert(columns.end(), tags.begin(), tags.end());
  LPSRowSet rows = nullptr;
  EXPECT_EQ(HrQueryAllRows(table.get(), reinterpret_cast<LPSPropTagArray>(columns.data()), nullptr,
                           nullptr, 0, &rows),
            S_OK);
  if (rows == nullptr) return result;
  for (ULONG r = 0; r < rows->cRows; ++r) {
    std::vector<Cell>& cells = result.emplace_back();
    for (ULONG c = 0; c < rows->aRow[r].cValues; ++c) {
      const SPropValue& v = rows->aRow[r].lpProps[c];
      Cell cell;
      // This is the tag of the returned value, not the requested one. A missing property arrives
      // with type PT_ERROR, matches no case below and leaves the cell's values at their defaults.
      cell.tag = v.ulPropTag;
      switch (PROP_TYPE(v.ulPropTag)) {
        case PT_I2:
          cell.integer = v.Value.i;
          break;
        case PT_BOOLEAN:
          cell.integer = v.Value.b;
          break;
        case PT_LONG:
          cell.integer = v.Value.l;
          break;
        case PT_R4:
          cell.real = v.Value.flt;
          break;
        case PT_DOUBLE:
          cell.real = v.Value.dbl;
          break;
        case PT_APPTIME:
          cell.real = v.Value.at;
          break;
        case PT_CURRENCY:
          cell.integer = v.Value.cur.int64;
          break;
        case PT_I8:
          cell.integer = v.Value.li.QuadPart;
          break;
        case PT_SYSTIME:
          cell.time = v.Value.ft;
          // The two halves are also joined into one 64-bit number, so times can be compared as
          // integers.
          cell.integer = static_cast<int64_t>((uint64_t{v.Value.ft.dwHighDateTime} << 32) |
                                              v.Value.ft.dwLowDateTime);
          break;
        case PT_STRING8:
          cell.text = v.Value.lpszA;
          break;
        case PT_BINARY:
          cell.binary.assign(v.Value.bin.lpb, v.Value.bin.lpb + v.Value.bin.cb);
          break;
        case PT_MV_STRING8:
          for (ULONG i = 0; i < v.Value.MVszA.cValues; ++i)
            cell.texts.push_back(v.Value.MVszA.lppszA[i]);
          break;
        default:
          break;
      }
      cells.push_back(std::move(cell));
    }
  }
  // Everything needed has been copied into the cells by now; the texts and binaries in the rows
  // are gone after this.
  FreeProws(rows);
  return result;
}

std::string DriverTestStore::StreamText(LPMAPIFOLDER folder, const std::vector<uint8_t>& entryId,
                                        ULONG tag) {
  MapiPtr<IMessage> message;
  ULONG type = 0;
  std::vector<uint8_t> id = entryId;
  // A message that cannot be opened gives an empty text rather than a test failure, as does a
  // missing property below.
  if (FAILED(folder->OpenEntry(static_cast<ULONG>(id.size()),
                               reinterpret_cast<LPENTRYID>(id.data()), &IID_IMessage,
                               MAPI_BEST_ACCESS, &type, message.put_as<IUnknown>()))) {
    return "";
  }
  MapiPtr<IStream> stream;
  if (FAILED(message->OpenProperty(tag, &IID_IStream, 0, 0, stream.put_as<IUnknown>()))) return "";
  std::string text;
  char buffer[4096];
  ULONG read = 0;
  // Reads up to 4096 bytes at a time, so the limit can be overshot: sixteen full reads make 65536
  // bytes, and the resize below cuts off the last two.
  while (text.size() < 65534 && SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0) {
    text.append(buffer, read);
  }
  if (text.size() > 65534) text.resize(65534);
  return text;
}

}  // namespace qv::testing
