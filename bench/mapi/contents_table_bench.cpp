// Contents tables of the MAPI stand-in against the sqlite3 command on the same store file.
//
//   contents_table_bench [--rows N]        every measurement below, each in a process of its own
//   contents_table_bench --measure M --rows N
//                                          one measurement (M below), printing seconds and peak RSS
//
// A folder of N messages (default 1,000,000) is generated once through the admin API's bulk mode
// into $QV_BENCH_DATA (default ./bench-data/mapi) and reused (--measure generate makes it); a
// 1,000-message folder too.  The measurements:
//   read       all rows, 6 columns, in batches of 50 through IMAPITable
//   cli-read   the same columns of the same rows with the sqlite3 command (output discarded)
//   hot        an equality restriction on a copied column (sender name, 1% of the rows),
//              GetRowCount, and reading those rows
//   cli-hot    the same selection with the sqlite3 command
//   stored     an equality restriction on a property of the property table (1%), the same way
//   cli-stored the same selection with the sqlite3 command
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <mapi/mapi.h>
#include <mapi/mapi_holders.h>
#include <mapi/qv_admin.h>

namespace {

namespace fs = std::filesystem;

constexpr ULONG kBucket = PROP_TAG(PT_LONG, 0x6720);  // i % 100, kept in the property table
constexpr ULONG kColumns[] = {PR_SUBJECT_A,
                              PR_SENT_REPRESENTING_NAME_A,
                              PR_MESSAGE_DELIVERY_TIME,
                              PR_MESSAGE_SIZE,
                              PR_MESSAGE_FLAGS,
                              PR_IMPORTANCE};
constexpr char kCliColumns[] =
    "m.subject, m.sender_name, m.delivery_time, m.size, m.flags, m.importance";

fs::path DataDir() {
  const char* d = std::getenv("QV_BENCH_DATA");
  return fs::absolute(d && *d ? fs::path(d) : fs::path("bench-data") / "mapi");
}

std::string StorePath(long rows) {
  return (DataDir() / ("folder-" + std::to_string(rows) + ".qvstore")).string();
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long PeakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

bool Check(HRESULT hr, const char* what) {
  if (SUCCEEDED(hr)) return true;
  std::fprintf(stderr, "%s failed: 0x%08X\n", what, static_cast<unsigned>(hr));
  return false;
}

// Logs on to a profile over the store and opens its interpersonal folder.
struct Opened {
  MapiPtr<IMAPISession> session;
  MapiPtr<IMsgStore> store;
  MapiPtr<IMAPIFolder> folder;
  ~Opened() {
    folder.reset();
    store.reset();
    if (session) session->Logoff(0, 0, 0);
  }
};

bool Open(const std::string& path, Opened* o) {
  std::string profile = "Bench " + fs::path(path).stem().string();
  QvProfileStore store{"Bench", path.c_str(), TRUE};
  QvProfileSpec spec{};
  spec.name = profile.c_str();
  spec.stores = &store;
  spec.storeCount = 1;
  if (!Check(QvSaveProfile(&spec, QV_PROFILE_REPLACE), "QvSaveProfile")) return false;
  if (!Check(MAPIInitialize(nullptr), "MAPIInitialize")) return false;
  if (!Check(MAPILogonEx(0, const_cast<LPSTR>(profile.c_str()), nullptr,
                         MAPI_EXTENDED | MAPI_NEW_SESSION, o->session.put()),
             "MAPILogonEx")) {
    return false;
  }
  MapiPtr<IMAPITable> t;
  if (!Check(o->session->GetMsgStoresTable(0, t.put()), "GetMsgStoresTable")) return false;
  SizedSPropTagArray(1, cols) = {1, {PR_ENTRYID}};
  LPSRowSet rows = nullptr;
  HRESULT hr =
      HrQueryAllRows(t.get(), reinterpret_cast<LPSPropTagArray>(&cols), nullptr, nullptr, 0, &rows);
  t.reset();
  if (!Check(hr, "HrQueryAllRows") || rows->cRows != 1) return false;
  const SBinary& e = rows->aRow[0].lpProps[0].Value.bin;
  hr = o->session->OpenMsgStore(0, e.cb, reinterpret_cast<LPENTRYID>(e.lpb), nullptr, MDB_WRITE,
                                o->store.put());
  FreeProws(rows);
  if (!Check(hr, "OpenMsgStore")) return false;
  LPSPropValue ipm = nullptr;
  if (!Check(HrGetOneProp(o->store.get(), PR_IPM_SUBTREE_ENTRYID, &ipm), "PR_IPM_SUBTREE_ENTRYID"))
    return false;
  ULONG type = 0;
  hr = o->store->OpenEntry(ipm->Value.bin.cb, reinterpret_cast<LPENTRYID>(ipm->Value.bin.lpb),
                           nullptr, MAPI_MODIFY, &type, o->folder.put_as<IUnknown>());
  MAPIFreeBuffer(ipm);
  return Check(hr, "OpenEntry");
}

bool Generate(long n) {
  std::string path = StorePath(n);
  if (fs::exists(path)) return true;
  fs::create_directories(DataDir());
  std::string temp = path + ".generating";
  fs::remove(temp);
  if (!Check(QvCreateStore(temp.c_str(), "Bench", QV_STORE_REPLACE), "QvCreateStore")) return false;
  auto start = std::chrono::steady_clock::now();
  {
    Opened o;
    if (!Open(temp, &o)) return false;
    if (!Check(QvBeginBulk(o.store.get()), "QvBeginBulk")) return false;
    char subject[64], sender[32];
    for (long i = 0; i < n; ++i) {
      MapiPtr<IMessage> m;
      if (!Check(o.folder->CreateMessage(nullptr, 0, m.put()), "CreateMessage")) return false;
      std::snprintf(subject, sizeof subject, "Message number %ld about things", i);
      std::snprintf(sender, sizeof sender, "Sender %ld", i % 100);
      SPropValue v[6]{};
      v[0].ulPropTag = PR_SUBJECT_A;
      v[0].Value.lpszA = subject;
      v[1].ulPropTag = PR_SENT_REPRESENTING_NAME_A;
      v[1].Value.lpszA = sender;
      uint64_t ft = 133000000000000000ull + static_cast<uint64_t>(i) * 10000000ull;
      v[2].ulPropTag = PR_MESSAGE_DELIVERY_TIME;
      v[2].Value.ft = {static_cast<DWORD>(ft), static_cast<DWORD>(ft >> 32)};
      v[3].ulPropTag = PR_MESSAGE_CLASS_A;
      v[3].Value.lpszA = const_cast<LPSTR>("IPM.Note");
      v[4].ulPropTag = PR_IMPORTANCE;
      v[4].Value.l = static_cast<LONG>(i % 3);
      v[5].ulPropTag = kBucket;
      v[5].Value.l = static_cast<LONG>(i % 100);
      HRESULT hr = m->SetProps(6, v, nullptr);
      if (SUCCEEDED(hr)) hr = m->SaveChanges(0);
      m.reset();
      if (!Check(hr, "SaveChanges")) return false;
    }
    if (!Check(QvEndBulk(o.store.get(), TRUE), "QvEndBulk")) return false;
  }
  std::printf("generated %ld messages through bulk mode in %.2f s\n", n, Seconds(start));
  fs::rename(temp, path);
  return true;
}

// Reads the table to its end in batches of 50, answering the rows read.
long ReadAll(LPMAPITABLE t) {
  long total = 0;
  while (true) {
    LPSRowSet rows = nullptr;
    if (!Check(t->QueryRows(50, 0, &rows), "QueryRows")) return -1;
    ULONG n = rows->cRows;
    total += n;
    FreeProws(rows);
    if (n == 0) return total;
  }
}

int Measure(const std::string& what, long n) {
  std::string path = StorePath(n);
  auto start = std::chrono::steady_clock::now();
  long rows = 0;
  if (what.rfind("cli-", 0) == 0) {
    std::string sql = std::string("SELECT ") + kCliColumns +
                      " FROM messages m WHERE m.folder = 2 AND m.associated = 0";
    if (what == "cli-hot") sql += " AND m.sender_name = 'Sender 42'";
    if (what == "cli-stored") {
      sql +=
          " AND EXISTS (SELECT 1 FROM message_props p WHERE p.message = m.id AND p.prop = 26400 "
          "AND p.type = 3 AND p.value = 42)";
    }
    sql += " ORDER BY m.id";
    pid_t pid = fork();
    if (pid == 0) {
      std::freopen("/dev/null", "w", stdout);
      execlp("sqlite3", "sqlite3", "-readonly", path.c_str(), sql.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    std::printf("%-10s %8s rows %7.3f s  peak %6ld KiB\n", what.c_str(), "-", Seconds(start),
                u.ru_maxrss);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
  }
  Opened o;
  if (!Open(path, &o)) return 1;
  MapiPtr<IMAPITable> t;
  if (!Check(o.folder->GetContentsTable(0, t.put()), "GetContentsTable")) return 1;
  std::vector<BYTE> buf(CbNewSPropTagArray(6));
  auto* cols = reinterpret_cast<SPropTagArray*>(buf.data());
  cols->cValues = 6;
  std::memcpy(cols->aulPropTag, kColumns, sizeof(kColumns));
  if (!Check(t->SetColumns(cols, 0), "SetColumns")) return 1;
  start = std::chrono::steady_clock::now();
  ULONG count = 0;
  if (what != "read") {
    SPropValue value{};
    SRestriction r{};
    r.rt = RES_PROPERTY;
    if (what == "hot") {
      value.ulPropTag = PR_SENT_REPRESENTING_NAME_A;
      value.Value.lpszA = const_cast<LPSTR>("Sender 42");
    } else {
      value.ulPropTag = kBucket;
      value.Value.l = 42;
    }
    r.res.resProperty = {RELOP_EQ, value.ulPropTag, &value};
    if (!Check(t->Restrict(&r, 0), "Restrict")) return 1;
    if (!Check(t->GetRowCount(0, &count), "GetRowCount")) return 1;
  }
  rows = ReadAll(t.get());
  t.reset();
  std::printf("%-10s %8ld rows %7.3f s  peak %6ld KiB\n", what.c_str(), rows, Seconds(start),
              PeakKiB());
  return rows >= 0 && (what == "read" || static_cast<long>(count) == rows) ? 0 : 1;
}

int RunChild(const char* self, const std::string& what, long n) {
  pid_t pid = fork();
  if (pid == 0) {
    std::string rows = std::to_string(n);
    execl(self, self, "--measure", what.c_str(), "--rows", rows.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  long rows = 1000000;
  std::string measure;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rows") == 0) rows = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--measure") == 0) measure = argv[i + 1];
  }
  // The profiles of the bench stay in the bench's own home.
  if (!std::getenv("QV_HOME")) setenv("QV_HOME", (DataDir() / "home").c_str(), 1);
  if (measure == "generate") return Generate(rows) ? 0 : 1;
  if (!measure.empty()) return Measure(measure, rows);
  int failures = 0;
  for (long n : {1000L, rows}) {
    // Generating in a process of its own keeps its memory out of the peaks measured after it
    // (a child inherits its parent's peak across exec).
    if (RunChild(argv[0], "generate", n) != 0) return 1;
    std::printf("-- folder of %ld messages\n", n);
    for (const char* m : {"read", "cli-read", "hot", "cli-hot", "stored", "cli-stored"}) {
      failures += RunChild(argv[0], m, n) != 0;
    }
  }
  return failures ? 1 : 0;
}
