// Windows API: kernel side (files, time, modules, processes, errors, strings).
#pragma once

#include "win/types.h"

// ---- Modules ----------------------------------------------------------------------------------

// A module's own export table.  A module that exports names no C symbol can carry (decorated
// names such as "FreeProws@4") defines, with C linkage and default visibility,
//   const QvExportEntry qv_export_table[] = {{"FreeProws@4", (void*)&FreeProws}, ..., {nullptr, nullptr}};
// GetProcAddress searches this table first, then the module's symbols.
struct QvExportEntry {
  const char* name;  // the exported name, exactly as GetProcAddress is asked for it
  void* address;     // the function or object
};
#define QV_EXPORT_TABLE_SYMBOL "qv_export_table"

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// Every module may define, with C linkage and default visibility:
//   BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
// LoadLibraryA calls it with DLL_PROCESS_ATTACH (FALSE fails the load), FreeLibrary with
// DLL_PROCESS_DETACH.
typedef BOOL(WINAPI* QvDllMainProc)(HINSTANCE, DWORD, LPVOID);
typedef INT_PTR(WINAPI* FARPROC)();
