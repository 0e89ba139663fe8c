/*
 * Drives the built programs as child processes and prepares or inspects the store they work on.
 * RunProgram composes one shell command whose redirections put output and exit status into files
 * of a temporary directory, then reads those back; StartProgram forks directly and leaves its
 * child to be reaped through WaitProgram. LoadFixture passes a file's text on to LoadDescription,
 * and QueryStore reads rows straight from the store file.
 */
#include "report_cli_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "mapi/qv_admin.h"
#include "temp_home.h"

namespace qv::testing {

namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Nothing can be escaped inside single quotes, so a quote in the word closes the quoting, adds \'
// and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& word) {
  std::string q = "'";
  for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment) {
  TempDir capture;
  std::string command = "TZ=UTC";
  for (const std::string& e : environment) {
    // The name stays outside the quotes, or the shell would not take the word as an assignment:
    // LANG=sv becomes LANG='sv'. An entry must contain an equals sign.
    size_t eq = e.find('=');
    command += " " + e.substr(0, eq + 1) + Quote(e.substr(eq + 1));
  }
  command += " " + Quote((BuildDir() / "bin" / program).string());
  for (const std::string& a : arguments) command += " " + Quote(a);
  command += " </dev/null >" + Quote(capture.file("out")) + " 2>" + Quote(capture.file("err"));
  command += "; echo $? >" + Quote(capture.file("code"));
  ProgramRun run;
  if (std::system(command.c_str()) == -1) return run;
  run.exitCode = std::atoi(ReadAll(capture.path() / "code").c_str());
  run.out = ReadAll(capture.path() / "out");
  run.err = ReadAll(capture.path() / "err");
  return run;
}

int StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment) {
  std::string path = (BuildDir() / "bin" / program).string();
  std::vector<std::string> words = {path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of words, so words must be complete before the first is
  // taken; growing it later could move them.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  // The parent leaves here, also with -1 when fork failed; what follows runs in the child.
  if (pid != 0) return pid;
  setenv("TZ", "UTC", 1);
  for (const std::string& e : environment) putenv(strdup(e.c_str()));
  int null = open("/dev/null", O_RDWR);
  for (int fd : {0, 1, 2}) dup2(null, fd);
  execv(path.c_str(), argv.data());
  // Reached only if execv failed. _exit skips the exit handlers and unflushed stream buffers
  // inherited from the test process.
  _exit(127);
}

// The result is the raw wait status, to be taken apart with WIFEXITED and its companions; a wait
// interrupted by a signal is retried.
int WaitProgram(int pid) {
  int status = -1;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

bool LoadFixture(const std::string& name, const std::filesystem::path& store) {
  return LoadDescription(ReadAll(SourceDir() / "tests" / "report" / "fixtures" / name), store);
}

bool LoadDescription(const std::string& text, const std::filesystem::path& store) {
  LPSTR error = nullptr;
  HRESULT hr = QvLoadDescription(text.c_str(), nullptr, store.c_str(), &error);
  EXPECT_EQ(hr, S_OK) << (error ? error : "");
  if (error) MAPIFreeBuffer(error);
  return hr == S_OK;
}

std::vector<std::string> QueryStore(const std::filesystem::path& store, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite can hand out a handle even when opening fails, so it is closed here too. The caller
    // sees this failure as an empty result.
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      // The text belongs to the statement and lasts only until the next step, so it is copied;
      // NULL becomes an empty string.
      rows.push_back(text ? reinterpret_cast<const char*>(text) : "");
    }
  } else {
    ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

// For example 1970-01-01 00:00:01 gives 134774 days, or 11644473600 seconds, plus one:
// 116444736010000000 ticks.
long long TicksOfUtc(int year, int month, int day, int hour, int minute, int second) {
  // Days from 1970-01-01 by the standard library's calendar, then from 1601-01-01.
  const long long days =
      std::chrono::sys_days{std::chrono::year{year} / month / day}.time_since_epoch().count() +
      134774;
  return ((days * 24 + hour) * 60 + minute) * 60LL * 10000000LL + second * 10000000LL;
}

}  // namespace qv::testing
