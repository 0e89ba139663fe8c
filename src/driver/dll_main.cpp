// The module entry point: keeps the module's instance and registers its string table, through
// which the driver's own texts are loaded.
//
// The strings are registered when the library loads, whoever loads it: a program that opens the
// driver with its own dlopen gets no DllMain call, yet shows the driver's texts (the large-result
// question among them).  Such a load registers them under an instance of the driver's own, the
// address of `loadInstance`, which no module of the Windows layer has; a load through LoadLibraryA
// then moves the instance to the layer's handle in DllMain.
#include <windows.h>

#include "driver/driver_strings.h"

namespace {

// Its address is the driver's instance until DllMain gives the layer's one.
char loadInstance;

HINSTANCE LoadInstance() { return reinterpret_cast<HINSTANCE>(&loadInstance); }

[[gnu::constructor]] void RegisterStringsAtLoad() {
  SetDriverInstance(LoadInstance());
  RegisterDriverStrings(LoadInstance());
}

// The table lives in this library: it is withdrawn before the library's memory goes.
[[gnu::destructor]] void WithdrawStringsAtUnload() { QvUnregisterResources(LoadInstance()); }

}  // namespace

extern "C" QV_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) noexcept {
  if (reason == DLL_PROCESS_ATTACH && instance != DriverInstance()) {
    SetDriverInstance(instance);
    RegisterDriverStrings(instance);
  }
  return TRUE;
}
