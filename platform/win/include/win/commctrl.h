// Windows API: the common controls the system uses: image lists, the tree view ("SysTreeView32")
// and the toolbar ("ToolbarWindow32").  Declared from the published documentation, with Windows names and widths;
// programs include <commctrl.h>.
#pragma once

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
extern "C" QV_EXPORT HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) noexcept;
extern "C" QV_EXPORT BOOL WINAPI ImageList_Destroy(HIMAGELIST list) noexcept;
// Adds the images of a bitmap (its width divided by cx of them, each cx by cy, copied; the mask
// is kept for nothing); answers the index of the first, or -1 for a bitmap narrower than one
// image or of another height.
extern "C" QV_EXPORT int WINAPI ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) noexcept;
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
  UINT mask;           // TVIF_ bits: which of the fields below count
  HTREEITEM hItem;     // the item (TVM_GETITEMA, TVM_SETITEMA)
  UINT state;          // TVIS_ bits
  UINT stateMask;
  LPSTR pszText;       // the text; TVM_GETITEMA copies into it
  int cchTextMax;      // pszText's capacity for TVM_GETITEMA
  int iImage;          // image index in the normal image list
  int iSelectedImage;  // image index while selected
  int cChildren;       // 1: the item has children (an expand button) even before they exist; 0: none
  LPARAM lParam;       // the program's value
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
  int iBitmap;      // index of its image among the toolbar's images
  int idCommand;    // the WM_COMMAND id a click sends to the toolbar's parent
  BYTE fsState;     // TBSTATE_ bits
  BYTE fsStyle;     // BTNS_ bits
  BYTE bReserved[sizeof(void*) == 8 ? 6 : 2];
  DWORD_PTR dwData; // the program's value
  INT_PTR iString;  // index of its text, or -1 for none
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
