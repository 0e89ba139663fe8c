// Runs the programs of the build (qvreport) from end-to-end tests, loads the store they work on
// from a JSON fixture, and reads that store directly with SQLite.
//
// Every program runs as a child process in the test's QV_HOME, with TZ=UTC so that local times
// are the fixture's times; its standard output, standard error and exit code are captured.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qv::testing {

struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Quotes a word for the shell.
std::string Quote(const std::string& word);

// Runs build/bin/PROGRAM with the arguments; `environment` is prefixed as NAME=value words.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment = {});

// Starts build/bin/PROGRAM as RunProgram does, but without waiting and with its standard
// streams on /dev/null; answers the child's process id (-1 on failure).  WaitProgram answers
// its wait status.
int StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment = {});
int WaitProgram(int pid);

// Loads a JSON store description from tests/report/fixtures as its profile, with its store in
// the file `store`; true on success (failures are reported to the test).
bool LoadFixture(const std::string& name, const std::filesystem::path& store);
// The same for a description given as text.
bool LoadDescription(const std::string& text, const std::filesystem::path& store);

// Runs `sql` on the store file and answers the first column of each row as text.
std::vector<std::string> QueryStore(const std::filesystem::path& store, const std::string& sql);

// 100-nanosecond ticks since 1601 of a UTC time "2024-03-05T00:00:00".
long long TicksOfUtc(int year, int month, int day, int hour, int minute, int second);

}  // namespace qv::testing
