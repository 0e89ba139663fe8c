// Processes: CreateProcessA with posix_spawn (never a shell), waiting and exit codes.
//
// Sections: the process object; finding the program; the exported functions.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "file_object.h"
#include "handle_table.h"
#include "last_error.h"
#include "win/kernel.h"

extern char** environ;

namespace qv::win {
namespace {

// The variables through which a child learns its start-up information (GetStartupInfoA).
constexpr char kStartupFlagsVariable[] = "QV_STARTUP_FLAGS";
constexpr char kStartupShowVariable[] = "QV_STARTUP_SHOW";

// ---- The process object -------------------------------------------------------------------------

// A started child.  Shared by the process handle and the thread handle; when the last goes while
// the child still runs, a detached thread waits for it so that no zombie is left behind.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  }
  ~Child() {
    if (pidfd_ >= 0) close(pidfd_);
    if (!Reaped(0)) {
      pid_t pid = pid_;
      std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // Waits up to `milliseconds` (INFINITE: without limit) for the child to end; answers whether
  // it has.
  bool Reaped(DWORD milliseconds) {
    if (Collect()) return true;
    if (milliseconds == 0) return false;
    if (pidfd_ >= 0) {
      struct pollfd ready = {pidfd_, POLLIN, 0};
      int timeout =
          milliseconds == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(milliseconds, INT_MAX));
      while (poll(&ready, 1, timeout) < 0 && errno == EINTR) {
      }
      return Collect();
    }
    // Without process descriptors: look again every few milliseconds.
    for (DWORD waited = 0; milliseconds == INFINITE || waited < milliseconds; waited += 5) {
      usleep(5000);
      if (Collect()) return true;
    }
    return false;
  }

  DWORD exit_code() {
    std::lock_guard lock(mutex_);
    return exit_code_;
  }

  // Ends the child; its exit code becomes `code`, as TerminateProcess promises.
  bool Terminate(DWORD code) {
    std::lock_guard lock(mutex_);
    if (reaped_ || kill(pid_, SIGKILL) != 0) return false;
    terminated_ = true;
    terminate_code_ = code;
    return true;
  }

 private:
  bool Collect() {
    std::lock_guard lock(mutex_);
    if (reaped_) return true;
    int status;
    pid_t result;
    while ((result = waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (result == pid_) {
      reaped_ = true;
      exit_code_ = terminated_         ? terminate_code_
                   : WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status))
                                       : static_cast<DWORD>(128 + WTERMSIG(status));
    } else if (result < 0) {
      reaped_ = true;  // reaped elsewhere (SIGCHLD ignored): the code is lost
      exit_code_ = 0;
    }
    return reaped_;
  }

  const pid_t pid_;
  int pidfd_ = -1;
  std::mutex mutex_;
  bool reaped_ = false;
  DWORD exit_code_ = STILL_ACTIVE;
  bool terminated_ = false;  // ended by Terminate, whose code replaces the signal's
  DWORD terminate_code_ = 0;
};

class ProcessObject : public KernelObject {
 public:
  explicit ProcessObject(std::shared_ptr<Child> child)
      : KernelObject(Kind::kProcess), child_(std::move(child)) {}
  Child& child() { return *child_; }

 private:
  std::shared_ptr<Child> child_;
};

std::shared_ptr<ProcessObject> LookUpProcess(HANDLE handle) {
  return LookUpHandleOf<ProcessObject>(handle, KernelObject::Kind::kProcess);
}

// ---- Finding the program ------------------------------------------------------------------------

bool IsExecutable(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

bool HasExtension(const std::string& name) {
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

std::string ProgramDirectory() {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  std::string path(buffer, static_cast<size_t>(length));
  return path.substr(0, path.rfind('/'));
}

// The file a program name refers to: a name with "/" as it is; a bare name in the program's
// directory, then in PATH; each as given and, without an extension, with ".EXE" and ".exe".
std::string ResolveProgram(const std::string& name) {
  if (name.empty()) return {};
  std::vector<std::string> names = {name};
  if (!HasExtension(name)) {
    names.push_back(name + ".EXE");
    names.push_back(name + ".exe");
  }
  if (name.find('/') != std::string::npos) {
    for (const std::string& candidate : names) {
      if (IsExecutable(candidate)) return candidate;
    }
    return {};
  }
  std::vector<std::string> directories;
  std::string own = ProgramDirectory();
  if (!own.empty()) directories.push_back(own);
  if (const char* path = getenv("PATH")) {
    std::string entries = path;
    for (size_t start = 0; start <= entries.size();) {
      size_t end = entries.find(':', start);
      if (end == std::string::npos) end = entries.size();
      if (end > start) directories.push_back(entries.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const std::string& directory : directories) {
    for (const std::string& candidate : names) {
      std::string path = directory + "/" + candidate;
      if (IsExecutable(path)) return path;
    }
  }
  return {};
}

struct Launch {
  std::string program;            // the file to execute
  std::vector<std::string> argv;  // the child's arguments, argv[0] first
};

// The program and arguments of a command line with no application name.  An unquoted first word
// that names no program is extended word by word up to the next space, as Windows does for
// "C:\Program Files\x.exe"-style lines; the words taken become argv[0].
bool LaunchFromCommandLine(std::string_view line, Launch* launch) {
  size_t rest = 0;
  std::string word = ProgramWord(line, &rest);
  size_t first = line.find_first_not_of(" \t");
  bool quoted = first != std::string_view::npos && line[first] == '"';
  for (;;) {
    std::string program = ResolveProgram(word);
    if (!program.empty()) {
      launch->program = program;
      launch->argv = SplitArguments(line, rest);
      launch->argv.insert(launch->argv.begin(), word);
      return true;
    }
    if (quoted || rest >= line.size()) return false;
    size_t next = line.find_first_of(" \t", rest + 1);
    if (next == std::string_view::npos) next = line.size();
    word = std::string(line.substr(first, next - first));
    rest = next;
  }
}

// The child's environment: the given Windows block or ours, with the start-up variables set.
std::vector<std::string> ChildEnvironment(const char* block, const STARTUPINFOA* startup) {
  std::vector<std::string> variables;
  if (block != nullptr) {
    for (const char* p = block; *p != '\0'; p += std::strlen(p) + 1) variables.emplace_back(p);
  } else {
    for (char** p = environ; *p != nullptr; ++p) variables.emplace_back(*p);
  }
  auto set = [&variables](const char* name, const std::string& value) {
    std::string prefix = std::string(name) + "=";
    std::erase_if(variables, [&prefix](const std::string& v) { return v.rfind(prefix, 0) == 0; });
    if (!value.empty()) variables.push_back(prefix + value);
  };
  DWORD flags = startup ? startup->dwFlags : 0;
  set(kStartupFlagsVariable, flags ? std::to_string(flags) : "");
  set(kStartupShowVariable,
      (flags & STARTF_USESHOWWINDOW) ? std::to_string(startup->wShowWindow) : "");
  return variables;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Frees the spawn attributes and file actions on every path out of CreateProcessA.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
};

}  // namespace
}  // namespace qv::win

// ---- The exported functions ---------------------------------------------------------------------

extern "C" {

BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                           LPSECURITY_ATTRIBUTES, BOOL, DWORD dwCreationFlags, LPVOID lpEnvironment,
                           LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation) noexcept {
  return qv::win::Guarded<BOOL>(FALSE, [&]() -> BOOL {
    using namespace qv::win;
    if (lpProcessInformation == nullptr || lpStartupInfo == nullptr) {
      return Fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    *lpProcessInformation = PROCESS_INFORMATION{};
    if (dwCreationFlags & (CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT)) {
      return Fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    Launch launch;
    if (lpApplicationName != nullptr && *lpApplicationName != '\0') {
      launch.program = lpApplicationName;
      if (!IsExecutable(launch.program)) {
        return Fail(
            access(launch.program.c_str(), F_OK) == 0 ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND,
            FALSE);
      }
      launch.argv = lpCommandLine ? qv::SplitCommandLine(lpCommandLine)
                                  : std::vector<std::string>{launch.program};
      if (launch.argv.empty()) launch.argv.push_back(launch.program);
    } else {
      if (lpCommandLine == nullptr || !LaunchFromCommandLine(lpCommandLine, &launch)) {
        return Fail(ERROR_FILE_NOT_FOUND, FALSE);
      }
    }

    SpawnSetup setup;
    short spawn_flags = 0;
    if (dwCreationFlags & DETACHED_PROCESS) {
      spawn_flags |= POSIX_SPAWN_SETSID;
    } else if (dwCreationFlags & CREATE_NEW_PROCESS_GROUP) {
      spawn_flags |= POSIX_SPAWN_SETPGROUP;
      posix_spawnattr_setpgroup(&setup.attributes, 0);
    }
    // The child starts with default signal dispositions and an empty mask.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    spawn_flags |= POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    posix_spawnattr_setflags(&setup.attributes, spawn_flags);

    // Our own files are all close-on-exec; the std handles asked for are given as 0, 1 and 2.
    std::vector<std::shared_ptr<FileObject>> kept;  // alive until the child has them
    if (lpStartupInfo->dwFlags & STARTF_USESTDHANDLES) {
      HANDLE handles[3] = {lpStartupInfo->hStdInput, lpStartupInfo->hStdOutput,
                           lpStartupInfo->hStdError};
      for (int target = 0; target < 3; ++target) {
        if (handles[target] == nullptr || handles[target] == INVALID_HANDLE_VALUE) continue;
        std::shared_ptr<FileObject> file = LookUpFile(handles[target]);
        if (!file) return Fail(ERROR_INVALID_HANDLE, FALSE);
        posix_spawn_file_actions_adddup2(&setup.actions, file->fd(), target);
        kept.push_back(std::move(file));
      }
    }
    if (lpCurrentDirectory != nullptr && *lpCurrentDirectory != '\0') {
      struct stat status;
      if (stat(lpCurrentDirectory, &status) != 0 || !S_ISDIR(status.st_mode)) {
        return Fail(ERROR_DIRECTORY, FALSE);
      }
      posix_spawn_file_actions_addchdir_np(&setup.actions, lpCurrentDirectory);
    }

    std::vector<std::string> environment =
        ChildEnvironment(static_cast<const char*>(lpEnvironment), lpStartupInfo);
    std::vector<char*> argv = Pointers(launch.argv);
    std::vector<char*> envp = Pointers(environment);
    pid_t pid;
    int error_number = posix_spawn(&pid, launch.program.c_str(), &setup.actions, &setup.attributes,
                                   argv.data(), envp.data());
    if (error_number != 0) {
      SetLastErrorFromErrno(error_number);
      return FALSE;
    }
    auto child = std::make_shared<Child>(pid);
    HANDLE process = AddHandle(std::make_shared<ProcessObject>(child));
    HANDLE thread = process ? AddHandle(std::make_shared<ProcessObject>(child)) : nullptr;
    if (thread == nullptr) {
      if (process) CloseHandle(process);
      return Fail(ERROR_NOT_ENOUGH_MEMORY, FALSE);
    }
    lpProcessInformation->hProcess = process;
    lpProcessInformation->hThread = thread;
    lpProcessInformation->dwProcessId = static_cast<DWORD>(pid);
    lpProcessInformation->dwThreadId = static_cast<DWORD>(pid);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  });
}

void WINAPI GetStartupInfoA(LPSTARTUPINFOA lpStartupInfo) noexcept {
  using namespace qv::win;
  if (lpStartupInfo == nullptr) return;
  *lpStartupInfo = STARTUPINFOA{};
  lpStartupInfo->cb = sizeof(STARTUPINFOA);
  if (const char* flags = getenv(kStartupFlagsVariable)) {
    lpStartupInfo->dwFlags =
        static_cast<DWORD>(strtoul(flags, nullptr, 10)) & ~static_cast<DWORD>(STARTF_USESTDHANDLES);
  }
  if (const char* show = getenv(kStartupShowVariable)) {
    lpStartupInfo->wShowWindow = static_cast<WORD>(strtoul(show, nullptr, 10));
  }
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) noexcept {
  using namespace qv::win;
  std::shared_ptr<ProcessObject> process = LookUpProcess(hHandle);
  if (!process) return Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
  return process->child().Reaped(dwMilliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) noexcept {
  using namespace qv::win;
  std::shared_ptr<ProcessObject> process = LookUpProcess(hProcess);
  if (!process) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (lpExitCode == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  process->child().Reaped(0);
  *lpExitCode = process->child().exit_code();
  return TRUE;
}

BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode) noexcept {
  using namespace qv::win;
  std::shared_ptr<ProcessObject> process = LookUpProcess(hProcess);
  if (!process) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (process->child().Reaped(0) || !process->child().Terminate(uExitCode)) {
    return Fail(ERROR_ACCESS_DENIED, FALSE);
  }
  return TRUE;
}

DWORD WINAPI GetCurrentProcessId(void) noexcept { return static_cast<DWORD>(getpid()); }

DWORD WINAPI GetCurrentThreadId(void) noexcept { return static_cast<DWORD>(gettid()); }

}  // extern "C"
