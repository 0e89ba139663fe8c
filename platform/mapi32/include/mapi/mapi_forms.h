// The forms interfaces: the form manager (MAPIOpenFormMgr), form registries (form containers)
// and form descriptions, with the form property sets they report.
//
// A form property set (CalcFormPropSet) is MAPI memory freed with one MAPIFreeBuffer; each
// property names its named-property identity in nmid, which GetIDsFromNames turns into a tag.
#pragma once

#include "mapi/mapi_interfaces.h"

class IMAPIFormMgr;
class IMAPIFormContainer;
class IMAPIFormInfo;
class IMAPIMessageSite;
class IMAPIViewContext;
typedef IMAPIFormMgr* LPMAPIFORMMGR;
typedef IMAPIFormContainer* LPMAPIFORMCONTAINER;
typedef IMAPIFormInfo* LPMAPIFORMINFO;
typedef IMAPIMessageSite* LPMAPIMESSAGESITE;
typedef IMAPIViewContext* LPMAPIVIEWCONTEXT;

// ---- Form property sets -------------------------------------------------------------------------

typedef enum tagFORMPROPSPECIALTYPE {
  FPST_VANILLA = 0,    // a plain property
  FPST_ENUM_PROP = 1,  // a property with a list of named values (u.s1)
} FORMPROPSPECIALTYPE;

typedef struct _SMAPIFormPropEnumVal {
  LPTSTR pszDisplayName;
  ULONG nVal;
} SMAPIFormPropEnumVal, *LPMAPIFORMPROPENUMVAL;

typedef struct _SMAPIFormProp {
  ULONG ulFlags;
  ULONG nPropType;        // the property's MAPI type (PT_*)
  MAPINAMEID nmid;        // the property's named-property identity
  LPTSTR pszDisplayName;  // the name users see
  FORMPROPSPECIALTYPE nSpecialType;
  union {
    struct {
      MAPINAMEID nmidIdx;
      ULONG cfpevAvailable;
      LPMAPIFORMPROPENUMVAL pfpevAvailable;
    } s1;  // FPST_ENUM_PROP
  } u;
} SMAPIFormProp, *LPMAPIFORMPROP;

typedef struct _SMAPIFormPropArray {
  ULONG cProps;
  ULONG ulPad;
  SMAPIFormProp aFormProp[MAPI_DIM];
} SMAPIFormPropArray, *LPMAPIFORMPROPARRAY;
#define CbMAPIFormPropArray(_c) \
  (offsetof(SMAPIFormPropArray, aFormProp) + (_c) * sizeof(SMAPIFormProp))

typedef struct _SMessageClassArray {
  ULONG cValues;
  LPCSTR aMessageClass[MAPI_DIM];
} SMessageClassArray, *LPSMESSAGECLASSARRAY;

typedef struct _SMAPIFormInfoArray {
  ULONG cForms;
  LPMAPIFORMINFO aFormInfo[MAPI_DIM];
} SMAPIFormInfoArray, *LPSMAPIFORMINFOARRAY;

struct _SMAPIVerbArray;
typedef struct _SMAPIVerbArray* LPMAPIVERBARRAY;

// ---- Interfaces ---------------------------------------------------------------------------------

// A form's description in a registry.
class IMAPIFormInfo : public IMAPIProp {
 public:
  MAPIMETHOD(CalcFormPropSet)(ULONG ulFlags, LPMAPIFORMPROPARRAY* ppFormPropArray) = 0;
  MAPIMETHOD(CalcVerbSet)(ULONG ulFlags, LPMAPIVERBARRAY* ppMAPIVerbArray) = 0;
  MAPIMETHOD(MakeIconFromBinary)(ULONG nPropID, HICON* phicon) = 0;
  MAPIMETHOD(SaveForm)(LPCTSTR szFileName) = 0;
  MAPIMETHOD(OpenFormContainer)(LPMAPIFORMCONTAINER* ppformcontainer) = 0;

 protected:
  ~IMAPIFormInfo() = default;
};

// A forms registry: the personal one, or a folder's.
class IMAPIFormContainer : public IUnknown {
 public:
  MAPIMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) = 0;
  MAPIMETHOD(InstallForm)(ULONG_PTR ulUIParam, ULONG ulFlags, LPCTSTR szCfgPathName) = 0;
  MAPIMETHOD(RemoveForm)(LPCSTR szMessageClass) = 0;
  MAPIMETHOD(ResolveMessageClass)
  (LPCSTR szMessageClass, ULONG ulFlags, LPMAPIFORMINFO* pforminfo) = 0;
  MAPIMETHOD(ResolveMultipleMessageClasses)
  (LPSMESSAGECLASSARRAY pMsgClassArray, ULONG ulFlags, LPSMAPIFORMINFOARRAY* ppfrminfoarray) = 0;
  MAPIMETHOD(CalcFormPropSet)(ULONG ulFlags, LPMAPIFORMPROPARRAY* ppResults) = 0;
  MAPIMETHOD(GetDisplay)(ULONG ulFlags, LPTSTR* pszDisplayName) = 0;

 protected:
  ~IMAPIFormContainer() = default;
};

// The session's form manager: opens form registries and resolves message classes.
class IMAPIFormMgr : public IUnknown {
 public:
  MAPIMETHOD(LoadForm)
  (ULONG_PTR ulUIParam, ULONG ulFlags, LPCSTR lpszMessageClass, ULONG ulMessageStatus,
   ULONG ulMessageFlags, LPMAPIFOLDER pFolderFocus, LPMAPIMESSAGESITE pMessageSite, LPMESSAGE pmsg,
   LPMAPIVIEWCONTEXT pViewContext, REFIID riid, LPVOID* ppvObj) = 0;
  MAPIMETHOD(ResolveMessageClass)
  (LPCSTR szMsgClass, ULONG ulFlags, LPMAPIFOLDER pFolderFocus, LPMAPIFORMINFO* ppResult) = 0;
  MAPIMETHOD(ResolveMultipleMessageClasses)
  (LPSMESSAGECLASSARRAY pMsgClasses, ULONG ulFlags, LPMAPIFOLDER pFolderFocus,
   LPSMAPIFORMINFOARRAY* pfrminfoarray) = 0;
  MAPIMETHOD(CalcFormPropSet)
  (LPSMAPIFORMINFOARRAY pfrminfoarray, ULONG ulFlags, LPMAPIFORMPROPARRAY* ppResults) = 0;
  MAPIMETHOD(CreateForm)
  (ULONG_PTR ulUIParam, ULONG ulFlags, LPMAPIFORMINFO pfrminfoToActivate, REFIID refiidToAsk,
   LPVOID* ppvObj) = 0;
  MAPIMETHOD(SelectForm)
  (ULONG_PTR ulUIParam, ULONG ulFlags, LPCTSTR pszTitle, LPMAPIFOLDER pfld,
   LPMAPIFORMINFO* ppfrminfoReturned) = 0;
  MAPIMETHOD(SelectMultipleForms)
  (ULONG_PTR ulUIParam, ULONG ulFlags, LPCTSTR pszTitle, LPMAPIFOLDER pfld,
   LPSMAPIFORMINFOARRAY pfrminfoarray, LPSMAPIFORMINFOARRAY* ppfrminfoarray) = 0;
  MAPIMETHOD(SelectFormContainer)
  (ULONG_PTR ulUIParam, ULONG ulFlags, LPMAPIFORMCONTAINER* lppfcnt) = 0;
  // hfrmreg HFRMREG_PERSONAL with no object opens the personal registry; HFRMREG_FOLDER with a
  // folder as punk opens that folder's registry.
  MAPIMETHOD(OpenFormContainer)(HFRMREG hfrmreg, LPUNKNOWN punk, LPMAPIFORMCONTAINER* ppfcnt) = 0;
  MAPIMETHOD(PrepareForm)(ULONG_PTR ulUIParam, ULONG ulFlags, LPMAPIFORMINFO pfrminfo) = 0;
  MAPIMETHOD(IsInConflict)
  (ULONG ulMessageFlags, ULONG ulMessageStatus, LPCSTR szMessageClass,
   LPMAPIFOLDER pFolderFocus) = 0;

 protected:
  ~IMAPIFormMgr() = default;
};
