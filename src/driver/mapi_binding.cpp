/*
 * Loads the MAPI library at run time and publishes its functions to the process, either the full
 * set or none. BindMapi collects the addresses in a local table and installs it only when no name
 * is missing. UnbindMapi works from any state, so failed binding, rebinding and shutdown share it.
 */
#include "driver/mapi_binding.h"

#include <windows.h>

#include "mapi/mapi_function_table.h"

namespace {

HMODULE mapiModule = nullptr;
// Kept apart from the module handle, which is already set while the names are still being looked
// up.
bool mapiBound = false;

template <class Fn>
bool Look(HMODULE module, const char* name, Fn& entry) {
  // Through the generic function type, which converts to and from every function type.
  using Generic = void (*)();
  entry = reinterpret_cast<Fn>(reinterpret_cast<Generic>(GetProcAddress(module, name)));
  return entry != nullptr;
}

}  // namespace

bool BindMapi() {
  // Releases an earlier binding, whose library reference would otherwise be lost when the handle
  // is overwritten.
  UnbindMapi();
  mapiModule = LoadLibraryA("MAPI32.DLL");
  if (!mapiModule) return false;

  MapiFunctions f;
  // Names and entries are paired by position alone, so a change in one order must be made in the
  // other.
  const char* const* name = kMapiFunctionNames;
  // In the order of kMapiFunctionNames; the first missing name ends the binding.
  bool found =
      Look(mapiModule, *name++, f.MAPIInitialize) &&
      Look(mapiModule, *name++, f.MAPIUninitialize) && Look(mapiModule, *name++, f.MAPILogonEx) &&
      Look(mapiModule, *name++, f.MAPIAllocateBuffer) &&
      Look(mapiModule, *name++, f.MAPIAllocateMore) &&
      Look(mapiModule, *name++, f.MAPIFreeBuffer) && Look(mapiModule, *name++, f.MAPIOpenFormMgr) &&
      Look(mapiModule, *name++, f.MAPIAdminProfiles) && Look(mapiModule, *name++, f.FreeProws) &&
      Look(mapiModule, *name++, f.HrGetOneProp) && Look(mapiModule, *name++, f.HrQueryAllRows) &&
      Look(mapiModule, *name++, f.FtMulDwDw) && Look(mapiModule, *name++, f.FtNegFt);
  if (!found) {
    UnbindMapi();
    return false;
  }
  SetMapiFunctions(f);
  mapiBound = true;
  return true;
}

void UnbindMapi() {
  // The table is cleared before the library goes, so no entry points into unloaded code.
  SetMapiFunctions(MapiFunctions{});
  if (mapiModule) FreeLibrary(mapiModule);
  mapiModule = nullptr;
  mapiBound = false;
}

bool IsMapiBound() { return mapiBound; }

HMODULE MapiModule() { return mapiModule; }
