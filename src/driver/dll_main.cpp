// The module entry point: keeps the module's instance and registers its string table, through
// which the driver's own texts are loaded.
#include <windows.h>

#include "driver/driver_strings.h"

extern "C" QV_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) noexcept {
  if (reason == DLL_PROCESS_ATTACH) {
    SetDriverInstance(instance);
    RegisterDriverStrings(instance);
  }
  return TRUE;
}
