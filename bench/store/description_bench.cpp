// qvstore dump and load of a large store description, measured in one run:
//  1. MESSAGES generated messages (qvstore generate) dumped as a description, the description
//     loaded as a new profile, that profile dumped again (the two texts must be the same bytes),
//     and the description appended to the loaded profile;
//  2. the time and peak resident memory of each step (target: load and dump of 200,000 messages
//     under 200 MiB, whatever the size of the description).
// Usage: description_bench [MESSAGES]   (default 200000).  Needs /usr/bin/time.  Everything is
// written under $QV_BENCH_DATA (default ./bench-data)/description/MESSAGES, with a QV_HOME of its
// own, and made anew by every run.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Quote(const std::string& word) {
  std::string q = "'";
  for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Measure {
  int status = -1;
  double seconds = 0;
  long peakKiB = 0;
};

// Runs a shell command under /usr/bin/time, its standard output into `output`: its wall time and
// peak resident memory.
Measure Run(const std::string& command, const fs::path& scratch, const std::string& output) {
  const fs::path timing = scratch / "time.txt";
  const std::string line =
      "/usr/bin/time -f '%e %M' -o " + Quote(timing.string()) + " sh -c " +
      Quote(command + " >" + Quote(output) + " 2>" + Quote((scratch / "stderr.txt").string()));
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

bool SameBytes(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary);
  std::ifstream y(b, std::ios::binary);
  std::istreambuf_iterator<char> end;
  return fs::file_size(a) == fs::file_size(b) &&
         std::equal(std::istreambuf_iterator<char>(x), end, std::istreambuf_iterator<char>(y));
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned long count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
  const char* data = std::getenv("QV_BENCH_DATA");
  const fs::path dir = fs::absolute(fs::path(data != nullptr ? data : "bench-data") /
                                    "description" / std::to_string(count));
  const fs::path qvstore = fs::canonical("/proc/self/exe").parent_path() / "qvstore";
  fs::remove_all(dir);
  // The description is loaded into a second home under the same profile name, so that its dump
  // can be compared byte for byte.
  fs::create_directories(dir / "home");
  fs::create_directories(dir / "loaded");
  const std::string program = " " + Quote(qvstore.string());
  const std::string generated = "QV_HOME=" + Quote((dir / "home").string()) + program;
  const std::string loaded = "QV_HOME=" + Quote((dir / "loaded").string()) + program;
  const std::string description = (dir / "description.json").string();
  const std::string again = (dir / "again.json").string();
  std::printf("description_bench: %lu messages in %s\n", count, dir.string().c_str());

  int failed = 0;
  const auto step = [&](const char* what, const std::string& command, const std::string& output) {
    const Measure m = Run(command, dir, output);
    Report(what, count, m);
    failed += m.status != 0;
    return m.status == 0;
  };
  if (!step("qvstore init", generated + " init --profile Bench", "/dev/null") ||
      !step("qvstore generate",
            generated + " generate --messages " + std::to_string(count) +
                " --seed 1 --folder 'Personal Folders@Bulk' --profile Bench",
            "/dev/null") ||
      !step("qvstore dump", generated + " dump --profile Bench", description)) {
    return 1;
  }
  std::printf("%-34s %10.1f MB\n", "description size",
              static_cast<double>(fs::file_size(description)) / 1e6);
  if (step("qvstore load", loaded + " load " + Quote(description), "/dev/null") &&
      step("qvstore dump (loaded)", loaded + " dump --profile Bench", again)) {
    const bool same = SameBytes(description, again);
    std::printf("%-34s %s\n", "dump of the loaded profile",
                same ? "the same bytes" : "DIFFERENT (again.json kept)");
    failed += same ? 0 : 1;
    if (same) fs::remove(again);
  }
  step("qvstore load --append", loaded + " load " + Quote(description) + " --append", "/dev/null");
  return failed == 0 ? 0 : 1;
}
