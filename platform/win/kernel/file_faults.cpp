// The test hook of the file functions: rules set by QvFileFaultFailCall or taken from
// QV_FILE_FAULTS, and the call counts.
#include "win/file_faults.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "file_fault_point.h"
#include "last_error.h"
#include "setting_list.h"

namespace qv::win {
namespace {

constexpr const char* kNames[] = {
    "CreateFileA", "ReadFile",    "WriteFile", "SetFilePointer", "GetFileSize",
    "CloseHandle", "DeleteFileA", "MoveFileA", "GetTempPathA",   "GetTempFileNameA"};
constexpr int kCallCount = static_cast<int>(sizeof kNames / sizeof kNames[0]);
constexpr int kEveryCall = -1;  // the rule's function is "*"

// The hook point of a name, kEveryCall for "*", or -2 for a name that is none.
int CallOfName(const char* name) {
  if (name == nullptr) return -2;
  if (std::strcmp(name, "*") == 0) return kEveryCall;
  for (int i = 0; i < kCallCount; ++i)
    if (std::strcmp(name, kNames[i]) == 0) return i;
  return -2;
}

struct Rule {
  int call;           // a FileCall, or kEveryCall
  DWORD n;            // the call of those it matches that fails first
  DWORD error;        // the last error of a failing call
  DWORD mode;         // QV_FILE_FAULT_ONCE or QV_FILE_FAULT_FROM
  DWORD matched = 0;  // calls matched since the rule was set
};

struct Hook {
  std::mutex mutex;
  std::vector<Rule> rules;             // set by QvFileFaultFailCall, in order
  std::vector<Rule> from_environment;  // QV_FILE_FAULTS as last read
  std::string environment_seen;        // the variable's text when it was read
  DWORD counts[kCallCount] = {};
  DWORD total = 0;
};

// In static storage, so that making it allocates nothing, and never destroyed: files are closed
// during exit.
Hook& TheHook() noexcept {
  alignas(Hook) static unsigned char storage[sizeof(Hook)];
  static Hook* hook = new (storage) Hook;
  return *hook;
}

// Reads "function:call:error[:once|from],..." again when the variable has changed.
void RefreshEnvironment(Hook& hook) {
  const char* value = std::getenv("QV_FILE_FAULTS");
  std::string text = value ? value : "";
  if (text == hook.environment_seen) return;
  hook.environment_seen = text;
  hook.from_environment.clear();
  for (const std::vector<std::string>& parts : SplitSettingList(text)) {
    if (parts.size() < 3 || parts.size() > 4) continue;
    const int call = CallOfName(parts[0].c_str());
    char* rest = nullptr;
    const unsigned long n = std::strtoul(parts[1].c_str(), &rest, 10);
    if (call == -2 || parts[1].empty() || *rest != '\0' || n == 0) continue;
    const unsigned long error = std::strtoul(parts[2].c_str(), &rest, 10);
    if (parts[2].empty() || *rest != '\0' || error == 0) continue;
    DWORD mode = QV_FILE_FAULT_ONCE;
    if (parts.size() == 4) {
      if (parts[3] == "from") {
        mode = QV_FILE_FAULT_FROM;
      } else if (parts[3] != "once") {
        continue;
      }
    }
    hook.from_environment.push_back({call, static_cast<DWORD>(n), static_cast<DWORD>(error), mode});
  }
}

}  // namespace

bool FileCallFails(FileCall call) noexcept {
  const int index = static_cast<int>(call);
  DWORD error = 0;
  try {
    Hook& hook = TheHook();
    std::lock_guard lock(hook.mutex);
    ++hook.counts[index];
    ++hook.total;
    RefreshEnvironment(hook);
    // Every matching rule counts the call; the first one decides.
    for (std::vector<Rule>* rules : {&hook.rules, &hook.from_environment}) {
      for (Rule& rule : *rules) {
        if (rule.call != kEveryCall && rule.call != index) continue;
        ++rule.matched;
        const bool fails =
            rule.mode == QV_FILE_FAULT_FROM ? rule.matched >= rule.n : rule.matched == rule.n;
        if (fails && error == 0) error = rule.error;
      }
    }
  } catch (...) {
    return false;  // a hook that cannot be made or read its rules fails nothing
  }
  if (error == 0) return false;
  SetLastError(error);
  return true;
}

}  // namespace qv::win

extern "C" {

void WINAPI QvFileFaultReset(void) noexcept {
  qv::win::Hook& hook = qv::win::TheHook();
  std::lock_guard lock(hook.mutex);
  hook.rules.clear();
  for (DWORD& count : hook.counts) count = 0;
  hook.total = 0;
}

BOOL WINAPI QvFileFaultFailCall(LPCSTR function, DWORD n, DWORD error, DWORD mode) noexcept {
  using namespace qv::win;
  const int call = CallOfName(function);
  if (call == -2 || n == 0 || error == 0) return FALSE;
  return Guarded<BOOL>(FALSE, [&]() -> BOOL {
    Hook& hook = TheHook();
    std::lock_guard lock(hook.mutex);
    hook.rules.push_back({call, n, error, mode == QV_FILE_FAULT_FROM ? mode : QV_FILE_FAULT_ONCE});
    return TRUE;
  });
}

DWORD WINAPI QvFileFaultCallCount(LPCSTR function) noexcept {
  using namespace qv::win;
  const int call = CallOfName(function);
  if (call == -2) return 0;
  Hook& hook = TheHook();
  std::lock_guard lock(hook.mutex);
  return call == kEveryCall ? hook.total : hook.counts[call];
}

}  // extern "C"
