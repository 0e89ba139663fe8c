// A stand-in "MAPI32.DLL" for tests of the driver's binding and logon.
//
// Built several times: with QV_FAKE_MISSING set to the position of one of the names the driver
// binds, that name is left out of the export table; with -1 every name is there.  MAPILogonEx
// records what it was given (QvFakeLogonRecord) and hands out the session a test supplied
// (QvFakeSetLogonResult).  Memory functions are real, so that the driver's code can free what the
// test's objects allocate through the bound table.
#include "driver/testing/fake_mapi32.h"

#include <mapi/mapi.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// MAPI memory: a header before each block links the blocks allocated "more" onto it.
struct alignas(16) BlockHeader {
  BlockHeader* linked;
};

BlockHeader* HeaderOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

SCODE AllocateBuffer(ULONG size, LPVOID* buffer) noexcept {
  auto* header = static_cast<BlockHeader*>(std::calloc(1, sizeof(BlockHeader) + size));
  if (!header) return MAPI_E_NOT_ENOUGH_MEMORY;
  *buffer = header + 1;
  return S_OK;
}

SCODE AllocateMore(ULONG size, LPVOID parent, LPVOID* buffer) noexcept {
  SCODE sc = AllocateBuffer(size, buffer);
  if (FAILED(sc)) return sc;
  BlockHeader* child = HeaderOf(*buffer);
  BlockHeader* owner = HeaderOf(parent);
  child->linked = owner->linked;
  owner->linked = child;
  return S_OK;
}

ULONG FreeBuffer(LPVOID buffer) noexcept {
  if (!buffer) return 0;
  BlockHeader* header = HeaderOf(buffer);
  while (header) {
    BlockHeader* next = header->linked;
    std::free(header);
    header = next;
  }
  return 0;
}

void FreeRows(LPSRowSet rows) noexcept {
  if (!rows) return;
  for (ULONG i = 0; i < rows->cRows; ++i) FreeBuffer(rows->aRow[i].lpProps);
  FreeBuffer(rows);
}

FakeLogonRecord logonRecord;
LPMAPISESSION logonSession = nullptr;
HRESULT logonResult = MAPI_E_LOGON_FAILED;

HRESULT LogonEx(ULONG_PTR, LPTSTR profile, LPTSTR password, ULONG flags,
                LPMAPISESSION* session) noexcept {
  ++logonRecord.calls;
  logonRecord.flags = flags;
  logonRecord.profileNull = profile == nullptr;
  std::snprintf(logonRecord.profile, sizeof logonRecord.profile, "%s", profile ? profile : "");
  logonRecord.passwordNull = password == nullptr;
  std::snprintf(logonRecord.password, sizeof logonRecord.password, "%s", password ? password : "");
  *session = nullptr;
  if (FAILED(logonResult)) return logonResult;
  if (logonSession) logonSession->AddRef();
  *session = logonSession;
  return logonResult;
}

HRESULT Initialize(LPVOID) noexcept { return S_OK; }
void Uninitialize() noexcept {}
HRESULT OpenFormMgr(LPMAPISESSION, LPMAPIFORMMGR* manager) noexcept {
  *manager = nullptr;
  return MAPI_E_NO_SUPPORT;
}
HRESULT AdminProfiles(ULONG, LPPROFADMIN* admin) noexcept {
  *admin = nullptr;
  return MAPI_E_NO_SUPPORT;
}
HRESULT GetOneProp(LPMAPIPROP, ULONG, LPSPropValue* value) noexcept {
  *value = nullptr;
  return MAPI_E_NO_SUPPORT;
}
HRESULT QueryAllRows(LPMAPITABLE, LPSPropTagArray, LPSRestriction, LPSSortOrderSet, LONG,
                     LPSRowSet* rows) noexcept {
  *rows = nullptr;
  return MAPI_E_NO_SUPPORT;
}
FILETIME FromU64(ULONGLONG v) {
  return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}
FILETIME MulDwDw(DWORD a, DWORD b) noexcept { return FromU64(static_cast<ULONGLONG>(a) * b); }
FILETIME NegFt(FILETIME ft) noexcept {
  ULONGLONG v = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return FromU64(~v + 1);
}

FakeLogonRecord* LogonRecord() noexcept { return &logonRecord; }
void SetLogonResult(LPMAPISESSION session, HRESULT hr) noexcept {
  logonSession = session;
  logonResult = hr;
  logonRecord = FakeLogonRecord{};
}

template <class Fn>
void* Address(Fn fn) {
  return reinterpret_cast<void*>(fn);
}

}  // namespace

// The name at binding position `i`, or a name nobody asks for when the variant leaves it out.
constexpr const char* Exported(int i, const char* name) {
  return i == QV_FAKE_MISSING ? "(left out)" : name;
}

// The names in binding order, then the test's own.
extern "C" QV_EXPORT const QvExportEntry qv_export_table[] = {
    {Exported(0, "MAPIInitialize"), Address(&Initialize)},
    {Exported(1, "MAPIUninitialize"), Address(&Uninitialize)},
    {Exported(2, "MAPILogonEx"), Address(&LogonEx)},
    {Exported(3, "MAPIAllocateBuffer"), Address(&AllocateBuffer)},
    {Exported(4, "MAPIAllocateMore"), Address(&AllocateMore)},
    {Exported(5, "MAPIFreeBuffer"), Address(&FreeBuffer)},
    {Exported(6, "MAPIOpenFormMgr"), Address(&OpenFormMgr)},
    {Exported(7, "MAPIAdminProfiles"), Address(&AdminProfiles)},
    {Exported(8, "FreeProws@4"), Address(&FreeRows)},
    {Exported(9, "HrGetOneProp@12"), Address(&GetOneProp)},
    {Exported(10, "HrQueryAllRows@24"), Address(&QueryAllRows)},
    {Exported(11, "FtMulDwDw@8"), Address(&MulDwDw)},
    {Exported(12, "FtNegFt@8"), Address(&NegFt)},
    {kFakeLogonRecordName, Address(&LogonRecord)},
    {kFakeSetLogonResultName, Address(&SetLogonResult)},
    {nullptr, nullptr},
};
