// The MAPI functions that the shared MAPI access code calls, as one table of pointers.
//
// The driver does not link MAPI: it binds "MAPI32.DLL" at run time and fills the table from the
// library it loaded (mapi_binding.h).  The extension links MAPI and fills the table from its
// imports (linked_mapi_functions.h).  Shared code calls MAPI's functions only through Mapi(), so
// the same object code serves both.  Interface methods are called on the objects directly.
//
// The table is process-wide and unguarded: the host calls in on one thread, and the table is set
// when MAPI is bound and cleared when it is released.
#pragma once

#include <mapi/mapi.h>
#include <mapi/mapi_holders.h>

struct MapiFunctions {
  decltype(&::MAPIInitialize) MAPIInitialize = nullptr;
  decltype(&::MAPIUninitialize) MAPIUninitialize = nullptr;
  decltype(&::MAPILogonEx) MAPILogonEx = nullptr;
  decltype(&::MAPIAllocateBuffer) MAPIAllocateBuffer = nullptr;
  decltype(&::MAPIAllocateMore) MAPIAllocateMore = nullptr;
  decltype(&::MAPIFreeBuffer) MAPIFreeBuffer = nullptr;
  decltype(&::MAPIOpenFormMgr) MAPIOpenFormMgr = nullptr;
  decltype(&::MAPIAdminProfiles) MAPIAdminProfiles = nullptr;
  decltype(&::FreeProws) FreeProws = nullptr;
  decltype(&::HrGetOneProp) HrGetOneProp = nullptr;
  decltype(&::HrQueryAllRows) HrQueryAllRows = nullptr;
  decltype(&::FtMulDwDw) FtMulDwDw = nullptr;
  decltype(&::FtNegFt) FtNegFt = nullptr;
};

// The functions currently in use.  REQUIRES: SetMapiFunctions was called with a complete table
// before any shared MAPI code runs; until then every entry is null.
const MapiFunctions& Mapi();

// Makes `functions` the table in use (copied).  Passing a default-constructed table clears it.
void SetMapiFunctions(const MapiFunctions& functions);

// Frees MAPI memory through the table in use.  The system's code holds MAPI memory in
// MapiBuffer<T, BoundMapiFree>, never with the linked MAPIFreeBuffer, which the driver lacks.
struct BoundMapiFree {
  void operator()(void* p) const noexcept {
    if (p) Mapi().MAPIFreeBuffer(p);
  }
};
