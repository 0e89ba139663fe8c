/*
 * Runs a small echo program as a real child process and checks what the process calls report about
 * it: start, wait, exit code, termination and closed handles. The command-line tests go through
 * Start, which sends the child's standard output to a file, waits, and hands the text back to be
 * compared with EchoOf. Some tests steer the child through environment variables, which belong to
 * the whole test process, so these must be set before the child starts and put back afterwards.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_home.h"
#include "win/kernel.h"

namespace {

using qv::testing::BuildDir;
using qv::testing::TempDir;

// canonical() gives an absolute path, so the program is still found when the child gets another
// directory, and it throws if the program has not been built.
std::string EchoProgram() {
  return std::filesystem::canonical(BuildDir() / "tests" / "win_argv_echo").string();
}

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// What the echo program writes for these arguments (argv[1] on).
std::string EchoOf(const std::vector<std::string>& arguments) {
  // The length in front keeps the split clear: an argument of eight bytes with a newline inside is
  // written as 8: and those bytes, so the newline cannot pass for the argument's end. An empty
  // argument still shows as 0:.
  std::string text;
  for (const std::string& a : arguments) text += std::to_string(a.size()) + ":" + a + "\n";
  return text;
}

// When started is FALSE, error holds the reason and exit_code keeps its 0; otherwise error has no
// meaning, and exit_code and output describe the finished child.
struct ChildRun {
  BOOL started = FALSE;
  DWORD error = 0;
  DWORD exit_code = 0;
  std::string output;
};

// Starts command_line (and application), standard output to a file, and waits for the child.
ChildRun Start(const char* application, std::string command_line, DWORD flags = 0,
               const STARTUPINFOA* extra = nullptr, const char* directory = nullptr) {
  TempDir dir;
  std::string out = dir.file("out.txt");
  HANDLE output = CreateFileA(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(output, INVALID_HANDLE_VALUE);
  STARTUPINFOA startup = extra ? *extra : STARTUPINFOA{};
  startup.cb = sizeof startup;
  // Adds to the flags passed in extra, so that STARTF_USESHOWWINDOW, for example, is kept.
  startup.dwFlags |= STARTF_USESTDHANDLES;
  startup.hStdOutput = output;
  PROCESS_INFORMATION process{};
  ChildRun run;
  // CreateProcessA takes a writable command line, which is why command_line is a copy held by
  // value.
  run.started = CreateProcessA(application, command_line.data(), nullptr, nullptr, TRUE, flags,
                               nullptr, directory, &startup, &process);
  // Read before CloseHandle, which may change the last error itself.
  run.error = GetLastError();
  CloseHandle(output);
  if (run.started) {
    // A hung child becomes a failed check after ten seconds. The wait comes before the exit code
    // and the output are read, as neither is final until the child has ended.
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &run.exit_code));
    EXPECT_TRUE(CloseHandle(process.hThread));
    EXPECT_TRUE(CloseHandle(process.hProcess));
  }
  run.output = ReadText(out);
  return run;
}

// Arguments that a shell would take apart arrive exactly, one by one.
TEST(CreateProcessA, ArgumentsArriveExactly) {
  // Each row is the argument list of one child. Under Windows quoting rules a backslash before a
  // closing quote would escape it, hence the rows with trailing backslashes; the shell characters
  // must arrive as plain text.
  const std::vector<std::vector<std::string>> cases = {
      {"plain"},
      {"with space", "two  spaces"},
      {"quote\"inside", "\"", "'single'"},
      {"trailing\\", "C:\\dir\\", "\\\\server\\"},
      {"", "empty before and after", ""},
      {"-leading", "--option=value", "-"},
      {";", "|", "$(echo no)", "`echo no`", "&&", ">x", "<y", "*", "~"},
      {"new\nline", "tab\tinside", "a\r\nb"},
  };
  for (const auto& arguments : cases) {
    // With no application name the program is taken from the front of the line, so it goes in as
    // argv[0]; EchoOf leaves it out.
    std::vector<std::string> argv = {EchoProgram()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string line = qv::JoinCommandLine(argv);
    SCOPED_TRACE(line);
    ChildRun run = Start(nullptr, line);
    ASSERT_TRUE(run.started) << run.error;
    EXPECT_EQ(run.output, EchoOf(arguments));
    EXPECT_EQ(run.exit_code, 0u);
  }
}

TEST(CreateProcessA, FindsTheProgramAsWindowsDoes) {
  TempDir dir;
  // A directory with a space, holding the program under a Windows-style name.
  std::filesystem::create_directories(dir.path() / "My Reports");
  std::string windows_name = (dir.path() / "My Reports" / "QVW32.EXE").string();
  ASSERT_EQ(symlink(EchoProgram().c_str(), windows_name.c_str()), 0);
  std::string bare_dir = (dir.path() / "bin").string();
  std::filesystem::create_directories(bare_dir);
  ASSERT_EQ(symlink(EchoProgram().c_str(), (bare_dir + "/qvecho").c_str()), 0);
  // The case for this link asks for QVV32, so it is found only if .EXE is added during the search.
  ASSERT_EQ(symlink(EchoProgram().c_str(), (bare_dir + "/QVV32.EXE").c_str()), 0);
  std::string not_executable = dir.file("data.txt"), not_a_program = dir.file("garbage");
  std::ofstream(not_executable) << "text";
  std::ofstream(not_a_program) << "no program";
  // The two modes separate two failures: data.txt may not be executed at all, while garbage has
  // the execute bits but is in no format that can be loaded.
  chmod(not_executable.c_str(), 0644);
  chmod(not_a_program.c_str(), 0755);
  // The cases below keep a bare pointer into this string, so it must outlive them.
  const std::string echo = EchoProgram();
  std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
  // The missing directory comes first, so the search has to carry on past it.
  setenv("PATH", ("/nonexistent:" + bare_dir).c_str(), 1);

  struct Case {
    const char* name;
    const char* application;
    std::string line;
    bool starts;
    std::string output;  // for a started program
    DWORD error;         // for one that is not
  };
  // PATH holds no win_argv_echo, so the second case must find it elsewhere. In the unquoted case a
  // cut at the first space would leave a path ending in "My", so longer pieces of the line must be
  // tried. With an application name, the first word is merely argv[0], and only "e" is echoed.
  const Case cases[] = {
      {"a path", nullptr, EchoProgram() + " a", true, EchoOf({"a"}), 0},
      {"the program's directory", nullptr, "win_argv_echo b", true, EchoOf({"b"}), 0},
      {"PATH", nullptr, "qvecho c", true, EchoOf({"c"}), 0},
      {"PATH, with .EXE added", nullptr, "QVV32 d", true, EchoOf({"d"}), 0},
      {"unquoted path with a space", nullptr, windows_name + " /tmp/r.rpt", true,
       EchoOf({"/tmp/r.rpt"}), 0},
      {"quoted path with a space", nullptr, "\"" + windows_name + "\" x y", true,
       EchoOf({"x", "y"}), 0},
      {"application name", echo.c_str(), "anything e", true, EchoOf({"e"}), 0},
      {"missing program", nullptr, "no-such-program-here f", false, "", ERROR_FILE_NOT_FOUND},
      {"missing path", nullptr, "/no/such/program", false, "", ERROR_FILE_NOT_FOUND},
      {"empty line", nullptr, "", false, "", ERROR_FILE_NOT_FOUND},
      {"not executable", not_executable.c_str(), "data.txt", false, "", ERROR_ACCESS_DENIED},
      {"not a program", nullptr, not_a_program, false, "", ERROR_BAD_EXE_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildRun run = Start(c.application, c.line);
    EXPECT_EQ(run.started != FALSE, c.starts);
    if (c.starts) {
      EXPECT_EQ(run.output, c.output);
    } else {
      EXPECT_EQ(run.error, c.error);
    }
  }
  setenv("PATH", saved_path.c_str(), 1);
}

TEST(CreateProcessA, KeepsTheStartUpInformationDirectoryAndEnvironment) {
  STARTUPINFOA startup{};
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = 1;  // SW_SHOWNORMAL
  ChildRun run = Start(nullptr, EchoProgram(), CREATE_NEW_PROCESS_GROUP, &startup);
  ASSERT_TRUE(run.started);
  // Without arguments the output is this line alone, which shows that wShowWindow reached the
  // child.
  EXPECT_EQ(run.output, "show=1\n");

  TempDir dir;
  run = Start(nullptr, EchoProgram(), 0, nullptr, dir.path().c_str());
  EXPECT_TRUE(run.started);
  run = Start(nullptr, EchoProgram(), 0, nullptr, dir.file("missing").c_str());
  EXPECT_FALSE(run.started);
  EXPECT_EQ(run.error, ERROR_DIRECTORY);

  run = Start(nullptr, EchoProgram(), CREATE_SUSPENDED);
  EXPECT_FALSE(run.started);
  EXPECT_EQ(run.error, ERROR_INVALID_PARAMETER);
}

TEST(CreateProcessA, AnEnvironmentBlockReplacesOurs) {
  TempDir dir;
  std::string out = dir.file("out.txt");
  HANDLE output = CreateFileA(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output;
  // Each entry ends with a NUL and one more NUL ends the block; the literal's own terminator
  // supplies that last one.
  static const char kBlock[] = "QV_TEST_EXIT_CODE=7\0OTHER=x\0";
  std::string line = EchoProgram();
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0,
                             const_cast<char*>(kBlock), nullptr, &startup, &process));
  CloseHandle(output);
  // Waits on the thread handle rather than the process handle: it too must become signalled when
  // the child ends.
  EXPECT_EQ(WaitForSingleObject(process.hThread, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &code));
  EXPECT_EQ(code, 7u);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

TEST(WaitForSingleObject, TimesOutOnARunningChildAndTerminateSetsTheCode) {
  // Set before the start because the child, given no environment block, inherits ours; it is
  // removed straight afterwards so that later children do not get it.
  setenv("QV_TEST_SLEEP_MS", "10000", 1);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  std::string line = EchoProgram();
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));
  unsetenv("QV_TEST_SLEEP_MS");
  EXPECT_NE(process.dwProcessId, 0u);
  // A timeout of 0 polls without waiting, and both waits must run out while the child sleeps.
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 50), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_TRUE(TerminateProcess(process.hProcess, 3));
  // Termination need not be complete when TerminateProcess returns, so the code is read after this
  // wait; it must be the 3 passed above.
  EXPECT_EQ(WaitForSingleObject(process.hProcess, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &code));
  EXPECT_EQ(code, 3u);
  EXPECT_TRUE(CloseHandle(process.hProcess));
  EXPECT_TRUE(CloseHandle(process.hThread));
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(GetStartupInfoA, IsEmptyForAProgramNotStartedByTheLayer) {
  unsetenv("QV_STARTUP_FLAGS");
  unsetenv("QV_STARTUP_SHOW");
  // Left uninitialised, so the checks below depend on the call filling these fields in.
  STARTUPINFOA startup;
  GetStartupInfoA(&startup);
  EXPECT_EQ(startup.cb, sizeof startup);
  EXPECT_EQ(startup.dwFlags, 0u);
  EXPECT_EQ(startup.wShowWindow, 0);
}

}  // namespace
