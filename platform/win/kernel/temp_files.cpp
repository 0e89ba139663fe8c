// Temporary files and the Windows directory.
#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "file_fault_point.h"
#include "last_error.h"
#include "qv/config.h"
#include "win/kernel.h"

namespace qv::win {
namespace {

// Copies text with its NUL into a buffer of `size` bytes when it fits and answers its length;
// otherwise leaves the buffer and answers the size needed with the NUL.  This is how the Windows
// functions that answer a directory report a short buffer.
DWORD AnswerText(const std::string& text, LPSTR buffer, DWORD size) {
  if (buffer == nullptr || text.size() + 1 > size) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

uint16_t RandomStart() {
  uint16_t value = 0;
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) != sizeof value) {
    value = static_cast<uint16_t>(getpid() ^ time(nullptr));
  }
  return value;
}

std::string TempFileName(const char* directory, const char* prefix, unsigned number) {
  std::string name = directory;
  if (!name.empty() && name.back() != '/') name += '/';
  name.append(prefix ? prefix : "", prefix ? strnlen(prefix, 3) : 0);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04X", number & 0xFFFF);
  return name + digits + ".TMP";
}

}  // namespace
}  // namespace qv::win

extern "C" {

DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) noexcept {
  return qv::win::Guarded<DWORD>(0, [&]() -> DWORD {
    if (qv::win::FileCallFails(qv::win::FileCall::kGetTempPath)) return 0;
    const char* tmpdir = std::getenv("TMPDIR");
    std::string path = (tmpdir && tmpdir[0] == '/') ? tmpdir : "/tmp";
    if (path.back() != '/') path += '/';
    return qv::win::AnswerText(path, lpBuffer, nBufferLength);
  });
}

UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique,
                             LPSTR lpTempFileName) noexcept {
  return qv::win::Guarded<UINT>(0, [&]() -> UINT {
    using namespace qv::win;
    if (FileCallFails(FileCall::kGetTempFileName)) return 0u;
    if (lpPathName == nullptr || lpTempFileName == nullptr)
      return Fail(ERROR_INVALID_PARAMETER, 0u);
    auto deliver = [lpTempFileName](const std::string& name) {
      if (name.size() >= MAX_PATH) return Fail(ERROR_BUFFER_OVERFLOW, false);
      std::memcpy(lpTempFileName, name.c_str(), name.size() + 1);
      return true;
    };
    if (uUnique != 0) {
      return deliver(TempFileName(lpPathName, lpPrefixString, uUnique)) ? uUnique : 0;
    }
    unsigned start = RandomStart();
    for (unsigned step = 0; step < 0x10000; ++step) {
      unsigned number = (start + step) & 0xFFFF;
      if (number == 0) continue;  // 0 is the "choose one" value, never a name
      std::string name = TempFileName(lpPathName, lpPrefixString, number);
      if (name.size() >= MAX_PATH) return Fail(ERROR_BUFFER_OVERFLOW, 0u);
      // O_EXCL with O_CREAT never follows a symbolic link, even one that points nowhere; mode 0600
      // is only narrowed by the umask.
      int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        close(fd);
        deliver(name);
        SetLastError(ERROR_SUCCESS);
        return number;
      }
      if (errno != EEXIST) {
        SetLastError(errno == ENOENT ? ERROR_DIRECTORY : ErrorFromErrno(errno));
        return 0;
      }
    }
    return Fail(ERROR_FILE_EXISTS, 0u);
  });
}

UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) noexcept {
  return qv::win::Guarded<UINT>(0, [&]() -> UINT {
    using namespace qv::win;
    const char* setting = std::getenv("QV_WINDOWS_DIR");
    std::string path;
    if (setting && *setting) {
      path = setting;
    } else {
      std::filesystem::path data = qv::config::DataDir();
      if (data.empty()) return Fail(ERROR_PATH_NOT_FOUND, 0u);
      std::filesystem::path windows = data / "windows";
      if (mkdir(windows.c_str(), 0700) != 0 && errno != EEXIST) {
        SetLastErrorFromErrno(errno);
        return 0;
      }
      path = windows.string();
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return AnswerText(path, lpBuffer, uSize);
  });
}

}  // extern "C"
