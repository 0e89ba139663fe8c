// qvstore import on generated mail, measured side by side in one run:
//  1. the import time of MESSAGES messages written as a Maildir and as an mbox (each into a fresh
//     profile), against `notmuch new` and `mu index` on the same Maildir when they are installed
//     (target: faster than both);
//  2. the peak resident memory of each import (target: under 100 MiB at 200,000 messages, and
//     flat in the number of messages);
//  3. two questions to the imported folder with qvreport, each against its peer on the same
//     Maildir (target: as fast as the peer): the count of one sender's messages against
//     `notmuch count`, and the messages of one sender domain with a word in the subject against
//     `mu find`.  Each side's answer is checked to be the same; each time is the median of 7 runs.
// Usage: import_bench [MESSAGES]   (default 200000).  Needs /usr/bin/time.  The mail is written
// to $QV_BENCH_DATA (default ./bench-data/import) and reused by later runs of the same size; every
// profile lives under a QV_HOME of its own there.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& word) {
  std::string q = "'";
  for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// One message of the generated set: a few senders and subjects, a plain body of varied length,
// one in ten with an HTML alternative, one in twenty with an attachment.
std::string MessageText(unsigned long i) {
  static const char* const kSenders[] = {
      "Ann Lee <ann@northwind.example>", "Bob Stone <bob@contoso.example>",
      "=?UTF-8?Q?Elena_M=C3=BCller?= <elena@fabrikam.example>",
      "Hiro Tanaka <hiro@tailspin.example>", "priya@litware.example"};
  static const char* const kSubjects[] = {"Status report",
                                          "Invoice",
                                          "Meeting notes",
                                          "Re: your question",
                                          "=?ISO-8859-1?Q?R=E9union?=",
                                          "Build failed",
                                          "Lunch?"};
  const unsigned long r = i * 2654435761ul;
  std::ostringstream m;
  m << "From: " << kSenders[r % 5] << "\nTo: team@example.org, Mia <mia@example.org>\n"
    << "Subject: " << kSubjects[(r >> 8) % 7] << " " << i << "\n"
    << "Date: Mon, " << 1 + (r >> 4) % 28 << " Jan " << 2015 + (r >> 12) % 10
    << " 10:" << 10 + (r >> 16) % 50 << ":00 +0100\nMessage-ID: <bench." << i
    << "@example.org>\nMIME-Version: 1.0\n";
  std::string body;
  const unsigned long lines = 3 + (r >> 20) % 40;
  for (unsigned long k = 0; k < lines; ++k)
    body += "Lorem ipsum dolor sit amet, consectetur adipiscing elit.\n";
  if (i % 20 == 0) {
    m << "Content-Type: multipart/mixed; boundary=mix\n\n--mix\nContent-Type: text/plain; "
         "charset=utf-8\n\n"
      << body
      << "--mix\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
      << "Content-Disposition: attachment; filename=\"data " << i << ".bin\"\n\n";
    for (int k = 0; k < 40; ++k)
      m << "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2\n";
    m << "--mix--\n";
  } else if (i % 10 == 0) {
    m << "Content-Type: multipart/alternative; boundary=alt\n\n--alt\nContent-Type: text/plain\n\n"
      << body << "--alt\nContent-Type: text/html\n\n<html><body><p>" << body
      << "</p></body></html>\n--alt--\n";
  } else {
    m << "Content-Type: text/plain; charset=utf-8\n\n" << body;
  }
  return m.str();
}

// Writes the Maildir and the mbox once; a marker file says they are whole.
bool WriteMail(const fs::path& dir, unsigned long count) {
  const fs::path done = dir / "written";
  if (fs::exists(done)) return true;
  fs::remove_all(dir);
  fs::create_directories(dir / "Maildir" / "cur");
  fs::create_directories(dir / "Maildir" / "new");
  fs::create_directories(dir / "Maildir" / "tmp");
  std::ofstream mbox(dir / "mail.mbox", std::ios::binary);
  for (unsigned long i = 0; i < count; ++i) {
    const std::string text = MessageText(i);
    std::ofstream(dir / "Maildir" / "cur" / (std::to_string(1700000000 + i) + ".bench:2,S"),
                  std::ios::binary)
        << text;
    mbox << "From bench@example.org Mon Jan  1 10:00:00 2024\n";
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      size_t n = 0;
      while (n < line.size() && line[n] == '>') ++n;
      if (line.compare(n, 5, "From ") == 0) mbox << '>';
      mbox << line << '\n';
    }
    mbox << '\n';
  }
  if (!mbox.flush()) return false;
  std::ofstream(done) << count << "\n";
  return true;
}

struct Measure {
  int status = -1;
  double seconds = 0;
  long peakKiB = 0;
};

// Runs a shell command under /usr/bin/time: its wall time and peak resident memory.
Measure Run(const std::string& command, const fs::path& scratch) {
  const fs::path timing = scratch / "time.txt";
  const std::string line =
      "/usr/bin/time -f '%e %M' -o " + Quote(timing.string()) + " sh -c " +
      Quote(command + " >/dev/null 2>" + Quote((scratch / "stderr.txt").string()));
  Measure m;
  m.status = std::system(line.c_str());
  std::ifstream in(timing);
  in >> m.seconds >> m.peakKiB;
  return m;
}

void Report(const char* what, unsigned long count, const Measure& m) {
  std::printf("%-34s %10.2f s %10.0f msg/s %8.1f MiB%s\n", what, m.seconds,
              m.seconds > 0 ? static_cast<double>(count) / m.seconds : 0.0,
              static_cast<double>(m.peakKiB) / 1024.0, m.status == 0 ? "" : "   (failed)");
}

// The median wall time of `runs` runs of a shell command, and whether every run succeeded.
double MedianSeconds(const std::string& command, int runs, bool& ok) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    ok = std::system((command + " >/dev/null 2>&1").c_str()) == 0 && ok;
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// What a shell command prints, without its last line end; empty when it fails.
std::string Capture(const std::string& command, const fs::path& scratch) {
  const fs::path out = scratch / "capture.txt";
  if (std::system((command + " > " + Quote(out.string()) + " 2>/dev/null").c_str()) != 0)
    return std::string();
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// One question asked of the imported folder and of a peer: the median times, the answers.
struct Question {
  const char* name;
  std::string ours, peer;            // commands whose output is the answer
  std::string oursTimed, peerTimed;  // the commands timed
};

// Asks both sides, prints the times, the ratio and the answers; false when they differ or fail.
bool Ask(const Question& q, const fs::path& scratch) {
  const std::string ours = Capture(q.ours, scratch), peer = Capture(q.peer, scratch);
  bool ok = true;
  (void)MedianSeconds(q.peerTimed, 1, ok);  // the page cache is warm for both sides
  const double peerSeconds = MedianSeconds(q.peerTimed, 7, ok);
  const double oursSeconds = MedianSeconds(q.oursTimed, 7, ok);
  ok = ok && !ours.empty() && ours == peer;
  std::printf("%-50s %8.3f s %8.3f s %7.2fx   answers %s / %s%s\n", q.name, oursSeconds,
              peerSeconds, peerSeconds > 0 ? oursSeconds / peerSeconds : 0.0, ours.c_str(),
              peer.c_str(), ok ? "" : "   (differ or failed)");
  return ok;
}

bool Installed(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned long count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
  const char* data = std::getenv("QV_BENCH_DATA");
  const fs::path dir = fs::absolute(fs::path(data != nullptr ? data : "bench-data") / "import" /
                                    std::to_string(count));
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  const fs::path qvstore = bin / "qvstore";
  std::printf("import_bench: %lu messages in %s\n", count, dir.string().c_str());
  if (!WriteMail(dir, count)) {
    std::fprintf(stderr, "import_bench: the mail cannot be written under %s\n",
                 dir.string().c_str());
    return 1;
  }
  struct Input {
    const char* name;
    const char* format;
    fs::path path;
  };
  const Input inputs[] = {{"qvstore import maildir", "maildir", dir / "Maildir"},
                          {"qvstore import mbox", "mbox", dir / "mail.mbox"}};
  int failed = 0;
  for (const Input& input : inputs) {
    const fs::path home = dir / (std::string("home-") + input.format);
    fs::remove_all(home);
    fs::create_directories(home);
    const std::string env = "QV_HOME=" + Quote(home.string()) + " ";
    const std::string tool = Quote(qvstore.string());
    if (std::system((env + tool + " init --profile Bench >/dev/null").c_str()) != 0) return 1;
    const Measure m =
        Run(env + tool + " import " + input.format + " " + Quote(input.path.string()) +
                " --folder 'Personal Folders@Inbox' --profile Bench",
            home);
    Report(input.name, count, m);
    failed += m.status != 0;
  }
  const bool notmuch = Installed("notmuch"), mu = Installed("mu");
  const std::string notmuchConfig = (dir / "notmuch" / "config").string();
  const std::string muHome = "--muhome=" + Quote((dir / "mu").string());
  if (notmuch) {
    const fs::path home = dir / "notmuch";
    fs::remove_all(home);
    fs::create_directories(home);
    const std::string config = (home / "config").string();
    std::ofstream(config) << "[database]\npath=" << (dir / "Maildir").string()
                          << "\n[new]\ntags=unread;inbox;\n";
    fs::remove_all(dir / "Maildir" / ".notmuch");
    const Measure m = Run("NOTMUCH_CONFIG=" + Quote(config) + " notmuch new", home);
    Report("notmuch new", count, m);
    failed += m.status != 0;
  } else {
    std::printf("%-34s not installed\n", "notmuch new");
  }
  if (mu) {
    const fs::path home = dir / "mu";
    fs::remove_all(home);
    fs::create_directories(home);
    Measure init =
        Run("mu init " + muHome + " --maildir=" + Quote((dir / "Maildir").string()), home);
    if (init.status == 0) init = Run("mu index " + muHome, home);
    Report("mu index", count, init);
    failed += init.status != 0;
  } else {
    std::printf("%-34s not installed\n", "mu index");
  }

  // The questions, asked of the folder the Maildir was imported into.
  const fs::path scratch = dir / "home-maildir";
  const std::string query = "TZ=UTC QV_HOME=" + Quote(scratch.string()) + " " +
                            Quote((bin / "qvreport").string()) +
                            " query --profile Bench --table 'Personal Folders@Inbox' --where ";
  const std::string oneSender =
      query + Quote("{Sender Email Address} = \"ann@northwind.example\"") + " --count";
  const std::string domainAndWord =
      query +
      Quote("Domain({Sender Email Address}) = \"contoso.example\" and \"Invoice\" in {Subject}");
  std::printf("\n%-50s %10s %10s %8s\n", "question", "qvreport", "peer", "ratio");
  if (notmuch) {
    const std::string count =
        "NOTMUCH_CONFIG=" + Quote(notmuchConfig) + " notmuch count from:ann@northwind.example";
    failed +=
        !Ask({"count from one sender, against notmuch count", oneSender, count, oneSender, count},
             scratch);
  }
  if (mu) {
    const std::string find = "mu find " + muHome + " from:contoso.example subject:invoice";
    failed += !Ask(
        {"sender domain and a subject word, against mu find", domainAndWord + " --count",
         find + " | wc -l", domainAndWord + " --fields Received,From,Subject --format csv", find},
        scratch);
  }
  return failed == 0 ? 0 : 1;
}
