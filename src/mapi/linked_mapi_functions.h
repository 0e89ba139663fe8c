// The MAPI function table filled from MAPI's own exports, for code that links the MAPI library
// (the extension, and tests of the shared MAPI access code).  The driver never includes this: it
// binds MAPI at run time instead (mapi_binding.h).
#pragma once

#include "mapi/mapi_function_table.h"

inline MapiFunctions LinkedMapiFunctions() {
  MapiFunctions f;
  f.MAPIInitialize = &::MAPIInitialize;
  f.MAPIUninitialize = &::MAPIUninitialize;
  f.MAPILogonEx = &::MAPILogonEx;
  f.MAPIAllocateBuffer = &::MAPIAllocateBuffer;
  f.MAPIAllocateMore = &::MAPIAllocateMore;
  f.MAPIFreeBuffer = &::MAPIFreeBuffer;
  f.MAPIOpenFormMgr = &::MAPIOpenFormMgr;
  f.MAPIAdminProfiles = &::MAPIAdminProfiles;
  f.FreeProws = &::FreeProws;
  f.HrGetOneProp = &::HrGetOneProp;
  f.HrQueryAllRows = &::HrQueryAllRows;
  f.FtMulDwDw = &::FtMulDwDw;
  f.FtNegFt = &::FtNegFt;
  return f;
}
