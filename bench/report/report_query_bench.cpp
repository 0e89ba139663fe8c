// qvreport on a generated folder of 1,000,000 messages, each road measured side by side with
// sqlite3 on the same store file in the same run, printing the ratio of the two times:
//  1. a selection on an indexed field (Importance = 2, which 1% of the messages have);
//  2. a full run over every row with five fields to CSV and no sort (peak memory under 100 MiB);
//  3. the same sorted on Subject, against sqlite3's ORDER BY;
//  4. the same grouped on From, against sqlite3's GROUP BY;
//  5. a --link of two folders of 30,000 messages each ("Link Left", "Link Right"), each left row
//     matching one right row, against qvreport reading both folders on their own.
// Each road runs RUNS times, its peer and then our side in turn, and prints the median time of
// each side, the median of the paired ratios and the larger peak of each side.
// Usage: report_query_bench [MESSAGES [RUNS]]   (default 1000000, 5).  Needs sqlite3 and
// /usr/bin/time.
// The store is generated once through MAPI in bulk mode into $QV_BENCH_DATA (default
// ./bench-data/report) and reused by later runs.
#include <mapi/mapi.h>
#include <mapi/mapi_holders.h>
#include <mapi/qv_admin.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr char kProfile[] = "ReportBench";
constexpr char kStoreName[] = "Report Bench";

std::string Quote(const std::string& word) {
  std::string q = "'";
  for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Check(HRESULT hr, const char* what) {
  if (SUCCEEDED(hr)) return true;
  std::fprintf(stderr, "report_query_bench: %s failed: 0x%08X\n", what, static_cast<unsigned>(hr));
  return false;
}

// ---- The store
// ------------------------------------------------------------------------------------

// Fills `folder` with `count` messages: five senders' worth of varied values, Importance 2 on
// every hundredth.
bool Fill(LPMDB store, LPMAPIFOLDER folder, long count) {
  if (!Check(QvBeginBulk(store), "begin bulk")) return false;
  char subject[80], from[48], email[64], body[160];
  uint64_t seed = 7;
  for (long i = 0; i < count; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    const unsigned long r = static_cast<unsigned long>(seed >> 33);
    std::snprintf(subject, sizeof subject, "Status %lu of project %lu", r % 10000, r % 41);
    std::snprintf(from, sizeof from, "Colleague %lu", r % 300);
    std::snprintf(email, sizeof email, "colleague%lu@example.net", r % 300);
    std::snprintf(body, sizeof body, "Week %lu: %lu items done, %lu open.\r\n", r % 52, r % 97,
                  r % 13);
    const uint64_t ticks =
        (1262304000ULL + r % (15ULL * 365 * 86400) + 11644473600ULL) * 10000000ULL;
    SPropValue v[7] = {};
    v[0].ulPropTag = PR_SENT_REPRESENTING_NAME_A;
    v[0].Value.lpszA = from;
    v[1].ulPropTag = PR_SUBJECT_A;
    v[1].Value.lpszA = subject;
    v[2].ulPropTag = PR_MESSAGE_DELIVERY_TIME;
    v[2].Value.ft = FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    v[3].ulPropTag = PR_IMPORTANCE;
    v[3].Value.l = i % 100 == 0 ? 2 : static_cast<LONG>(r % 2);
    v[4].ulPropTag = PR_SENT_REPRESENTING_EMAIL_ADDRESS_A;
    v[4].Value.lpszA = email;
    v[5].ulPropTag = PR_MESSAGE_CLASS_A;
    v[5].Value.lpszA = const_cast<char*>("IPM.Note");
    v[6].ulPropTag = PR_BODY_A;
    v[6].Value.lpszA = body;
    MapiPtr<IMessage> message;
    if (!Check(folder->CreateMessage(nullptr, 0, message.put()), "create message") ||
        !Check(message->SetProps(7, v, nullptr), "set properties") ||
        !Check(message->SaveChanges(0), "save")) {
      (void)QvEndBulk(store, FALSE);
      return false;
    }
    if ((i + 1) % 100000 == 0) std::fprintf(stderr, "  %ld messages\n", i + 1);
  }
  return Check(QvEndBulk(store, TRUE), "end bulk");
}

// The rows of each folder of the link road.
constexpr long kLinkRows = 30000;

// Fills one folder of the link road: on the left, message i has the sender address
// "personI@example.net"; on the right, the subjects are those addresses in another order.
bool FillLink(LPMDB store, LPMAPIFOLDER folder, bool left) {
  if (!Check(QvBeginBulk(store), "begin bulk")) return false;
  char subject[64], email[64];
  for (long i = 0; i < kLinkRows; ++i) {
    const long key = left ? i : (i * 7919) % kLinkRows;  // 7919 is prime to kLinkRows
    std::snprintf(email, sizeof email, "person%ld@example.net", key);
    std::snprintf(subject, sizeof subject, "Order %ld", i);
    SPropValue v[3] = {};
    v[0].ulPropTag = PR_SUBJECT_A;
    v[0].Value.lpszA = left ? subject : email;
    v[1].ulPropTag = PR_SENT_REPRESENTING_EMAIL_ADDRESS_A;
    v[1].Value.lpszA = left ? email : subject;
    v[2].ulPropTag = PR_IMPORTANCE;
    v[2].Value.l = static_cast<LONG>(i % 3);
    MapiPtr<IMessage> message;
    if (!Check(folder->CreateMessage(nullptr, 0, message.put()), "create message") ||
        !Check(message->SetProps(3, v, nullptr), "set properties") ||
        !Check(message->SaveChanges(0), "save")) {
      (void)QvEndBulk(store, FALSE);
      return false;
    }
  }
  return Check(QvEndBulk(store, TRUE), "end bulk");
}

// Makes the profile with a store whose "Inbox" holds `count` messages and the link road's two
// folders, unless it is there.
bool Prepare(const fs::path& home, long count) {
  if (!Check(MAPIInitialize(nullptr), "initialise")) return false;
  bool ok = false;
  QvProfileSpec* existing = nullptr;
  if (SUCCEEDED(QvGetProfile(kProfile, &existing))) {
    MAPIFreeBuffer(existing);
    ok = true;
  } else {
    const std::string path = (home / "report-bench.db").string();
    QvProfileStore storeSpec = {kStoreName, path.c_str(), TRUE};
    QvProfileSpec spec = {};
    spec.name = kProfile;
    spec.stores = &storeSpec;
    spec.storeCount = 1;
    MapiPtr<IMAPISession> session;
    MapiPtr<IMAPITable> stores;
    LPSRowSet rows = nullptr;
    std::string profile = kProfile;
    SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
    if (Check(QvCreateStore(path.c_str(), kStoreName, QV_STORE_REPLACE), "create store") &&
        Check(QvSaveProfile(&spec, QV_PROFILE_REPLACE), "save profile") &&
        Check(MAPILogonEx(0, profile.data(), nullptr,
                          MAPI_NEW_SESSION | MAPI_EXTENDED | MAPI_NO_MAIL, session.put()),
              "logon") &&
        Check(session->GetMsgStoresTable(0, stores.put()), "stores") &&
        Check(HrQueryAllRows(stores.get(), reinterpret_cast<LPSPropTagArray>(&columns), nullptr,
                             nullptr, 0, &rows),
              "store rows")) {
      MapiPtr<IMsgStore> store;
      const SBinary& id = rows->aRow[0].lpProps[0].Value.bin;
      HRESULT opened = session->OpenMsgStore(0, id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr,
                                             MAPI_BEST_ACCESS, store.put());
      FreeProws(rows);
      LPSPropValue subtree = nullptr;
      MapiPtr<IMAPIFolder> top, inbox, left, right;
      ULONG type = 0;
      std::string name = "Inbox", leftName = "Link Left", rightName = "Link Right";
      if (Check(opened, "open store") &&
          Check(HrGetOneProp(store.get(), PR_IPM_SUBTREE_ENTRYID, &subtree), "subtree")) {
        HRESULT hr = store->OpenEntry(
            subtree->Value.bin.cb, reinterpret_cast<LPENTRYID>(subtree->Value.bin.lpb),
            &IID_IMAPIFolder, MAPI_BEST_ACCESS, &type, top.put_as<IUnknown>());
        MAPIFreeBuffer(subtree);
        std::fprintf(stderr, "report_query_bench: generating %ld messages\n", count);
        ok = Check(hr, "open top") &&
             Check(top->CreateFolder(FOLDER_GENERIC, name.data(), nullptr, nullptr, OPEN_IF_EXISTS,
                                     inbox.put()),
                   "create Inbox") &&
             Fill(store.get(), inbox.get(), count) &&
             Check(top->CreateFolder(FOLDER_GENERIC, leftName.data(), nullptr, nullptr,
                                     OPEN_IF_EXISTS, left.put()),
                   "create Link Left") &&
             FillLink(store.get(), left.get(), true) &&
             Check(top->CreateFolder(FOLDER_GENERIC, rightName.data(), nullptr, nullptr,
                                     OPEN_IF_EXISTS, right.put()),
                   "create Link Right") &&
             FillLink(store.get(), right.get(), false);
      }
      session->Logoff(0, 0, 0);
    }
    if (!ok) (void)QvDeleteProfile(kProfile);
  }
  MAPIUninitialize();
  return ok;
}

// ---- Measurements
// ---------------------------------------------------------------------------------

struct Measured {
  double seconds = 0;
  long peakKiB = 0;
  int status = 0;
};

// Runs a shell command under /usr/bin/time: its wall time and peak resident memory.
Measured Measure(const std::string& command, const fs::path& scratch) {
  fs::path timing = scratch / "time.txt";
  std::string line =
      "/usr/bin/time -f %M -o " + Quote(timing.string()) + " sh -c " + Quote(command);
  auto start = std::chrono::steady_clock::now();
  Measured m;
  m.status = std::system(line.c_str());
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peakKiB = std::atol(ReadAll(timing).c_str());
  return m;
}

std::string Capture(const std::string& command, const fs::path& scratch) {
  fs::path out = scratch / "capture.txt";
  if (std::system((command + " > " + Quote(out.string())).c_str()) != 0) return std::string();
  std::string s = ReadAll(out);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int runs = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
  const char* data = std::getenv("QV_BENCH_DATA");
  const fs::path home =
      fs::absolute(data && *data ? data : "bench-data/report") / std::to_string(count);
  fs::create_directories(home);
  setenv("QV_HOME", home.c_str(), 1);
  if (!Prepare(home, count)) return 1;

  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  const std::string qvreport = "TZ=UTC " + Quote((bin / "qvreport").string()) + " ";
  const std::string table = std::string(kStoreName) + "@Inbox";
  const std::string where =
      "FROM messages m JOIN folders f ON m.folder = f.id WHERE f.name = 'Inbox' AND m.associated = "
      "0";
  const std::string db = Quote((home / "report-bench.db").string());
  const std::string sql = "sqlite3 " + db + " \"SELECT sender_name, subject, size, delivery_time " +
                          where + " AND importance = 2\" > /dev/null";
  const std::string common =
      "query --profile " + std::string(kProfile) + " --table " + Quote(table);
  const std::string query = qvreport + common + " --where " + Quote("{Importance} = 2") +
                            " --fields From,Subject,Size,Received --format csv > /dev/null";
  const std::string full =
      qvreport + common +
      " --fields From,Subject,Size,Received,Importance --format csv > /dev/null";

  const std::string columns = "SELECT sender_name, subject, size, delivery_time, importance ";
  const std::string sqlFull = "sqlite3 -csv " + db + " \"" + columns + where + "\" > /dev/null";
  const std::string sqlSort =
      "sqlite3 -csv " + db + " \"" + columns + where + " ORDER BY subject\" > /dev/null";
  const std::string sqlGroup = "sqlite3 -csv " + db + " \"SELECT sender_name, count(*) " + where +
                               " GROUP BY sender_name\" > /dev/null";
  const std::string fields = " --fields From,Subject,Size,Received,Importance --format csv";
  const std::string sorted = qvreport + common + fields + " --sort Subject > /dev/null";
  const std::string grouped = qvreport + common + fields + " --group From > /dev/null";

  const std::string store = std::string(kStoreName);
  const std::string linkFields =
      " --fields " + Quote("Sender Email Address,Subject,Importance") + " --format csv";
  const std::string readLeft = qvreport + "query --profile " + std::string(kProfile) + " --table " +
                               Quote(store + "@Link Left") + linkFields + " > /dev/null";
  const std::string readRight = qvreport + "query --profile " + std::string(kProfile) +
                                " --table " + Quote(store + "@Link Right") + linkFields +
                                " > /dev/null";
  const std::string linked = qvreport + "query --profile " + std::string(kProfile) + " --table " +
                             Quote(store + "@Link Left") + linkFields + " --link " +
                             Quote(store + "@Link Right") + " --on " +
                             Quote("Sender Email Address=Subject");
  const std::string linkedRows = Capture(linked + " | wc -l", home);

  std::string rows = Capture("sqlite3 " + db + " \"SELECT count(*) " + where + "\"", home);
  std::string selectedBySql =
      Capture("sqlite3 " + db + " \"SELECT count(*) " + where + " AND importance = 2\"", home);
  std::string selected =
      Capture(qvreport + common + " --where " + Quote("{Importance} = 2") + " --count", home);
  (void)Measure(sql, home);  // the page cache is warm for both sides
  // Each qvreport road beside its sqlite3 peer, measured in this run: `runs` pairs, each side's
  // median time, the median of the pairs' ratios, each side's largest peak.
  struct Road {
    const char* name;
    std::string peer, ours;
    double goal;
  };
  struct Tally {
    std::vector<double> peerSeconds, ourSeconds, ratios;
    long peerKiB = 0, ourKiB = 0;
    bool failed = false;
  };
  Road roads[] = {
      {"Importance = 2, four fields", sql, query, 1.3},
      {"every row, five fields, no sort", sqlFull, full, 2},
      {"every row, sorted on Subject", sqlSort, sorted, 2.5},
      {"every row, grouped on From", sqlGroup, grouped, 2.5},
      {"--link 30,000 x 30,000 (peer: both)", readLeft + " && " + readRight,
       linked + " > /dev/null", 2},
  };
  constexpr size_t kRoads = std::size(roads);
  Tally tallies[kRoads];
  for (int run = 0; run < runs; ++run)
    for (size_t i = 0; i < kRoads; ++i) {
      Tally& r = tallies[i];
      const Measured p = Measure(roads[i].peer, home);
      const Measured q = Measure(roads[i].ours, home);
      r.peerSeconds.push_back(p.seconds);
      r.ourSeconds.push_back(q.seconds);
      r.ratios.push_back(p.seconds > 0 ? q.seconds / p.seconds : 0.0);
      r.peerKiB = std::max(r.peerKiB, p.peakKiB);
      r.ourKiB = std::max(r.ourKiB, q.peakKiB);
      r.failed = r.failed || q.status != 0;
    }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };

  std::printf(
      "report_query_bench: %s rows in %s; Importance = 2 on %s (sqlite3) and %s (qvreport); "
      "medians of %d paired runs\n\n",
      rows.c_str(), table.c_str(), selectedBySql.c_str(), selected.c_str(), runs);
  std::printf("%-36s %9s %9s %8s %13s %8s %8s %6s\n", "road", "peer s", "qvreport", "ratio",
              "ratio range", "peer MiB", "our MiB", "goal");
  bool ok = selected == selectedBySql;
  for (size_t i = 0; i < kRoads; ++i) {
    const Tally& r = tallies[i];
    const auto [low, high] = std::minmax_element(r.ratios.begin(), r.ratios.end());
    std::printf("%-36s %9.3f %9.3f %7.2fx %6.2f-%5.2fx %8.1f %8.1f %5.1fx\n", roads[i].name,
                median(r.peerSeconds), median(r.ourSeconds), median(r.ratios), *low, *high,
                r.peerKiB / 1024.0, r.ourKiB / 1024.0, roads[i].goal);
    ok = ok && !r.failed;
  }
  std::printf("\nlink: %s lines of output for %ld rows on each side\n", linkedRows.c_str(),
              kLinkRows);
  std::printf("\nunsorted full run: peak %.1f MiB (target under 100)\n",
              tallies[1].ourKiB / 1024.0);
  return ok && tallies[1].ourKiB < 100 * 1024 ? 0 : 1;
}
