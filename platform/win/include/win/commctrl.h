// Windows API: the common controls the system uses: image lists, the tree view ("SysTreeView32"),
// the list view ("SysListView32"), the toolbar ("ToolbarWindow32") and property sheets.  Declared
// from the published documentation, with Windows names and widths; programs include <commctrl.h>.
#pragma once

#include "win/dialogs.h"
#include "win/types.h"
#include "win/user.h"

// ---- Notifications (WM_NOTIFY) --------------------------------------------------------------

// The header every WM_NOTIFY's lParam starts with.
typedef struct tagNMHDR {
  HWND hwndFrom;    // the control
  UINT_PTR idFrom;  // its control id
  UINT code;        // the notification (negative numbers, as UINT)
} NMHDR, *LPNMHDR;

// ---- Image lists ----------------------------------------------------------------------------

typedef struct _IMAGELIST* HIMAGELIST;

#define ILC_MASK 0x0001u
#define ILC_COLOR 0x0000u
#define ILC_COLOR4 0x0004u
#define ILC_COLOR8 0x0008u
#define ILC_COLOR16 0x0010u
#define ILC_COLOR24 0x0018u
#define ILC_COLOR32 0x0020u

// A list of images of cx by cy pixels, room for `initial` of them, growing by `grow` (at least
// one) when full.  Null for a size that is not positive.  ImageList_Destroy frees it.
extern "C" QV_EXPORT HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int initial,
                                                        int grow) noexcept;
extern "C" QV_EXPORT BOOL WINAPI ImageList_Destroy(HIMAGELIST list) noexcept;
// Adds the images of a bitmap (its width divided by cx of them, each cx by cy, copied; the mask
// is kept for nothing); answers the index of the first, or -1 for a bitmap narrower than one
// image or of another height.
extern "C" QV_EXPORT int WINAPI ImageList_Add(HIMAGELIST list, HBITMAP image,
                                              HBITMAP mask) noexcept;
extern "C" QV_EXPORT int WINAPI ImageList_GetImageCount(HIMAGELIST list) noexcept;

// ---- Tree view ("SysTreeView32") ------------------------------------------------------------

#define WC_TREEVIEWA "SysTreeView32"

typedef struct _TREEITEM* HTREEITEM;

#define TVI_ROOT ((HTREEITEM)(ULONG_PTR)-0x10000)
#define TVI_FIRST ((HTREEITEM)(ULONG_PTR)-0x0FFFF)
#define TVI_LAST ((HTREEITEM)(ULONG_PTR)-0x0FFFE)
#define TVI_SORT ((HTREEITEM)(ULONG_PTR)-0x0FFFD)

#define TVS_HASBUTTONS 0x0001u
#define TVS_HASLINES 0x0002u
#define TVS_LINESATROOT 0x0004u
#define TVS_EDITLABELS 0x0008u
#define TVS_DISABLEDRAGDROP 0x0010u
#define TVS_SHOWSELALWAYS 0x0020u

#define TVIF_TEXT 0x0001u
#define TVIF_IMAGE 0x0002u
#define TVIF_PARAM 0x0004u
#define TVIF_STATE 0x0008u
#define TVIF_HANDLE 0x0010u
#define TVIF_SELECTEDIMAGE 0x0020u
#define TVIF_CHILDREN 0x0040u

#define TVIS_SELECTED 0x0002u
#define TVIS_EXPANDED 0x0020u
#define TVIS_EXPANDEDONCE 0x0040u

typedef struct tagTVITEMA {
  UINT mask;        // TVIF_ bits: which of the fields below count
  HTREEITEM hItem;  // the item (TVM_GETITEMA, TVM_SETITEMA)
  UINT state;       // TVIS_ bits
  UINT stateMask;
  LPSTR pszText;       // the text; TVM_GETITEMA copies into it
  int cchTextMax;      // pszText's capacity for TVM_GETITEMA
  int iImage;          // image index in the normal image list
  int iSelectedImage;  // image index while selected
  int cChildren;  // 1: the item has children (an expand button) even before they exist; 0: none
  LPARAM lParam;  // the program's value
} TVITEMA, *LPTVITEMA;

typedef struct tagTVINSERTSTRUCTA {
  HTREEITEM hParent;       // TVI_ROOT (or null) for a top item
  HTREEITEM hInsertAfter;  // TVI_FIRST, TVI_LAST, TVI_SORT or a sibling
  TVITEMA item;
} TVINSERTSTRUCTA, *LPTVINSERTSTRUCTA;

#define TV_FIRST 0x1100u
#define TVM_INSERTITEMA (TV_FIRST + 0)
#define TVM_DELETEITEM (TV_FIRST + 1)
#define TVM_EXPAND (TV_FIRST + 2)
#define TVM_GETCOUNT (TV_FIRST + 5)
#define TVM_GETIMAGELIST (TV_FIRST + 8)
#define TVM_SETIMAGELIST (TV_FIRST + 9)
#define TVM_GETNEXTITEM (TV_FIRST + 10)
#define TVM_SELECTITEM (TV_FIRST + 11)
#define TVM_GETITEMA (TV_FIRST + 12)
#define TVM_SETITEMA (TV_FIRST + 13)

#define TVE_COLLAPSE 0x0001u
#define TVE_EXPAND 0x0002u
#define TVE_TOGGLE 0x0003u

#define TVGN_ROOT 0x0000u
#define TVGN_NEXT 0x0001u
#define TVGN_PREVIOUS 0x0002u
#define TVGN_PARENT 0x0003u
#define TVGN_CHILD 0x0004u
#define TVGN_CARET 0x0009u

#define TVSIL_NORMAL 0
#define TVSIL_STATE 2

// What TVN_ notifications carry.
typedef struct tagNMTREEVIEWA {
  NMHDR hdr;
  UINT action;      // TVE_ for expanding; TVC_ for a selection change
  TVITEMA itemOld;  // the item selected before (selection changes)
  TVITEMA itemNew;  // the item concerned: handle, state and lParam filled in
  POINT ptDrag;
} NMTREEVIEWA, *LPNMTREEVIEWA;

#define TVC_UNKNOWN 0x0000u
#define TVC_BYMOUSE 0x0001u
#define TVC_BYKEYBOARD 0x0002u

#define TVN_FIRST (0u - 400u)
#define TVN_SELCHANGINGA (TVN_FIRST - 1)
#define TVN_SELCHANGEDA (TVN_FIRST - 2)
#define TVN_ITEMEXPANDINGA (TVN_FIRST - 5)
#define TVN_ITEMEXPANDEDA (TVN_FIRST - 6)

// ---- List view ("SysListView32") ------------------------------------------------------------
//
// Report style only: columns with a heading and a width, items of one text per column (the first
// column's is the item's, the others its sub-items), and a selection.

#define WC_LISTVIEWA "SysListView32"

#define LVS_REPORT 0x0001u
#define LVS_SINGLESEL 0x0004u
#define LVS_SHOWSELALWAYS 0x0008u

#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002

#define LVCF_FMT 0x0001u
#define LVCF_WIDTH 0x0002u
#define LVCF_TEXT 0x0004u
#define LVCF_SUBITEM 0x0008u

// One column.
typedef struct tagLVCOLUMNA {
  UINT mask;       // LVCF_ bits: which of the fields below count
  int fmt;         // LVCFMT_ alignment
  int cx;          // width in pixels
  LPSTR pszText;   // the heading; LVM_GETCOLUMNA copies into it
  int cchTextMax;  // pszText's capacity for LVM_GETCOLUMNA
  int iSubItem;    // the sub-item the column shows
} LVCOLUMNA, *LPLVCOLUMNA;

#define LVIF_TEXT 0x0001u
#define LVIF_IMAGE 0x0002u
#define LVIF_PARAM 0x0004u
#define LVIF_STATE 0x0008u

#define LVIS_FOCUSED 0x0001u
#define LVIS_SELECTED 0x0002u

// One item or sub-item.
typedef struct tagLVITEMA {
  UINT mask;     // LVIF_ bits
  int iItem;     // the item's index
  int iSubItem;  // 0 for the item, else the sub-item (column) whose text is meant
  UINT state;    // LVIS_ bits
  UINT stateMask;
  LPSTR pszText;  // the text; LVM_GETITEMA and LVM_GETITEMTEXTA copy into it
  int cchTextMax;
  int iImage;
  LPARAM lParam;  // the program's value
  int iIndent;
} LVITEMA, *LPLVITEMA;

// What LVN_ notifications carry.
typedef struct tagNMLISTVIEW {
  NMHDR hdr;
  int iItem;       // the item concerned, -1 for none
  int iSubItem;    // the column clicked (LVN_COLUMNCLICK)
  UINT uNewState;  // LVN_ITEMCHANGED: the LVIS_ state after and before
  UINT uOldState;
  UINT uChanged;  // LVIF_STATE for a state change
  POINT ptAction;
  LPARAM lParam;  // the item's value
} NMLISTVIEW, *LPNMLISTVIEW;

#define LVNI_ALL 0x0000u
#define LVNI_FOCUSED 0x0001u
#define LVNI_SELECTED 0x0002u

#define LVM_FIRST 0x1000u
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_GETITEMA (LVM_FIRST + 5)
#define LVM_SETITEMA (LVM_FIRST + 6)
#define LVM_INSERTITEMA (LVM_FIRST + 7)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_GETCOLUMNA (LVM_FIRST + 25)
#define LVM_SETCOLUMNA (LVM_FIRST + 26)
#define LVM_INSERTCOLUMNA (LVM_FIRST + 27)
#define LVM_DELETECOLUMN (LVM_FIRST + 28)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_GETITEMTEXTA (LVM_FIRST + 45)
#define LVM_SETITEMTEXTA (LVM_FIRST + 46)

#define LVN_FIRST (0u - 100u)
#define LVN_ITEMCHANGED (LVN_FIRST - 1)
#define LVN_COLUMNCLICK (LVN_FIRST - 8)

// ---- Toolbar ("ToolbarWindow32") ------------------------------------------------------------

#define TOOLBARCLASSNAMEA "ToolbarWindow32"

// Where TB_ADDBITMAP takes its images from: bitmap nID of module hInst, or, with a null hInst, the
// bitmap handle in nID (the toolbar copies it).
typedef struct tagTBADDBITMAP {
  HINSTANCE hInst;
  UINT_PTR nID;
} TBADDBITMAP, *LPTBADDBITMAP;

#define TBSTATE_CHECKED 0x01u
#define TBSTATE_PRESSED 0x02u
#define TBSTATE_ENABLED 0x04u
#define TBSTATE_HIDDEN 0x08u

#define BTNS_BUTTON 0x00u
#define BTNS_SEP 0x01u
#define BTNS_CHECK 0x02u
#define TBSTYLE_BUTTON BTNS_BUTTON
#define TBSTYLE_SEP BTNS_SEP

// One button.  The padding after fsStyle is 6 bytes on a 64-bit platform (2 on a 32-bit one), so
// that dwData is pointer-aligned.
typedef struct _TBBUTTON {
  int iBitmap;    // index of its image among the toolbar's images
  int idCommand;  // the WM_COMMAND id a click sends to the toolbar's parent
  BYTE fsState;   // TBSTATE_ bits
  BYTE fsStyle;   // BTNS_ bits
  BYTE bReserved[sizeof(void*) == 8 ? 6 : 2];
  DWORD_PTR dwData;  // the program's value
  INT_PTR iString;   // index of its text, or -1 for none
} TBBUTTON, *PTBBUTTON, *LPTBBUTTON;

// TB_ADDBITMAP: wParam the number of images the bitmap holds (the bitmap is cut into that many of
// equal width), lParam a TBADDBITMAP; answers the index of the first image, or -1.
#define TB_ADDBITMAP (WM_USER + 19)
// TB_ADDBUTTONSA: wParam the count, lParam the TBBUTTON array (copied); TRUE or FALSE.
#define TB_ADDBUTTONSA (WM_USER + 20)
#define TB_GETBUTTON (WM_USER + 23)
#define TB_BUTTONCOUNT (WM_USER + 24)
#define TB_ENABLEBUTTON (WM_USER + 1)
#define TB_ISBUTTONENABLED (WM_USER + 9)

// ---- Property sheets ------------------------------------------------------------------------
//
// A sheet is a modal dialog with OK, Cancel, Apply and Help that hosts pages, one shown at a time.
// A page is a child dialog made from its template when it is first shown; its procedure gets
// WM_INITDIALOG with a pointer to the sheet's copy of its PROPSHEETPAGEA, then the PSN_
// notifications (WM_NOTIFY with a PSHNOTIFY), whose answers it gives through DWLP_MSGRESULT.

typedef struct _PSP* HPROPSHEETPAGE;
struct _PROPSHEETPAGEA;
typedef UINT(CALLBACK* LPFNPSPCALLBACKA)(HWND, UINT, struct _PROPSHEETPAGEA*);

#define PSP_DEFAULT 0x0000u
#define PSP_USETITLE 0x0008u
#define PSP_HASHELP 0x0020u
#define PSP_USECALLBACK 0x0080u

#define PSPCB_RELEASE 1
#define PSPCB_CREATE 2

// A page, as the program describes it.  dwSize is sizeof(PROPSHEETPAGEA): the size of this
// declaration on this platform, not a number from another one.
typedef struct _PROPSHEETPAGEA {
  DWORD dwSize;                  // sizeof(PROPSHEETPAGEA)
  DWORD dwFlags;                 // PSP_ bits
  HINSTANCE hInstance;           // the module of the template
  LPCSTR pszTemplate;            // the page's dialog template: an id (MAKEINTRESOURCEA) or a name
  HICON hIcon;                   // kept
  LPCSTR pszTitle;               // the tab's title with PSP_USETITLE, else the template's caption
  DLGPROC pfnDlgProc;            // the page's dialog procedure
  LPARAM lParam;                 // the program's value
  LPFNPSPCALLBACKA pfnCallback;  // with PSP_USECALLBACK: PSPCB_CREATE before the page is made
                                 // (0 stops it), PSPCB_RELEASE when the page goes
  UINT* pcRefParent;             // kept
} PROPSHEETPAGEA, *LPPROPSHEETPAGEA;
typedef const PROPSHEETPAGEA* LPCPROPSHEETPAGEA;

// A page object made from a description (copied); null when dwSize is not sizeof(PROPSHEETPAGEA)
// or there is no procedure.  A sheet given the page destroys it; otherwise
// DestroyPropertySheetPage does.
extern "C" QV_EXPORT HPROPSHEETPAGE WINAPI
CreatePropertySheetPageA(LPCPROPSHEETPAGEA page) noexcept;
extern "C" QV_EXPORT BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE page) noexcept;

#define PSH_DEFAULT 0x0000u
#define PSH_PROPSHEETPAGE 0x0008u  // ppsp holds descriptions, not page objects
#define PSH_HASHELP 0x0200u
#define PSH_NOAPPLYNOW 0x0080u

typedef struct _PROPSHEETHEADERA {
  DWORD dwSize;     // sizeof(PROPSHEETHEADERA)
  DWORD dwFlags;    // PSH_ bits
  HWND hwndParent;  // the owner
  HINSTANCE hInstance;
  HICON hIcon;
  LPCSTR pszCaption;  // the sheet's title
  UINT nPages;
  UINT nStartPage;  // the page shown first
  union {
    LPCPROPSHEETPAGEA ppsp;  // with PSH_PROPSHEETPAGE: nPages descriptions
    HPROPSHEETPAGE* phpage;  // otherwise: nPages page objects, destroyed by the sheet
  };
  void* pfnCallback;  // kept
} PROPSHEETHEADERA, *LPPROPSHEETHEADERA;
typedef const PROPSHEETHEADERA* LPCPROPSHEETHEADERA;

// Shows the sheet modally; answers 1 when it was closed with OK, 0 with Cancel, -1 when it could
// not be shown (a bad header, or no page that could be made).
extern "C" QV_EXPORT INT_PTR WINAPI PropertySheetA(LPCPROPSHEETHEADERA header) noexcept;

typedef struct _PSHNOTIFY {
  NMHDR hdr;      // hwndFrom: the sheet; idFrom 0; code: PSN_
  LPARAM lParam;  // PSN_APPLY: TRUE when the sheet closes (OK), FALSE for Apply
} PSHNOTIFY, *LPPSHNOTIFY;

#define PSN_FIRST (0u - 200u)
#define PSN_SETACTIVE (PSN_FIRST - 0)  // the page is shown; answer 0
#define PSN_KILLACTIVE \
  (PSN_FIRST - 1)                  // the page is left; answer TRUE to keep it (its data is wrong)
#define PSN_APPLY (PSN_FIRST - 2)  // keep the changes; answer a PSNRET_
#define PSN_RESET (PSN_FIRST - 3)  // the sheet is cancelled
#define PSN_HELP (PSN_FIRST - 5)   // the Help button was pressed

#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1               // the sheet stays open and shows this page
#define PSNRET_INVALID_NOCHANGEPAGE 2  // the sheet stays open on the page it shows

// The sheet's buttons, and the messages a page sends its sheet (GetParent of the page).
#define ID_APPLY_NOW 0x3021
#define PSM_SETCURSEL (WM_USER + 101)  // wParam: the page's index; TRUE when it is shown
#define PSM_CHANGED (WM_USER + 104)    // wParam: the page; enables Apply
#define PSM_UNCHANGED (WM_USER + 109)
