// qvstore import on generated mail, measured side by side in one run:
//  1. the import time of MESSAGES messages written as a Maildir and as an mbox (each into a fresh
//     profile), against `notmuch new` and `mu index` on the same Maildir when they are installed
//     (target: faster than both);
//  2. the peak resident memory of each import (target: under 100 MiB at 200,000 messages, and
//     flat in the number of messages).
// Usage: import_bench [MESSAGES]   (default 200000).  Needs /usr/bin/time.  The mail is written
// to $QV_BENCH_DATA (default ./bench-data/import) and reused by later runs of the same size; every
// profile lives under a QV_HOME of its own there.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
  static const char* const kSenders[] = {"Ann Lee <ann@northwind.example>", "Bob Stone <bob@contoso.example>",
                                         "=?UTF-8?Q?Elena_M=C3=BCller?= <elena@fabrikam.example>",
                                         "Hiro Tanaka <hiro@tailspin.example>", "priya@litware.example"};
  static const char* const kSubjects[] = {"Status report", "Invoice", "Meeting notes", "Re: your question",
                                          "=?ISO-8859-1?Q?R=E9union?=", "Build failed", "Lunch?"};
  const unsigned long r = i * 2654435761ul;
  std::ostringstream m;
  m << "From: " << kSenders[r % 5] << "\nTo: team@example.org, Mia <mia@example.org>\n"
    << "Subject: " << kSubjects[(r >> 8) % 7] << " " << i << "\n"
    << "Date: Mon, " << 1 + (r >> 4) % 28 << " Jan " << 2015 + (r >> 12) % 10 << " 10:" << 10 + (r >> 16) % 50
    << ":00 +0100\nMessage-ID: <bench." << i << "@example.org>\nMIME-Version: 1.0\n";
  std::string body;
  const unsigned long lines = 3 + (r >> 20) % 40;
  for (unsigned long k = 0; k < lines; ++k) body += "Lorem ipsum dolor sit amet, consectetur adipiscing elit.\n";
  if (i % 20 == 0) {
    m << "Content-Type: multipart/mixed; boundary=mix\n\n--mix\nContent-Type: text/plain; charset=utf-8\n\n"
      << body << "--mix\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
      << "Content-Disposition: attachment; filename=\"data " << i << ".bin\"\n\n";
    for (int k = 0; k < 40; ++k) m << "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2\n";
    m << "--mix--\n";
  } else if (i % 10 == 0) {
    m << "Content-Type: multipart/alternative; boundary=alt\n\n--alt\nContent-Type: text/plain\n\n" << body
      << "--alt\nContent-Type: text/html\n\n<html><body><p>" << body << "</p></body></html>\n--alt--\n";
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
    std::ofstream(dir / "Maildir" / "cur" / (std::to_string(1700000000 + i) + ".bench:2,S"), std::ios::binary) << text;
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
  const std::string line = "/usr/bin/time -f '%e %M' -o " + Quote(timing.string()) + " sh -c " +
                           Quote(command + " >/dev/null 2>" + Quote((scratch / "stderr.txt").string()));
  Measure m;
  m.status = std::system(line.c_str());
  std::ifstream in(timing);
  in >> m.seconds >> m.peakKiB;
  return m;
}

void Report(const char* what, unsigned long count, const Measure& m) {
  std::printf("%-34s %10.2f s %10.0f msg/s %8.1f MiB%s\n", what, m.seconds,
              m.seconds > 0 ? static_cast<double>(count) / m.seconds : 0.0, static_cast<double>(m.peakKiB) / 1024.0,
              m.status == 0 ? "" : "   (failed)");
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
  const fs::path qvstore = fs::canonical("/proc/self/exe").parent_path() / "qvstore";
  std::printf("import_bench: %lu messages in %s\n", count, dir.string().c_str());
  if (!WriteMail(dir, count)) {
    std::fprintf(stderr, "import_bench: the mail cannot be written under %s\n", dir.string().c_str());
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
    const std::string bin = Quote(qvstore.string());
    if (std::system((env + bin + " init --profile Bench >/dev/null").c_str()) != 0) return 1;
    const Measure m = Run(env + bin + " import " + input.format + " " + Quote(input.path.string()) +
                          " --folder 'Personal Folders@Inbox' --profile Bench", home);
    Report(input.name, count, m);
    failed += m.status != 0;
  }
  if (Installed("notmuch")) {
    const fs::path home = dir / "notmuch";
    fs::remove_all(home);
    fs::create_directories(home);
    const std::string config = (home / "config").string();
    std::ofstream(config) << "[database]\npath=" << (dir / "Maildir").string() << "\n[new]\ntags=unread;inbox;\n";
    fs::remove_all(dir / "Maildir" / ".notmuch");
    Report("notmuch new", count, Run("NOTMUCH_CONFIG=" + Quote(config) + " notmuch new", home));
  } else {
    std::printf("%-34s not installed\n", "notmuch new");
  }
  if (Installed("mu")) {
    const fs::path home = dir / "mu";
    fs::remove_all(home);
    fs::create_directories(home);
    const std::string muhome = "--muhome=" + Quote(home.string());
    Measure init = Run("mu init " + muhome + " --maildir=" + Quote((dir / "Maildir").string()), home);
    if (init.status == 0) Report("mu index", count, Run("mu index " + muhome, home));
  } else {
    std::printf("%-34s not installed\n", "mu index");
  }
  return failed == 0 ? 0 : 1;
}
