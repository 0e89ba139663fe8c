// The driver road against MAPI read directly, over generated folders of messages.
//
//   driver_road_bench [--rows N]          every measurement below for N rows (default: 1,000 and
//                                         1,000,000), each in a process of its own
//   driver_road_bench --rows N --way W [--memo]
//                                         one measurement: W is "driver" or "direct"
//   driver_road_bench --rows N --prepare  only generates the folder of N messages
//
// A folder of N messages is generated once into a store under the bench's data directory
// ($QV_BENCH_DATA, default bench-data/driver in the build tree), with the properties of the 23
// message fields, and reused by later runs.  "direct" reads the folder's contents table through
// MAPI with the columns the driver would set (for the body: the entry identifier, then the
// message's body through a stream); "driver" loads QVMAPI.DLL and runs the engine's road: start,
// logon, open, describe, query, read every record, fetch every memo text, close.  Each measurement
// prints its wall time and its own process's peak resident memory (the generator runs in a process
// of its own); then the ratio of the driver's time to the direct reading's, measured in the same
// run.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include <mapi/mapi.h>
#include <mapi/mapi_holders.h>
#include <mapi/qv_admin.h>

#include "qv/driver_library.h"

namespace {

constexpr char kProfile[] = "Bench";

// The 22 message fields that are not long texts, by property tag, and the body.
constexpr ULONG kFieldTags[] = {PR_HASATTACH,
                                PR_SENT_REPRESENTING_NAME_A,
                                PR_IMPORTANCE,
                                PR_PRIORITY,
                                PR_SENSITIVITY,
                                PR_SUBJECT_A,
                                PR_CONVERSATION_TOPIC_A,
                                PR_DISPLAY_TO_A,
                                PR_DISPLAY_CC_A,
                                PR_MESSAGE_DELIVERY_TIME,
                                PR_MESSAGE_SIZE,
                                PR_CLIENT_SUBMIT_TIME,
                                PR_LAST_MODIFICATION_TIME,
                                PR_SENT_REPRESENTING_ADDRTYPE_A,
                                PR_SENT_REPRESENTING_EMAIL_ADDRESS_A,
                                PR_RECEIVED_BY_ADDRTYPE_A,
                                PR_RECEIVED_BY_EMAIL_ADDRESS_A,
                                PR_MESSAGE_CLASS_A,
                                PR_MESSAGE_TO_ME,
                                PR_MESSAGE_CC_ME,
                                PR_MESSAGE_FLAGS,
                                PR_CREATION_TIME};
// This count is also the index just past the plain fields: Generate puts the body in that slot,
// and ReadDirect finds the entry identifier there when bodies are wanted.
constexpr size_t kFieldCount = sizeof kFieldTags / sizeof kFieldTags[0];
constexpr char kBodyField[] = "Item Text";

// $QV_BENCH_DATA, or bench-data/driver in the build tree the program belongs to.
std::string DataDir() {
  // A variable that is set wins even when it is empty. Otherwise two parent_path calls strip the
  // program's name and then its directory, so build/bench/driver_road_bench gives
  // build/bench-data/driver.
  const char* dir = std::getenv("QV_BENCH_DATA");
  if (dir != nullptr) return dir;
  std::error_code error;
  const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", error);
  return (program.parent_path().parent_path() / "bench-data" / "driver").string();
}

// The count is part of the name, so folders of different sizes share one store: 1000 gives
// "Generated 1000". Prepare and both readers build the name here and must agree on it.
std::string FolderName(long rows) { return "Generated " + std::to_string(rows); }

// SUCCEEDED looks only at the sign of the code, so a warning passes as success. A failure is
// printed to stderr, which keeps it out of the output RunChild collects from stdout.
bool Check(HRESULT hr, const char* what) {
  if (SUCCEEDED(hr)) return true;
  std::fprintf(stderr, "%s failed: 0x%08X\n", what, static_cast<unsigned>(hr));
  return false;
}

// ---- The store ------------------------------------------------------------------------------------

bool OpenStore(MapiPtr<IMAPISession>& session, MapiPtr<IMsgStore>& store) {
  // MAPILogonEx takes a pointer to non-const characters, so the constant name is copied into a
  // string of its own.
  std::string profile = kProfile;
  if (!Check(MAPILogonEx(0, profile.data(), nullptr,
                         MAPI_NEW_SESSION | MAPI_EXTENDED | MAPI_NO_MAIL, session.put()),
             "logon")) {
    return false;
  }
  MapiPtr<IMAPITable> stores;
  if (!Check(session->GetMsgStoresTable(0, stores.put()), "stores table")) return false;
  // One column is asked for, so lpProps[0] of a row is its entry identifier.
  SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
  LPSRowSet rows = nullptr;
  if (!Check(HrQueryAllRows(stores.get(), reinterpret_cast<LPSPropTagArray>(&columns), nullptr,
                            nullptr, 0, &rows),
             "stores")) {
    return false;
  }
  // The identifier's bytes belong to the row set, so the rows are freed only after OpenMsgStore
  // has used them. The result is kept in hr so that they are freed on failure too. Prepare writes
  // a profile with a single store, which is why the first row is taken.
  const SBinary& id = rows->aRow[0].lpProps[0].Value.bin;
  const HRESULT hr = session->OpenMsgStore(0, id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr,
                                           MAPI_BEST_ACCESS, store.put());
  FreeProws(rows);
  return Check(hr, "open store");
}

// Tries a plain create first, because its success is what tells the caller that the folder is new;
// only then does it ask for the existing one. The folder is placed directly under the store's IPM
// subtree.
bool OpenFolder(LPMDB store, const std::string& name, bool create, MapiPtr<IMAPIFolder>& folder,
                bool* created) {
  LPSPropValue root = nullptr;
  if (!Check(HrGetOneProp(store, PR_IPM_SUBTREE_ENTRYID, &root), "root")) return false;
  MapiPtr<IMAPIFolder> top;
  ULONG type = 0;
  // The entry identifier lives in the buffer behind root, so that buffer is released after
  // OpenEntry and before the result is checked, which covers both outcomes.
  const HRESULT hr =
      store->OpenEntry(root->Value.bin.cb, reinterpret_cast<LPENTRYID>(root->Value.bin.lpb),
                       &IID_IMAPIFolder, MAPI_BEST_ACCESS, &type, top.put_as<IUnknown>());
  MAPIFreeBuffer(root);
  if (!Check(hr, "open root")) return false;
  std::string folderName = name;
  const HRESULT made =
      top->CreateFolder(FOLDER_GENERIC, folderName.data(), nullptr, nullptr, 0, folder.put());
  if (SUCCEEDED(made)) {
    *created = true;
    return true;
  }
  *created = false;
  // Without create, a failure other than a name collision is reported at once. With create, every
  // failure of the first call goes on to the second, and that call's result decides.
  if (!create && made != MAPI_E_COLLISION) return Check(made, "folder");
  return Check(top->CreateFolder(FOLDER_GENERIC, folderName.data(), nullptr, nullptr,
                                 OPEN_IF_EXISTS, folder.put()),
               "open folder");
}

// Turns Unix seconds into a FILETIME, which counts 100-nanosecond ticks from 1601; 11644473600 is
// the number of seconds from then to 1970. For example 946684800, the start of 2000, becomes
// 12591158400 seconds, or 125911584000000000 ticks, split into a low and a high half of 32 bits.
FILETIME Time(uint64_t seconds) {
  const uint64_t ticks = (seconds + 11644473600ULL) * 10000000ULL;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Fills a new folder with `rows` messages whose values vary with a seeded sequence.
bool Generate(LPMDB store, LPMAPIFOLDER folder, long rows) {
  // From here on each way out has to call QvEndBulk: with FALSE when a message fails, with TRUE
  // after the last one.
  if (!Check(QvBeginBulk(store), "begin bulk")) return false;
  // The starting value is fixed, so a folder of a given size gets the same sequence of values
  // whenever it is generated.
  uint64_t seed = 1;
  auto next = [&seed] {
    // The unsigned product wraps modulo 2^64 by design. In such a sequence the low bits repeat
    // after short periods, so only the top 31 are handed out, giving values from 0 to 2147483647.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 33;
  };
  char subject[80], from[64], email[80], to[96], body[400];
  for (long i = 0; i < rows; ++i) {
    const uint64_t r = next();
    std::snprintf(subject, sizeof subject, "Quarterly figures %lu for region %lu",
                  static_cast<unsigned long>(r % 100000), static_cast<unsigned long>(r % 17));
    std::snprintf(from, sizeof from, "Sender %lu", static_cast<unsigned long>(r % 500));
    std::snprintf(email, sizeof email, "sender%lu@example.org",
                  static_cast<unsigned long>(r % 500));
    std::snprintf(to, sizeof to, "Recipient %lu; Recipient %lu", static_cast<unsigned long>(r % 91),
                  static_cast<unsigned long>(r % 37));
    // The text stays well below the 400 bytes of the buffer, so the returned length is the body's
    // real length; it goes into the message size below.
    const int bodyLength =
        std::snprintf(body, sizeof body,
                      "Hello,\r\nplease find the figures of week %lu attached. The totals are "
                      "%lu and %lu.\r\nRegards,\r\n%s\r\n",
                      static_cast<unsigned long>(r % 52), static_cast<unsigned long>(r % 99991),
                      static_cast<unsigned long>(r % 7919), from);
    // The remainder spreads the times over 20 years of 365 days, starting with the year 2000.
    const FILETIME when = Time(946684800ULL + (r % (20ULL * 365 * 86400)));
    SPropValue values[kFieldCount + 1] = {};
    // The tags are copied in the order of kFieldTags, and the assignments below address the slots
    // by number. Reordering or inserting a tag means renumbering them, and also the subject's
    // index 5 in ReadDirect.
    for (size_t k = 0; k < kFieldCount; ++k) values[k].ulPropTag = kFieldTags[k];
    values[0].Value.b = (r & 1) != 0;
    values[1].Value.lpszA = from;
    values[2].Value.l = static_cast<LONG>(r % 3);
    // The remainder is shifted to give -1, 0 or 1, while the importance above stays in 0 to 2. The
    // cast to LONG comes before the subtraction, which would otherwise wrap in unsigned
    // arithmetic.
    values[3].Value.l = static_cast<LONG>(r % 3) - 1;
    values[4].Value.l = static_cast<LONG>(r % 4);
    values[5].Value.lpszA = subject;
    values[6].Value.lpszA = subject;
    values[7].Value.lpszA = to;
    values[8].Value.lpszA = from;
    values[9].Value.ft = when;
    values[10].Value.l = 1000 + bodyLength;
    values[11].Value.ft = when;
    values[12].Value.ft = when;
    values[13].Value.lpszA = const_cast<char*>("SMTP");
    values[14].Value.lpszA = email;
    values[15].Value.lpszA = const_cast<char*>("SMTP");
    values[16].Value.lpszA = const_cast<char*>("me@example.org");
    values[17].Value.lpszA = const_cast<char*>("IPM.Note");
    values[18].Value.b = (r & 2) != 0;
    values[19].Value.b = (r & 4) != 0;
    values[20].Value.l = static_cast<LONG>(r % 64);
    values[21].Value.ft = when;
    // The body takes the extra slot after the plain fields, hence the kFieldCount + 1 values
    // passed to SetProps.
    values[kFieldCount].ulPropTag = PR_BODY_A;
    values[kFieldCount].Value.lpszA = body;
    MapiPtr<IMessage> message;
    if (!Check(folder->CreateMessage(nullptr, 0, message.put()), "create message") ||
        !Check(message->SetProps(kFieldCount + 1, values, nullptr), "set props") ||
        !Check(message->SaveChanges(0), "save")) {
      QvEndBulk(store, FALSE);
      return false;
    }
    // Progress goes to stderr, so it shows while a child process is still generating instead of
    // waiting in RunChild's pipe.
    if ((i + 1) % 100000 == 0) std::fprintf(stderr, "  %ld messages\n", i + 1);
  }
  return Check(QvEndBulk(store, TRUE), "end bulk");
}

// Makes the profile, the store and the folder of `rows` messages if they are not there yet.
bool Prepare(long rows) {
  std::filesystem::create_directories(DataDir());
  // Measure sets the same absolute path in the reading processes, so they look for the profile
  // where it is made here.
  setenv("QV_HOME", std::filesystem::absolute(DataDir()).c_str(), 1);
  if (!Check(MAPIInitialize(nullptr), "initialise")) return false;
  QvProfileSpec* existing = nullptr;
  // A profile that can be read stands for a finished set-up. It is therefore saved after the store
  // has been created: if creating the store fails, no profile is left to make the next run skip
  // this step.
  if (FAILED(QvGetProfile(kProfile, &existing))) {
    const std::string path = (std::filesystem::absolute(DataDir()) / "bench.db").string();
    if (!Check(QvCreateStore(path.c_str(), "Bench Store", QV_STORE_REPLACE), "create store"))
      return false;
    // The structures hold pointers to path and to each other, so all of them must stay alive until
    // QvSaveProfile returns.
    QvProfileStore store = {"Bench Store", path.c_str(), TRUE};
    QvProfileSpec spec = {};
    spec.name = kProfile;
    spec.stores = &store;
    spec.storeCount = 1;
    if (!Check(QvSaveProfile(&spec, QV_PROFILE_REPLACE), "save profile")) return false;
  } else {
    MAPIFreeBuffer(existing);
  }
  MapiPtr<IMAPISession> session;
  MapiPtr<IMsgStore> store;
  MapiPtr<IMAPIFolder> folder;
  bool created = false;
  if (!OpenStore(session, store) ||
      !OpenFolder(store.get(), FolderName(rows), true, folder, &created))
    return false;
  bool ok = true;
  // A folder that was already there is left as it is, so preparing the same count again adds no
  // messages.
  if (created) {
    std::fprintf(stderr, "generating %ld messages\n", rows);
    ok = Generate(store.get(), folder.get(), rows);
  }
  // The folder goes before its store, and both go before the session they came from is logged off.
  folder.reset();
  store.reset();
  session->Logoff(0, 0, 0);
  MAPIUninitialize();
  return ok;
}

// ---- The two ways of reading ----------------------------------------------------------------------

// Reads the folder directly: the driver's columns, 50 rows at a time, each body through a stream.
bool ReadDirect(long rows, bool memo, uint64_t* checksum) {
  if (!Check(MAPIInitialize(nullptr), "initialise")) return false;
  MapiPtr<IMAPISession> session;
  MapiPtr<IMsgStore> store;
  MapiPtr<IMAPIFolder> folder;
  bool created = false;
  if (!OpenStore(session, store) ||
      !OpenFolder(store.get(), FolderName(rows), false, folder, &created))
    return false;
  MapiPtr<IMAPITable> table;
  if (!Check(folder->GetContentsTable(0, table.put()), "contents")) return false;
  // The vector is laid out as an SPropTagArray: the count comes first, then the tags. It holds 22
  // without bodies and 23 with them, and must match what is appended below.
  std::vector<ULONG> columns = {static_cast<ULONG>(kFieldCount + (memo ? 1 : 0))};
  columns.insert(columns.end(), std::begin(kFieldTags), std::end(kFieldTags));
  // Appended last, so the entry identifier is at index kFieldCount of each row; it is what opens
  // the message for its body.
  if (memo) columns.push_back(PR_ENTRYID);
  if (!Check(table->SetColumns(reinterpret_cast<LPSPropTagArray>(columns.data()), 0), "columns"))
    return false;
  ULONG count = 0;
  table->GetRowCount(0, &count);
  std::vector<char> text(65535);
  for (;;) {
    LPSRowSet batch = nullptr;
    // QueryRows moves the table's position on, so repeated calls walk the whole folder. An empty
    // batch marks the end and still has to be freed.
    if (!Check(table->QueryRows(50, 0, &batch), "rows")) return false;
    if (batch->cRows == 0) {
      FreeProws(batch);
      break;
    }
    for (ULONG i = 0; i < batch->cRows; ++i) {
      // Index 5 is the subject in kFieldTags. Both ways add up subject lengths and, with memo,
      // body lengths, so their printed checksums can be compared; the subject "Quarterly figures
      // 1234 for region 10" adds 36.
      const SRow& row = batch->aRow[i];
      *checksum +=
          row.lpProps[5].Value.lpszA != nullptr ? std::strlen(row.lpProps[5].Value.lpszA) : 0;
      if (!memo) continue;
      const SBinary& id = row.lpProps[kFieldCount].Value.bin;
      MapiPtr<IMessage> message;
      ULONG type = 0;
      // A message or body that cannot be opened is passed over and adds nothing to the checksum;
      // the reading goes on.
      if (FAILED(folder->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), &IID_IMessage,
                                   MAPI_BEST_ACCESS, &type, message.put_as<IUnknown>()))) {
        continue;
      }
      MapiPtr<IStream> stream;
      if (FAILED(message->OpenProperty(PR_BODY_A, &IID_IStream, 0, 0, stream.put_as<IUnknown>())))
        continue;
      // STATFLAG_NONAME leaves the stream's name out, so there is no string to free afterwards.
      // Only the size is needed, to bound the read to 65534 bytes, one less than the buffer holds.
      STATSTG stat = {};
      stream->Stat(&stat, STATFLAG_NONAME);
      ULONG read = 0;
      stream->Read(text.data(), static_cast<ULONG>(std::min<uint64_t>(stat.cbSize.QuadPart, 65534)),
                   &read);
      *checksum += read;
    }
    FreeProws(batch);
  }
  table.reset();
  folder.reset();
  store.reset();
  session->Logoff(0, 0, 0);
  return true;
}

// The engine's road through the driver.
bool ReadThroughDriver(long rows, bool memo, uint64_t* checksum) {
  std::string loadError;
  // The exports used below are a reference obtained from this object, so it has to outlive every
  // call through x.
  const std::unique_ptr<qv::DriverLibrary> library =
      qv::DriverLibrary::Load("QVMAPI.DLL", &loadError);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", loadError.c_str());
    return false;
  }
  const qv::DriverExports& x = library->exports();
  DriverOptions options = {};
  LogonInfo info = {};
  info.options = &options;
  std::snprintf(info.profileName, sizeof info.profileName, "%s", kProfile);
  // The path is the store's display name from Prepare, an @ and the folder, such as "Bench
  // Store@Generated 1000".
  std::snprintf(info.tablePath, sizeof info.tablePath, "Bench Store@%s", FolderName(rows).c_str());
  // Starts as an empty string because not every call below is given the buffer; when one without
  // it fails, the message still prints a valid text.
  char error[engineErrorTextCapacity] = {};
  DriverSession* session = nullptr;
  TableHandle* handle = nullptr;
  DataFileInfo* description = nullptr;
  IndexInfo* indexes = nullptr;
  uint16_t recognised = 0;
  // The order matters, since each step uses what earlier ones filled in: logon gives the session,
  // open the handle, and the handle gives the two descriptions. The chain stops at the first
  // failure, and an open that succeeds without recognising the table counts as one.
  if (x.SQLInitPhysicalDatabase(nullptr) != resultOk ||
      x.SQLLogOnSQLServerVer16(&info, &session, nullptr, 1, error) != resultOk ||
      x.SQLOpenDataFileIfRecognizedVer19(session, &info, info.tablePath, nullptr, nullptr,
                                         &recognised, &handle, error) != resultOk ||
      recognised == 0 ||
      x.SQLFetchDataFileInfo(handle, nullptr, &description, nullptr) != resultOk ||
      x.SQLFetchDataFileIndexInfo(handle, nullptr, &indexes, nullptr) != resultOk) {
    std::fprintf(stderr, "driver road failed: %s\n", error);
    return false;
  }
  // The 22 message fields that are not long texts, and the body when asked for, in the flat record.
  size_t flatSize = 0;
  // Stays -1 when the description has no subject field, and the subject is then left out of the
  // checksum.
  int subjectOffset = -1;
  size_t selected = 0;
  std::vector<size_t> memoOffsets;
  for (uint16_t i = 0; i < description->fieldCount; ++i) {
    // A reference, because the selection is written back into the driver's own description, which
    // the query later receives through infos. This has to be finished before the query is built.
    FieldInfo& field = description->fields[i];
    const ULONG tag = PROP_TAG(field.mapiType, field.mapiId);
    bool wanted = false;
    for (ULONG t : kFieldTags) wanted = wanted || t == tag;
    // The body is picked by its field name, as its tag is not among kFieldTags.
    if (memo && std::strcmp(field.name, kBodyField) == 0) wanted = true;
    field.inFlat = wanted;
    // Wanted fields are packed without gaps; an unwanted one gets the current offset but takes no
    // space. With lengths 2, 60 and 4 and the middle field unwanted, the offsets are 0, 2 and 2
    // and the record is 6 bytes long.
    field.flatOffset = static_cast<uint16_t>(flatSize);
    if (!wanted) continue;
    if (tag == PR_SUBJECT_A) subjectOffset = static_cast<int>(flatSize);
    if (field.fieldType == 13) memoOffsets.push_back(flatSize);
    flatSize += field.length;
    ++selected;
  }
  // Sized only now that the selection is complete: one buffer for a whole record, and one null
  // indicator for each selected field.
  std::vector<uint8_t> flat(flatSize);
  std::vector<uint16_t> nulls(selected);
  uint8_t buffer36[36], buffer34[34];
  TableHandle* handles[] = {handle};
  DataFileInfo* infos[] = {description};
  IndexInfo* indexList[] = {indexes};
  if (x.SQLBuildAndExecSQLQueryVer110(nullptr, &info, handles, infos, nullptr, indexList, 1,
                                      nullptr, 0, nullptr, nullptr, nullptr, 0, buffer36, buffer34,
                                      error) != resultOk) {
    std::fprintf(stderr, "query failed: %s\n", error);
    return false;
  }
  for (;;) {
    uint16_t got = 0;
    uint32_t more = 0;
    // Each read fills the same buffers, so whatever is needed from a record is taken before the
    // next call.
    if (x.SQLReadNextRecurringRecord(nullptr, handle, flat.data(), nulls.data(), nullptr, nullptr,
                                     &got, &more, error) != resultOk ||
        got == 0) {
      break;
    }
    if (subjectOffset >= 0)
      *checksum += std::strlen(reinterpret_cast<const char*>(flat.data() + subjectOffset));
    for (size_t offset : memoOffsets) {
      // The text is fetched separately through the field's place in the record. It starts as null
      // so that a fetch that yields nothing adds nothing, and it is released for each record so
      // that texts do not pile up in the measured peak.
      char* text = nullptr;
      x.SQLFetchPersistentMemoField(handle, flat.data() + offset, &text, nullptr);
      if (text != nullptr) *checksum += std::strlen(text);
      x.SQLFreePersistentMemoField(nullptr, &text, nullptr);
    }
  }
  // Closing runs from the inside out: the reading, the two descriptions, the file, the session,
  // and last the database layer that was started first.
  x.SQLTermDataFileForReading(handle, nullptr);
  x.SQLFreeDataFileInfo(&description, nullptr);
  x.SQLFreeDataFileIndexInfo(&indexes, nullptr);
  x.SQLCloseDataFile(nullptr, &handle, nullptr);
  x.SQLLogOffSQLServer(session, nullptr);
  x.SQLTermPhysicalDatabase(nullptr);
  return true;
}

// ---- Measurements ---------------------------------------------------------------------------------

// The process's own peak resident memory in MiB.  The high-water mark of its address space, not
// getrusage's, which a process inherits from its parent across fork and exec.
double PeakMiB() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    // The blank in the pattern matches whatever white space follows the colon. Without a matching
    // line kib stays -1; 20480 kB would give 20.0.
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib / 1024.0;
}

int Measure(long rows, const std::string& way, bool memo) {
  setenv("QV_HOME", std::filesystem::absolute(DataDir()).c_str(), 1);
  uint64_t checksum = 0;
  // The clock covers the whole road, including loading or initialising, logging on and closing,
  // not just the rows.
  const auto start = std::chrono::steady_clock::now();
  // Any way other than "driver" is measured as the direct reading.
  const bool ok = way == "driver" ? ReadThroughDriver(rows, memo, &checksum)
                                  : ReadDirect(rows, memo, &checksum);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // RunChild searches this line for "time=" and reads the number after it, so the label must stay
  // in step with it. The line is printed after a failed reading too; the exit status tells the two
  // apart.
  std::printf("%-8s rows=%-8ld memo=%-3s time=%8.3f s  peak=%6.1f MiB  checksum=%llu\n",
              way.c_str(), rows, memo ? "yes" : "no", seconds, PeakMiB(),
              static_cast<unsigned long long>(checksum));
  return ok ? 0 : 1;
}

// Runs this program again with `arguments`, echoing its output; answers its exit status and the
// wall time it printed (0 when none).
int RunChild(const char* self, const std::vector<std::string>& arguments, double* seconds) {
  // Brings the results so far into view before a run that may take long; the child's output is
  // echoed only once it has ended.
  std::fflush(stdout);
  int out[2];
  if (pipe(out) != 0) return 1;
  const pid_t child = fork();
  if (child == 0) {
    // The child's stdout becomes the pipe. Both original descriptors are then closed, as the copy
    // is enough.
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv{const_cast<char*>(self)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    // execv needs a null pointer to end the list. The other entries point into the caller's
    // strings, which remain valid until the program is replaced.
    argv.push_back(nullptr);
    execv(self, argv.data());
    // Reached only when execv fails. _exit leaves without flushing the output buffers copied from
    // the parent, and 127 counts as a failure there.
    _exit(127);
  }
  // The parent must give up its copy of the write end, or the read loop would never see the end of
  // the output.
  close(out[1]);
  // The output is drained before waitpid: a child that filled the pipe while its parent was
  // waiting would block, and neither would go on.
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  std::fputs(text.c_str(), stdout);
  *seconds = 0;
  // Skips the five characters of the label; atof ignores the padding, so "time=   1.250 s" gives
  // 1.25.
  if (const size_t at = text.find("time="); at != std::string::npos)
    *seconds = std::atof(text.c_str() + at + 5);
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal has no exit status and is counted as 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Zero means that no count was given, which selects the two default sizes further down.
  long rows = 0;
  std::string way;
  bool memo = false;
  bool prepare = false;
  for (int i = 1; i < argc; ++i) {
    // The check on i + 1 keeps an option at the very end from reading past the arguments; the
    // increment steps over its value.
    if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) rows = std::atol(argv[++i]);
    if (std::strcmp(argv[i], "--way") == 0 && i + 1 < argc) way = argv[++i];
    if (std::strcmp(argv[i], "--memo") == 0) memo = true;
    if (std::strcmp(argv[i], "--prepare") == 0) prepare = true;
  }
  // Preparing wins over a way given along with it. The runs started below use these two branches,
  // and only a call with neither goes on to start them.
  if (prepare) return Prepare(rows) ? 0 : 1;
  if (!way.empty()) return Measure(rows, way, memo);

  int failures = 0;
  const std::vector<long> counts =
      rows > 0 ? std::vector<long>{rows} : std::vector<long>{1000, 1000000};
  for (long count : counts) {
    const std::string n = std::to_string(count);
    double unused = 0;
    // The generator runs in a process of its own, so that its memory stays out of the readers'.
    if (RunChild(argv[0], {"--rows", n, "--prepare"}, &unused) != 0) return 1;
    for (bool withMemo : {false, true}) {
      std::vector<std::string> direct = {"--rows", n, "--way", "direct"};
      std::vector<std::string> driver = {"--rows", n, "--way", "driver"};
      if (withMemo) {
        direct.push_back("--memo");
        driver.push_back("--memo");
      }
      double directSeconds = 0, driverSeconds = 0;
      // A failed measurement is counted and the rest still run, whereas a failed preparation ends
      // the program, since there would be nothing to read.
      failures += RunChild(argv[0], direct, &directSeconds);
      failures += RunChild(argv[0], driver, &driverSeconds);
      // Without a time from the direct reading there is nothing to divide by, so the line is left
      // out. 1.5 s against 1.0 s prints as 1.50x, meaning the driver took longer.
      if (directSeconds > 0) {
        std::printf("ratio    rows=%-8ld memo=%-3s driver/direct=%.2fx\n", count,
                    withMemo ? "yes" : "no", driverSeconds / directSeconds);
      }
    }
  }
  return failures == 0 ? 0 : 1;
}
