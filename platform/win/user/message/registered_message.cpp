// Registered window messages.  Every process must give a name the same number without asking
// any other, so the number is derived from the name alone: a 32-bit FNV-1a hash of the name with
// ASCII letters folded to lower case, reduced into 0xC000..0xFFFF.  Two names can share a number
// (one pair in 16384); the names this system registers do not.
#include "win/kernel.h"
#include "win/user.h"

UINT WINAPI RegisterWindowMessageA(LPCSTR name) noexcept {
  if (name == nullptr || *name == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::uint32_t hash = 2166136261u;
  for (const char* p = name; *p != '\0'; ++p) {
    char c = *p;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return 0xC000u + hash % 0x4000u;
}
