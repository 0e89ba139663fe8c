// The module's entry point and its export table: the decorated names under which callers that
// bind by name look the MAPI functions up.
#include "fault_hook.h"
#include "mapi/mapi_functions.h"
#include "win/kernel.h"

extern "C" {

extern QV_EXPORT const QvExportEntry qv_export_table[];
const QvExportEntry qv_export_table[] = {
    {"MAPIInitialize", reinterpret_cast<void*>(&MAPIInitialize)},
    {"MAPIUninitialize", reinterpret_cast<void*>(&MAPIUninitialize)},
    {"MAPILogonEx", reinterpret_cast<void*>(&MAPILogonEx)},
    {"MAPIAllocateBuffer", reinterpret_cast<void*>(&MAPIAllocateBuffer)},
    {"MAPIAllocateMore", reinterpret_cast<void*>(&MAPIAllocateMore)},
    {"MAPIFreeBuffer", reinterpret_cast<void*>(&MAPIFreeBuffer)},
    {"MAPIOpenFormMgr", reinterpret_cast<void*>(&MAPIOpenFormMgr)},
    {"MAPIAdminProfiles", reinterpret_cast<void*>(&MAPIAdminProfiles)},
    {"FreeProws@4", reinterpret_cast<void*>(&FreeProws)},
    {"HrGetOneProp@12", reinterpret_cast<void*>(&HrGetOneProp)},
    {"HrQueryAllRows@24", reinterpret_cast<void*>(&HrQueryAllRows)},
    {"FtMulDwDw@8", reinterpret_cast<void*>(&FtMulDwDw)},
    {"FtNegFt@8", reinterpret_cast<void*>(&FtNegFt)},
    {"FtAddFt@16", reinterpret_cast<void*>(&FtAddFt)},
    {nullptr, nullptr},
};

QV_EXPORT BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // A plan of faults for this process is read before the first call can reach a hook.
  if (reason == DLL_PROCESS_ATTACH) qv::fault::LoadPlanFromEnvironment();
  return TRUE;
}

}  // extern "C"
