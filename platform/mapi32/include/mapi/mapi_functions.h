// The functions libmapi32.so exports, with C linkage, and a pointer type for each, for callers
// that bind them by name at run time.
//
// Under the decorated names "FreeProws@4", "HrGetOneProp@12", "HrQueryAllRows@24", "FtMulDwDw@8",
// "FtNegFt@8" and "FtAddFt@16" the module export table gives the same functions.
//
// MAPI memory: MAPIAllocateBuffer makes a block; MAPIAllocateMore makes a block linked to a parent
// block; MAPIFreeBuffer of the parent frees it with everything linked to it.
#pragma once

#include "mapi/mapi_forms.h"
#include "mapi/mapi_interfaces.h"

extern "C" {

// Starts MAPI for the process; lpMapiInit (a MAPIINIT_0 or null) is optional.  Calls nest: each
// successful MAPIInitialize is matched by one MAPIUninitialize.
QV_EXPORT HRESULT STDMETHODCALLTYPE MAPIInitialize(LPVOID lpMapiInit) noexcept;
QV_EXPORT void STDMETHODCALLTYPE MAPIUninitialize() noexcept;

// Logs on to a profile.  An unknown profile or a wrong password answers MAPI_E_LOGON_FAILED; an
// empty name with MAPI_LOGON_UI lets the user choose (MAPI_E_USER_CANCEL when cancelled), without
// it takes the default profile.  *lppSession is null on failure.
QV_EXPORT HRESULT STDMETHODCALLTYPE MAPILogonEx(ULONG_PTR ulUIParam, LPTSTR lpszProfileName,
                                                LPTSTR lpszPassword, ULONG flFlags,
                                                LPMAPISESSION* lppSession) noexcept;

QV_EXPORT SCODE STDMETHODCALLTYPE MAPIAllocateBuffer(ULONG cbSize, LPVOID* lppBuffer) noexcept;
QV_EXPORT SCODE STDMETHODCALLTYPE MAPIAllocateMore(ULONG cbSize, LPVOID lpObject,
                                                   LPVOID* lppBuffer) noexcept;
QV_EXPORT ULONG STDMETHODCALLTYPE MAPIFreeBuffer(LPVOID lpBuffer) noexcept;

// Opens the session's form manager (personal and folder forms registries).
QV_EXPORT HRESULT STDMETHODCALLTYPE MAPIOpenFormMgr(LPMAPISESSION pSession,
                                                    LPMAPIFORMMGR* ppmgr) noexcept;

QV_EXPORT HRESULT STDMETHODCALLTYPE MAPIAdminProfiles(ULONG ulFlags,
                                                      LPPROFADMIN* lppProfAdmin) noexcept;

// Frees a row set: every row's value block, then the set.
QV_EXPORT void STDMETHODCALLTYPE FreeProws(LPSRowSet lpRows) noexcept;

// Reads one property; a property the object lacks answers MAPI_E_NOT_FOUND and *lppProp is null.
QV_EXPORT HRESULT STDMETHODCALLTYPE HrGetOneProp(LPMAPIPROP lpMapiProp, ULONG ulPropTag,
                                                 LPSPropValue* lppProp) noexcept;

// Sets the columns, restriction and sort order given (each optional) and reads every row.
// crowsMax nonzero: more rows than that answers MAPI_E_TABLE_TOO_BIG.
QV_EXPORT HRESULT STDMETHODCALLTYPE HrQueryAllRows(LPMAPITABLE lpTable, LPSPropTagArray lpPropTags,
                                                   LPSRestriction lpRestriction,
                                                   LPSSortOrderSet lpSortOrderSet, LONG crowsMax,
                                                   LPSRowSet* lppRows) noexcept;

// 64-bit arithmetic on FILETIME values.
QV_EXPORT FILETIME STDMETHODCALLTYPE FtMulDwDw(DWORD ftMultiplicand, DWORD ftMultiplier) noexcept;
QV_EXPORT FILETIME STDMETHODCALLTYPE FtNegFt(FILETIME ft) noexcept;
QV_EXPORT FILETIME STDMETHODCALLTYPE FtAddFt(FILETIME ftAddend1, FILETIME ftAddend2) noexcept;

}  // extern "C"

typedef HRESULT(STDMETHODCALLTYPE MAPIINITIALIZE)(LPVOID lpMapiInit);
typedef MAPIINITIALIZE* LPMAPIINITIALIZE;
typedef void(STDMETHODCALLTYPE MAPIUNINITIALIZE)();
typedef MAPIUNINITIALIZE* LPMAPIUNINITIALIZE;
typedef HRESULT(STDMETHODCALLTYPE MAPILOGONEX)(ULONG_PTR ulUIParam, LPTSTR lpszProfileName,
                                               LPTSTR lpszPassword, ULONG flFlags,
                                               LPMAPISESSION* lppSession);
typedef MAPILOGONEX* LPMAPILOGONEX;
typedef SCODE(STDMETHODCALLTYPE MAPIALLOCATEBUFFER)(ULONG cbSize, LPVOID* lppBuffer);
typedef MAPIALLOCATEBUFFER* LPMAPIALLOCATEBUFFER;
typedef SCODE(STDMETHODCALLTYPE MAPIALLOCATEMORE)(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer);
typedef MAPIALLOCATEMORE* LPMAPIALLOCATEMORE;
typedef ULONG(STDMETHODCALLTYPE MAPIFREEBUFFER)(LPVOID lpBuffer);
typedef MAPIFREEBUFFER* LPMAPIFREEBUFFER;
typedef HRESULT(STDMETHODCALLTYPE MAPIOPENFORMMGR)(LPMAPISESSION pSession, LPMAPIFORMMGR* ppmgr);
typedef MAPIOPENFORMMGR* LPMAPIOPENFORMMGR;
typedef HRESULT(STDMETHODCALLTYPE MAPIADMINPROFILES)(ULONG ulFlags, LPPROFADMIN* lppProfAdmin);
typedef MAPIADMINPROFILES* LPMAPIADMINPROFILES;
typedef void(STDMETHODCALLTYPE FREEPROWS)(LPSRowSet lpRows);
typedef FREEPROWS* LPFREEPROWS;
typedef HRESULT(STDMETHODCALLTYPE HRGETONEPROP)(LPMAPIPROP lpMapiProp, ULONG ulPropTag,
                                                LPSPropValue* lppProp);
typedef HRGETONEPROP* LPHRGETONEPROP;
typedef HRESULT(STDMETHODCALLTYPE HRQUERYALLROWS)(LPMAPITABLE lpTable, LPSPropTagArray lpPropTags,
                                                  LPSRestriction lpRestriction,
                                                  LPSSortOrderSet lpSortOrderSet, LONG crowsMax,
                                                  LPSRowSet* lppRows);
typedef HRQUERYALLROWS* LPHRQUERYALLROWS;
typedef FILETIME(STDMETHODCALLTYPE FTMULDWDW)(DWORD ftMultiplicand, DWORD ftMultiplier);
typedef FTMULDWDW* LPFTMULDWDW;
typedef FILETIME(STDMETHODCALLTYPE FTNEGFT)(FILETIME ft);
typedef FTNEGFT* LPFTNEGFT;
typedef FILETIME(STDMETHODCALLTYPE FTADDFT)(FILETIME ftAddend1, FILETIME ftAddend2);
typedef FTADDFT* LPFTADDFT;
