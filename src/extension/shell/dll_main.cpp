// The module entry point: start-up when the client loads the library, shut-down when it frees it.
#include <windows.h>

#include "extension/shell/start_up.h"

extern "C" QV_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) return AttachExtension(instance) ? TRUE : FALSE;
  if (reason == DLL_PROCESS_DETACH) DetachExtension();
  return TRUE;
}
