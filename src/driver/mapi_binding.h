// The driver's run-time binding to "MAPI32.DLL".
//
// The driver never links MAPI.  BindMapi loads the library through the Windows layer's module
// loader and looks up, by exact name, the thirteen functions the driver depends on; only when all
// are found is MAPI bound, and the function table of mapi_function_table.h filled.  UnbindMapi
// clears the table and releases the library.  The binding is process-wide and unguarded: the
// engine's start and end calls set it up and tear it down.
#pragma once

#include <win/types.h>

// The names looked up, in lookup order.  The four that the driver does not call are still
// required: a library lacking any of them is not the MAPI the driver was written for.
inline constexpr const char* kMapiFunctionNames[] = {
    "MAPIInitialize",   "MAPIUninitialize", "MAPILogonEx",       "MAPIAllocateBuffer",
    "MAPIAllocateMore", "MAPIFreeBuffer",   "MAPIOpenFormMgr",   "MAPIAdminProfiles",
    "FreeProws@4",      "HrGetOneProp@12",  "HrQueryAllRows@24", "FtMulDwDw@8",
    "FtNegFt@8",
};

// Loads "MAPI32.DLL" and looks up every function.  At the first missing name the binding is
// undone and the answer is false; nothing stays loaded.
bool BindMapi();

// Clears every function entry, releases the library if it was loaded and clears the bound flag.
void UnbindMapi();

// Whether every function was found by the last BindMapi.
bool IsMapiBound();

// The loaded library, or null.
HMODULE MapiModule();
