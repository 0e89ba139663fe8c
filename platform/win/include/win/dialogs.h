// Windows API: dialogs and the controls they are made of (buttons, static texts, edits).
//
// A dialog is a window of the class "#32770" made from a dialog template that its module
// registered (see win/resources.h); its controls are child windows made from the template's
// entries, in order, with the entry's id as their control id.  The dialog procedure gets
// WM_INITDIALOG first (after every control exists), then WM_COMMAND from its controls
// (LOWORD(wParam) the id, HIWORD(wParam) the notification, lParam the control), WM_NOTIFY, and
// WM_DESTROY when the dialog goes.  A procedure answers TRUE for a message it handled, and puts a
// message's own result in DWLP_MSGRESULT with SetWindowLongPtrA.
//
// Headless, a dialog shown is recorded in the UI transcript and its controls are driven by the
// actions a UI script gives for it (docs/ui-scripts.md); a dialog for which the script has nothing
// (left) is cancelled.
#pragma once

#include "win/types.h"
#include "win/user.h"

// ---- Dialogs --------------------------------------------------------------------------------

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// The dialog's window data, reached with Get/SetWindowLongPtrA.
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC ((int)sizeof(LRESULT))
#define DWLP_USER ((int)(sizeof(LRESULT) + sizeof(DLGPROC)))
#define DWL_MSGRESULT DWLP_MSGRESULT
#define DLGWINDOWEXTRA ((int)(sizeof(LRESULT) + sizeof(DLGPROC) + sizeof(LONG_PTR)))

// Dialog styles (stored; without effect headless except DS_SETFONT's font in MapDialogRect).
#define DS_ABSALIGN 0x0001u
#define DS_SYSMODAL 0x0002u
#define DS_3DLOOK 0x0004u
#define DS_LOCALEDIT 0x0020u
#define DS_SETFONT 0x0040u
#define DS_MODALFRAME 0x0080u
#define DS_NOIDLEMSG 0x0100u
#define DS_SETFOREGROUND 0x0200u
#define DS_CONTROL 0x0400u
#define DS_CENTER 0x0800u
#define DS_CONTEXTHELP 0x2000u

// Shows a modal dialog made from template `templateName` of module `instance` (an id made with
// MAKEINTRESOURCEA, or the template's name) and runs its message loop until EndDialog; answers
// EndDialog's result, or -1 when the template is missing (the last error says why) or the dialog
// could not be made.  The owner is disabled while the dialog is open.  Messages sent from other
// threads and processes (WM_COPYDATA) are handled all the while.  A dialog may open another.
extern "C" QV_EXPORT INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName,
                                                    HWND owner, DLGPROC dialogProc,
                                                    LPARAM initParam) noexcept;
#define DialogBoxA(instance, name, owner, proc) DialogBoxParamA(instance, name, owner, proc, 0)
// Makes a modeless dialog (WM_INITDIALOG has run when it answers) and shows it when the template
// has WS_VISIBLE; the caller's own message loop serves it and DestroyWindow ends it.  Null when
// the template is missing or the procedure's WM_INITDIALOG destroyed it.
extern "C" QV_EXPORT HWND WINAPI CreateDialogParamA(HINSTANCE instance, LPCSTR templateName,
                                                    HWND owner, DLGPROC dialogProc,
                                                    LPARAM initParam) noexcept;
// Ends a modal dialog with `result` once its procedure returns (the dialog is destroyed, then
// DialogBoxParamA answers the result).  FALSE for a window that is not a modal dialog.
extern "C" QV_EXPORT BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) noexcept;

// The control with id `id` among the dialog's children, or null.
extern "C" QV_EXPORT HWND WINAPI GetDlgItem(HWND dialog, int id) noexcept;
// A child window's control id; 0 for a top-level window or none.
extern "C" QV_EXPORT int WINAPI GetDlgCtrlID(HWND control) noexcept;
extern "C" QV_EXPORT BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text) noexcept;
// Copies a control's text as GetWindowTextA does; answers its length, 0 for no such control.
extern "C" QV_EXPORT UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR buffer,
                                                 int capacity) noexcept;
// SendMessageA to the dialog's control `id`; 0 for no such control.
extern "C" QV_EXPORT LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message,
                                                        WPARAM wParam, LPARAM lParam) noexcept;
// Checks radio button `check` and clears every other button with an id in first..last.
extern "C" QV_EXPORT BOOL WINAPI CheckRadioButton(HWND dialog, int first, int last,
                                                  int check) noexcept;
extern "C" QV_EXPORT BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check) noexcept;
// A button's BST_ state; 0 for no such control.
extern "C" QV_EXPORT UINT WINAPI IsDlgButtonChecked(HWND dialog, int id) noexcept;
// Turns a rectangle in the dialog's units into pixels.  The dialog's base units come from its
// font: 6 by 13 pixels for an 8-point font (and the system font), in proportion for other sizes;
// a horizontal unit is a quarter of the base width, a vertical one an eighth of the base height.
extern "C" QV_EXPORT BOOL WINAPI MapDialogRect(HWND dialog, LPRECT rect) noexcept;

// ---- Buttons ("BUTTON") ---------------------------------------------------------------------

#define BS_PUSHBUTTON 0x0000u
#define BS_DEFPUSHBUTTON 0x0001u
#define BS_CHECKBOX 0x0002u
#define BS_AUTOCHECKBOX 0x0003u
#define BS_RADIOBUTTON 0x0004u
#define BS_3STATE 0x0005u
#define BS_AUTO3STATE 0x0006u
#define BS_GROUPBOX 0x0007u
#define BS_AUTORADIOBUTTON 0x0009u
#define BS_TYPEMASK 0x000Fu

#define BST_UNCHECKED 0x0000u
#define BST_CHECKED 0x0001u
#define BST_INDETERMINATE 0x0002u

#define BM_GETCHECK 0x00F0u
#define BM_SETCHECK 0x00F1u
#define BM_CLICK 0x00F5u

// Notification (HIWORD of WM_COMMAND's wParam).
#define BN_CLICKED 0

// ---- Static texts ("STATIC") ----------------------------------------------------------------

#define SS_LEFT 0x0000u
#define SS_CENTER 0x0001u
#define SS_RIGHT 0x0002u
#define SS_ICON 0x0003u
#define SS_BITMAP 0x000Eu
#define SS_NOPREFIX 0x0080u

// ---- Edits ("EDIT") -------------------------------------------------------------------------

#define ES_LEFT 0x0000u
#define ES_MULTILINE 0x0004u
#define ES_UPPERCASE 0x0008u
#define ES_PASSWORD 0x0020u
#define ES_AUTOVSCROLL 0x0040u
#define ES_AUTOHSCROLL 0x0080u
#define ES_READONLY 0x0800u
#define ES_WANTRETURN 0x1000u

// EM_LIMITTEXT: wParam the most bytes the user may type (0: the default, 30000); the program's own
// WM_SETTEXT is not limited.
#define EM_LIMITTEXT 0x00C5u
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_GETLIMITTEXT 0x00D5u

// Notifications.  EN_CHANGE comes for every change of the text, the program's own included.
#define EN_SETFOCUS 0x0100u
#define EN_KILLFOCUS 0x0200u
#define EN_CHANGE 0x0300u

// ---- List boxes ("LISTBOX") ----------------------------------------------------------------

#define LBS_NOTIFY 0x0001u  // LBN_SELCHANGE and LBN_DBLCLK reach the parent
#define LBS_SORT 0x0002u    // LB_ADDSTRING keeps the entries sorted, without regard to ASCII case
#define LBS_NOINTEGRALHEIGHT 0x0100u
#define LBS_STANDARD (LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER)

#define LB_ERR (-1)
#define LB_ERRSPACE (-2)

// wParam and lParam as documented; indexes count from 0.  LB_GETTEXT copies the whole entry and a
// NUL: the buffer must hold LB_GETTEXTLEN + 1 bytes.  The LB_FIND* search from the entry after
// wParam (-1: from the first) round to it, without regard to ASCII case; LB_FINDSTRING and
// LB_SELECTSTRING by prefix, LB_FINDSTRINGEXACT by the whole text.
#define LB_ADDSTRING 0x0180u
#define LB_INSERTSTRING 0x0181u
#define LB_DELETESTRING 0x0182u
#define LB_RESETCONTENT 0x0184u
#define LB_SETCURSEL 0x0186u
#define LB_GETCURSEL 0x0188u
#define LB_GETTEXT 0x0189u
#define LB_GETTEXTLEN 0x018Au
#define LB_GETCOUNT 0x018Bu
#define LB_SELECTSTRING 0x018Cu
#define LB_FINDSTRING 0x018Fu
#define LB_GETITEMDATA 0x0199u
#define LB_SETITEMDATA 0x019Au
#define LB_FINDSTRINGEXACT 0x01A2u

// Notifications (with LBS_NOTIFY): the user changed the selection, or double-clicked an entry.
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2

// ---- Enabling and focus ---------------------------------------------------------------------

// Enables or disables a window (WM_ENABLE when the state changes); answers whether it was
// disabled before.  A disabled window takes no input and no focus.
extern "C" QV_EXPORT BOOL WINAPI EnableWindow(HWND window, BOOL enable) noexcept;
extern "C" QV_EXPORT BOOL WINAPI IsWindowEnabled(HWND window) noexcept;
// Gives a window of the calling thread the keyboard focus (WM_KILLFOCUS to the one that had it,
// WM_SETFOCUS to it) and answers the previous focus; null, with nothing changed, for a window
// that does not exist, is disabled, or belongs to another thread.
extern "C" QV_EXPORT HWND WINAPI SetFocus(HWND window) noexcept;
extern "C" QV_EXPORT HWND WINAPI GetFocus(void) noexcept;
