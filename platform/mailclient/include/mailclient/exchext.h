// The mail client's extension interfaces: what a client extension implements (IExchExt and the
// interfaces it answers to QueryInterface) and what the client hands it (IExchExtCallback), as
// abstract classes whose methods are in their published slot order.
//
// A library registered as a client extension exports one entry point of type LPFNEXCHEXTENTRY;
// every call yields a new extension object with one reference, which the client owns and gives back
// with Release.  The client installs each object into one extension context (EECONTEXT_); an
// object that answers S_FALSE to Install is released and never called again.  The callback is
// owned by the client and lives for the duration of the call it is passed to; an extension that
// keeps it must AddRef it.  Numbers the interfaces leave open are ours: docs/qvclient.md lists
// them.
#pragma once

#include "mapi/mapi.h"
#include "win/commctrl.h"
#include "win/user.h"

class IExchExt;
class IExchExtCallback;
class IExchExtCommands;
class IExchExtUserEvents;
class IExchExtPropertySheets;
typedef IExchExt* LPEXCHEXT;
typedef IExchExtCallback* LPEXCHEXTCALLBACK;
typedef IExchExtCommands* LPEXCHEXTCOMMANDS;
typedef IExchExtUserEvents* LPEXCHEXTUSEREVENTS;
typedef IExchExtPropertySheets* LPEXCHEXTPROPERTYSHEETS;

// The entry point a registration names: a new extension object, or null when none can be made.
typedef LPEXCHEXT(CALLBACK* LPFNEXCHEXTENTRY)(void);

inline constexpr GUID IID_IExchExtCallback = {
    0x00020D10, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IExchExt = {
    0x00020D11, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IExchExtCommands = {
    0x00020D12, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IExchExtUserEvents = {
    0x00020D13, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IExchExtPropertySheets = {
    0x00020D17, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Extension contexts: where an object is installed.
#define EECONTEXT_SESSION 1  // the client's session, for the client's whole life
#define EECONTEXT_VIEWER 2   // one viewer window
#define EECONTEXT_REMOTEVIEWER 3
#define EECONTEXT_SEARCHVIEWER 4
#define EECONTEXT_ADDRBOOK 5
#define EECONTEXT_SENDNOTEMESSAGE 6
#define EECONTEXT_READNOTEMESSAGE 7
#define EECONTEXT_SENDPOSTMESSAGE 8
#define EECONTEXT_READPOSTMESSAGE 9
#define EECONTEXT_READREPORTMESSAGE 10
#define EECONTEXT_SENDRESENDMESSAGE 11
#define EECONTEXT_PROPERTYSHEETS 12  // one property sheet while it is open
#define EECONTEXT_ADVANCEDCRITERIA 13
#define EECONTEXT_TASK 14

// Install flags.
#define EE_MODAL 0x00000001u  // the context is modal

// GetVersion flags, and the client's build version: high 16 bits the major number.
#define EECBGV_GETBUILDVERSION 0x00000001u
#define EECBGV_GETACTUALVERSION 0x00000002u
#define EECBGV_GETVIRTUALVERSION 0x00000004u
#define EECBGV_BUILDVERSION_MAJOR 0x000D0000u
#define EECBGV_BUILDVERSION_MAJOR_MASK 0xFFFF0000u

// Toolbar identifiers.
#define EETBID_STANDARD 1  // the standard toolbar of a viewer

// QueryHelpText kinds.
#define EECQHT_STATUS 0x00000001u   // the status-bar text of a command
#define EECQHT_TOOLTIP 0x00000002u  // the tooltip of a toolbar command

// Property sheet kinds: the flags of GetMaxPageCount and GetPages.
#define EEPS_MESSAGE 0x00000001u
#define EEPS_FOLDER 0x00000002u
#define EEPS_STORE 0x00000003u
#define EEPS_TOOLSOPTIONS 0x00000004u

// One toolbar the client offers to InstallCommands.  itbbBase is the index the next added button
// takes; an extension that adds buttons advances it by their number.
typedef struct {
  HWND hwnd;      // the toolbar window
  ULONG tbid;     // EETBID_
  ULONG ulFlags;  // reserved, 0
  UINT itbbBase;  // the index of the next button
} TBENTRY, *LPTBENTRY;

// What the client answers its extensions with.
class IExchExtCallback : public IUnknown {
 public:
  // The client's version of the kind flags name (EECBGV_GETBUILDVERSION and the others).
  MAPIMETHOD(GetVersion)(ULONG* lpulVersion, ULONG ulFlags) = 0;
  // The context's window (a viewer's main window, a sheet's owner).
  MAPIMETHOD(GetWindow)(HWND* lphwnd) = 0;
  // The context window's menu bar.
  MAPIMETHOD(GetMenu)(HMENU* lphmenu) = 0;
  // The toolbar window of tbid; MAPI_E_NOT_FOUND without one.
  MAPIMETHOD(GetToolbar)(ULONG tbid, HWND* lphwndToolbar) = 0;
  // The session and its address book, each with one reference for the caller (either may be null).
  MAPIMETHOD(GetSession)(LPMAPISESSION* lppses, LPADRBOOK* lppab) = 0;
  // The store and the object of the context (the selected folder, the object whose sheet is
  // open), each with one reference for the caller; either may be null.
  MAPIMETHOD(GetObject)(LPMDB* lppmdb, LPMAPIPROP* lppmp) = 0;
  MAPIMETHOD(GetSelectionCount)(ULONG* lpceid) = 0;
  // Selected item lIndex: its entry identifier in memory from MAPIAllocateBuffer (the caller frees
  // it), its object type (MAPI_STORE, MAPI_FOLDER, MAPI_MESSAGE), its message class cut to
  // cbMsgClass bytes with its NUL, and its message flags.  Any out pointer may be null.
  MAPIMETHOD(GetSelectionItem)
  (ULONG lIndex, ULONG* lpcbEid, LPENTRYID* lppeid, ULONG* lpulType, LPSTR lpszMsgClass,
   ULONG cbMsgClass, ULONG* lpulMsgFlags, ULONG ulFlags) = 0;
  // The popup holding the client's command cmdid and its position there (first and last equal
  // for a single item); MAPI_E_NOT_FOUND when the client has no such command.
  MAPIMETHOD(GetMenuPos)
  (ULONG cmdid, HMENU* lphmenu, ULONG* lpmposMin, ULONG* lpmposMax, ULONG ulFlags) = 0;

 protected:
  ~IExchExtCallback() = default;
};

// The extension object: installed once into its context.
class IExchExt : public IUnknown {
 public:
  // S_OK to stay in the context, S_FALSE to refuse it (the client then releases the object).
  MAPIMETHOD(Install)(LPEXCHEXTCALLBACK lpeecb, ULONG mecontext, ULONG ulFlags) = 0;

 protected:
  ~IExchExt() = default;
};

// Menu items and toolbar buttons of an extension in a viewer.
class IExchExtCommands : public IUnknown {
 public:
  // Adds the extension's items to hmenu and buttons to the toolbars of lptbeArray; *lpcmdidBase
  // is the first command id the extension may use and comes back as the next free one.
  MAPIMETHOD(InstallCommands)
  (LPEXCHEXTCALLBACK lpeecb, HWND hwnd, HMENU hmenu, UINT* lpcmdidBase, LPTBENTRY lptbeArray,
   UINT ctbe, ULONG ulFlags) = 0;
  // Before a menu of the window opens.
  virtual void STDMETHODCALLTYPE InitMenu(LPEXCHEXTCALLBACK lpeecb) = 0;
  // S_OK when the extension carried out cmdid; S_FALSE leaves it to the client.
  MAPIMETHOD(DoCommand)(LPEXCHEXTCALLBACK lpeecb, UINT cmdid) = 0;
  MAPIMETHOD(Help)(LPEXCHEXTCALLBACK lpeecb, UINT cmdid) = 0;
  // The status text or tooltip (EECQHT_) of cmdid into lpsz of cch bytes; S_FALSE when none.
  MAPIMETHOD(QueryHelpText)(UINT cmdid, ULONG ulFlags, LPSTR lpsz, UINT cch) = 0;
  // Fills button itbb of toolbar tbid and its description; S_FALSE when it is not the extension's.
  MAPIMETHOD(QueryButtonInfo)
  (ULONG tbid, UINT itbb, LPTBBUTTON ptbb, LPSTR lpsz, UINT cch, ULONG ulFlags) = 0;
  MAPIMETHOD(ResetToolbar)(ULONG tbid, ULONG ulFlags) = 0;

 protected:
  ~IExchExtCommands() = default;
};

// What the user does in a viewer.
class IExchExtUserEvents : public IUnknown {
 public:
  // The selection in the contents pane changed.
  virtual void STDMETHODCALLTYPE OnSelectionChange(LPEXCHEXTCALLBACK lpeecb) = 0;
  // The selected object (store, folder or message) changed.
  virtual void STDMETHODCALLTYPE OnObjectChange(LPEXCHEXTCALLBACK lpeecb) = 0;

 protected:
  ~IExchExtUserEvents() = default;
};

// Pages an extension adds to a property sheet.
class IExchExtPropertySheets : public IUnknown {
 public:
  // The most pages the extension adds to a sheet of kind ulFlags (EEPS_).
  virtual ULONG STDMETHODCALLTYPE GetMaxPageCount(ULONG ulFlags) = 0;
  // Fills up to GetMaxPageCount descriptions from lppsp on and sets *lpcpsp to their number.
  MAPIMETHOD(GetPages)
  (LPEXCHEXTCALLBACK lpeecb, ULONG ulFlags, LPPROPSHEETPAGEA lppsp, ULONG* lpcpsp) = 0;
  // When the sheet closes, with the pages GetPages filled.
  virtual void STDMETHODCALLTYPE FreePages(LPPROPSHEETPAGEA lppsp, ULONG ulFlags, ULONG cpsp) = 0;

 protected:
  ~IExchExtPropertySheets() = default;
};
