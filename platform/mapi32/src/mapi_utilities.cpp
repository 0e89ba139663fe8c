// The exported helper functions: HrGetOneProp, HrQueryAllRows and the FILETIME arithmetic.
#include <cstring>

#include "fault_hook.h"
#include "mapi/mapi_functions.h"
#include "mapi_memory.h"

namespace {

// Builds caller-side helpers from interface methods alone: one fetches a single property, one sets
// up a table and reads its rows, and three treat a FILETIME as one 64-bit number. The two that
// return memory check the arguments, clear the output and then ask their fault point, so an
// injected failure leaves the output null like a real one. The time functions join the halves,
// calculate modulo 2^64 and split the result again.
qv::fault::Point fpHrGetOneProp("HrGetOneProp", qv::fault::Kind::kCall);
qv::fault::Point fpHrQueryAllRows("HrQueryAllRows", qv::fault::Kind::kCall);

FILETIME ToFileTime(uint64_t v) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(v & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
  return ft;
}

uint64_t FromFileTime(const FILETIME& ft) {
  // Widened before the shift, because shifting a 32-bit value by 32 is undefined.
  return (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}

// The largest batch HrQueryAllRows asks for at a time.
constexpr LONG kAllRowsBatch = 0x7FFFFFFF;

}  // namespace

extern "C" {

// Hands the block from GetProps to the caller, who frees it with MAPIFreeBuffer. GetProps can
// succeed and still report a missing property as a PT_ERROR value, which is turned into a failure
// here.
HRESULT STDMETHODCALLTYPE HrGetOneProp(LPMAPIPROP lpMapiProp, ULONG ulPropTag,
                                       LPSPropValue* lppProp) noexcept {
  if (!lppProp) return MAPI_E_INVALID_PARAMETER;
  *lppProp = nullptr;
  if (!lpMapiProp) return MAPI_E_INVALID_PARAMETER;
  if (HRESULT hr = fpHrGetOneProp.Check(); FAILED(hr)) return hr;
  SizedSPropTagArray(1, tags) = {1, {ulPropTag}};
  ULONG count = 0;
  LPSPropValue values = nullptr;
  HRESULT hr = lpMapiProp->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &values);
  if (FAILED(hr)) {
    MAPIFreeBuffer(values);
    return hr;
  }
  if (!values || count != 1 || PROP_TYPE(values->ulPropTag) == PT_ERROR) {
    // Read before the block that holds it is freed. A stored code that is not a failure, such as
    // 0, becomes MAPI_E_NOT_FOUND below, so success never comes with a null output.
    HRESULT result = values && count == 1 ? values->Value.err : MAPI_E_NOT_FOUND;
    MAPIFreeBuffer(values);
    return FAILED(result) ? result : MAPI_E_NOT_FOUND;
  }
  *lppProp = values;
  return S_OK;
}

// A null column set, restriction or sort order leaves the table's present one in force; those
// given stay on the table after the call.
HRESULT STDMETHODCALLTYPE HrQueryAllRows(LPMAPITABLE lpTable, LPSPropTagArray lpPropTags,
                                         LPSRestriction lpRestriction,
                                         LPSSortOrderSet lpSortOrderSet, LONG crowsMax,
                                         LPSRowSet* lppRows) noexcept {
  if (!lppRows) return MAPI_E_INVALID_PARAMETER;
  *lppRows = nullptr;
  if (!lpTable || crowsMax < 0) return MAPI_E_INVALID_PARAMETER;
  if (HRESULT hr = fpHrQueryAllRows.Check(); FAILED(hr)) return hr;
  if (lpPropTags) {
    if (HRESULT hr = lpTable->SetColumns(lpPropTags, TBL_BATCH); FAILED(hr)) return hr;
  }
  if (lpRestriction) {
    if (HRESULT hr = lpTable->Restrict(lpRestriction, TBL_BATCH); FAILED(hr)) return hr;
  }
  if (lpSortOrderSet) {
    if (HRESULT hr = lpTable->SortTable(lpSortOrderSet, TBL_BATCH); FAILED(hr)) return hr;
  }
  if (HRESULT hr = lpTable->SeekRow(BOOKMARK_BEGINNING, 0, nullptr); FAILED(hr)) return hr;
  // Zero means no limit. The count follows the restriction, so only matching rows matter: with
  // crowsMax 10, ten rows are read and eleven give MAPI_E_TABLE_TOO_BIG.
  if (crowsMax > 0) {
    ULONG count = 0;
    if (HRESULT hr = lpTable->GetRowCount(0, &count); FAILED(hr)) return hr;
    if (count > static_cast<ULONG>(crowsMax)) return MAPI_E_TABLE_TOO_BIG;
  }
  return lpTable->QueryRows(kAllRowsBatch, 0, lppRows);
}

FILETIME STDMETHODCALLTYPE FtMulDwDw(DWORD ftMultiplicand, DWORD ftMultiplier) noexcept {
  return ToFileTime(uint64_t{ftMultiplicand} * ftMultiplier);
}

FILETIME STDMETHODCALLTYPE FtNegFt(FILETIME ft) noexcept {
  // Two's complement negation: 1 becomes 0xFFFFFFFFFFFFFFFF, and 0 stays 0 because the addition
  // wraps.
  return ToFileTime(~FromFileTime(ft) + 1);
}

FILETIME STDMETHODCALLTYPE FtAddFt(FILETIME ftAddend1, FILETIME ftAddend2) noexcept {
  return ToFileTime(FromFileTime(ftAddend1) + FromFileTime(ftAddend2));
}

}  // extern "C"
