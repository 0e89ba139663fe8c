// qvreport on a generated folder of 1,000,000 messages, measured side by side with sqlite3:
//  1. a selection on an indexed field (Size) that keeps 1% of the rows: qvreport query against
//     sqlite3 running the same selection on the same store file (target: within twice its time);
//  2. a full run over every row with five fields and no sort (target: peak memory under 100 MiB).
// Usage: report_query_bench [MESSAGES]   (default 1000000).  Needs sqlite3 and /usr/bin/time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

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

// Runs a shell command under /usr/bin/time; answers seconds and peak resident KiB.
struct Measured {
  double seconds = 0;
  long peakKiB = 0;
  int status = 0;
};

Measured Measure(const std::string& command, const fs::path& scratch) {
  fs::path timing = scratch / "time.txt";
  std::string line = "/usr/bin/time -f %M -o " + Quote(timing.string()) + " sh -c " + Quote(command);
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

// The store file that holds the folder "Inbox" under the home.
fs::path FindStore(const fs::path& home) {
  for (auto& e : fs::recursive_directory_iterator(home)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    char magic[15] = {};
    in.read(magic, sizeof magic);
    if (std::string(magic, 15) != "SQLite format 3") continue;
    std::string n = Capture("sqlite3 " + Quote(e.path().string()) +
                                " \"SELECT count(*) FROM folders WHERE name = 'Inbox'\" 2>/dev/null",
                            home);
    if (n == "1") return e.path();
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  long messages = argc > 1 ? std::atol(argv[1]) : 1000000;
  fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  std::mt19937_64 random(std::random_device{}());
  fs::path home = fs::temp_directory_path() / ("qv-report-bench-" + std::to_string(random() % 1000000000));
  fs::create_directories(home);
  // Every program runs in the bench's own home.
  const std::string env = "QV_HOME=" + Quote(home.string()) + " TZ=UTC ";
  const std::string qvstore = env + Quote((bin / "qvstore").string());
  const std::string qvreport = env + Quote((bin / "qvreport").string());

  std::cout << "report_query_bench: generating " << messages << " messages in " << home << "\n";
  auto generated = Measure(qvstore + " generate --profile Bench --messages " + std::to_string(messages) + " >/dev/null", home);
  if (generated.status != 0) {
    std::cerr << "report_query_bench: qvstore generate failed\n";
    return 1;
  }
  fs::path store = FindStore(home);
  if (store.empty()) {
    std::cerr << "report_query_bench: no store with an Inbox under " << home << "\n";
    return 1;
  }
  const std::string inbox = "FROM messages m JOIN folders f ON m.folder = f.id WHERE f.name = 'Inbox' AND m.associated = 0";
  // The Inbox's table path, as the profile names it.
  std::string tables = Capture(qvreport + " tables --profile Bench", home);
  std::string table;
  for (std::istringstream lines(tables); std::getline(lines, table);)
    if (table.size() > 6 && table.ends_with("@Inbox") && table.find('@') == table.size() - 6) break;
  if (!table.ends_with("@Inbox")) {
    std::cerr << "report_query_bench: the profile has no Inbox:\n" << tables << "\n";
    return 1;
  }
  std::string rows = Capture("sqlite3 " + Quote(store.string()) + " \"SELECT count(*) " + inbox + "\"", home);
  // The size above which 1% of the Inbox lies.
  long onePercent = std::atol(rows.c_str()) / 100;
  std::string threshold = Capture("sqlite3 " + Quote(store.string()) + " \"SELECT size " + inbox +
                                      " ORDER BY size DESC LIMIT 1 OFFSET " + std::to_string(onePercent) + "\"",
                                  home);
  std::cout << "store " << store << ", table " << table << ", " << rows << " rows, 1% above size " << threshold
            << "\n\n";

  const std::string sql = "sqlite3 " + Quote(store.string()) + " \"SELECT subject, sender_name, size, delivery_time " +
                          inbox + " AND size > " + threshold + "\" > /dev/null";
  const std::string query = qvreport + " query --profile Bench --table " + Quote(table) + " --where " +
                            Quote("{Size} > " + threshold) + " --fields From,Subject,Size,Received --format csv > /dev/null";
  const std::string full = qvreport + " query --profile Bench --table " + Quote(table) +
                           " --fields From,Subject,Size,Received,Importance --format csv > /dev/null";
  // Warm the page cache once, then measure each side.
  (void)Measure(sql, home);
  Measured s = Measure(sql, home);
  Measured q = Measure(query, home);
  Measured f = Measure(full, home);
  std::string selected = Capture(qvreport + " query --profile Bench --table " + Quote(table) + " --where " +
                                     Quote("{Size} > " + threshold) + " --count",
                                 home);

  std::printf("%-46s %10s %12s\n", "measurement", "seconds", "peak MiB");
  std::printf("%-46s %10.2f %12.1f\n", "sqlite3: selection of 1% on Size", s.seconds, s.peakKiB / 1024.0);
  std::printf("%-46s %10.2f %12.1f\n", ("qvreport query: the same selection (" + selected + " rows)").c_str(), q.seconds,
              q.peakKiB / 1024.0);
  std::printf("%-46s %10.2f %12.1f\n", "qvreport query: every row, five fields, no sort", f.seconds, f.peakKiB / 1024.0);
  std::printf("\nselection: qvreport / sqlite3 = %.2f (target at most 2.00)\n", s.seconds > 0 ? q.seconds / s.seconds : 0);
  std::printf("full run peak memory: %.1f MiB (target under 100)\n", f.peakKiB / 1024.0);
  std::error_code ignored;
  fs::remove_all(home, ignored);
  bool ok = q.status == 0 && f.status == 0 && q.seconds <= 2 * s.seconds && f.peakKiB < 100 * 1024;
  return ok ? 0 : 1;
}
