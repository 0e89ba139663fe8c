// Windows API: user side (message boxes, beeps, cursors, help, window classes and windows,
// messages and message loops, the desktop shared by the processes of one user).
//
// Windows are objects of this layer.  Top-level windows are visible to the other processes of the
// same user: EnumWindows and FindWindowA see them as HWNDs of this layer, and SendMessageA
// delivers WM_COPYDATA (with a copy of its data), WM_SETTEXT and value-only messages (WM_NULL,
// WM_CLOSE, WM_USER and above, registered messages) to the owning thread's message loop.
// Message boxes, beeps, cursor changes and help calls go to the UI backend (headless by default;
// see qv/ui_script.h), which answers from a script or the terminal and records every event.
#pragma once

#include "win/types.h"

// ---- Errors of the user side (GetLastError) ----------------------------------------------------

#define ERROR_MESSAGE_SYNC_ONLY 1159L  // a message that can only be sent was posted
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_INVALID_MENU_HANDLE 1401L
#define ERROR_TLW_WITH_WSCHILD 1406L  // WS_CHILD without a parent window
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_WINDOW_OF_OTHER_THREAD 1408L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CHILD_WINDOW_MENU 1436L  // a child window has no menu bar
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_CLASS_HAS_WINDOWS 1412L
#define ERROR_INVALID_INDEX 1413L
#define ERROR_CONTROL_ID_NOT_FOUND 1421L
#define ERROR_INVALID_MSGBOX_STYLE 1438L
#define ERROR_MENU_ITEM_NOT_FOUND 1456L

// ---- Message boxes and beeps -----------------------------------------------------------------

// Buttons (the low four bits of the type).
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_CANCELTRYCONTINUE 0x00000006u
#define MB_TYPEMASK 0x0000000Fu

// Icons (bits 4 to 7); the icon also selects the sound of MessageBeep.
#define MB_ICONHAND 0x00000010u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0u

// The default button (bits 8 to 11).
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_DEFBUTTON4 0x00000300u
#define MB_DEFMASK 0x00000F00u

// Modality and placement; accepted and without effect on a headless desktop.
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_HELP 0x00004000u
#define MB_NOFOCUS 0x00008000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_DEFAULT_DESKTOP_ONLY 0x00020000u
#define MB_TOPMOST 0x00040000u
#define MB_RIGHT 0x00080000u
#define MB_RTLREADING 0x00100000u

// The answers of a message box (and the command ids of the standard buttons).
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9
#define IDTRYAGAIN 10
#define IDCONTINUE 11

// Shows a modal message box and answers the button chosen (IDOK ...), or 0 when the arguments
// are invalid (a button set other than the seven above).  A null caption shows "Error", a null
// text an empty one.  The owner may be null.
extern "C" QV_EXPORT int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption,
                                            UINT type) noexcept;

// Plays the sound of an icon type (MB_OK, MB_ICONHAND ...) or the simple beep (0xFFFFFFFF).
#define MB_SIMPLEBEEP 0xFFFFFFFFu
extern "C" QV_EXPORT BOOL WINAPI MessageBeep(UINT type) noexcept;

// ---- Help ------------------------------------------------------------------------------------

#define HELP_CONTEXT 0x0001u
#define HELP_QUIT 0x0002u
#define HELP_INDEX 0x0003u
#define HELP_CONTENTS 0x0003u
#define HELP_HELPONHELP 0x0004u
#define HELP_SETINDEX 0x0005u
#define HELP_SETCONTENTS 0x0005u
#define HELP_CONTEXTPOPUP 0x0008u
#define HELP_FORCEFILE 0x0009u
#define HELP_KEY 0x0101u
#define HELP_FINDER 0x000Bu

// Opens a help file at a topic.  Headless, the request is recorded (file, command, data) and
// answered TRUE; a null file with a command other than HELP_QUIT answers FALSE.
extern "C" QV_EXPORT BOOL WINAPI WinHelpA(HWND owner, LPCSTR helpFile, UINT command,
                                          ULONG_PTR data) noexcept;

// ---- Cursors ---------------------------------------------------------------------------------

// The system cursors, loaded with a null instance: LoadCursorA(NULL, IDC_WAIT).
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
#define IDC_UPARROW MAKEINTRESOURCEA(32516)
#define IDC_SIZENWSE MAKEINTRESOURCEA(32642)
#define IDC_SIZENESW MAKEINTRESOURCEA(32643)
#define IDC_SIZEWE MAKEINTRESOURCEA(32644)
#define IDC_SIZENS MAKEINTRESOURCEA(32645)
#define IDC_SIZEALL MAKEINTRESOURCEA(32646)
#define IDC_NO MAKEINTRESOURCEA(32648)
#define IDC_HAND MAKEINTRESOURCEA(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEA(32650)
#define IDC_HELP MAKEINTRESOURCEA(32651)

// Answers the shared handle of a system cursor (instance null, name one of the IDC_ values), or
// null for an unknown name or a module's own cursor resource (modules carry none here).
extern "C" QV_EXPORT HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) noexcept;
// Makes a cursor the current one and answers the previous one (null when there was none).  The
// process starts with the arrow.  A change of cursor is recorded in the UI transcript.
extern "C" QV_EXPORT HCURSOR WINAPI SetCursor(HCURSOR cursor) noexcept;
extern "C" QV_EXPORT HCURSOR WINAPI GetCursor(void) noexcept;

// ---- Window classes and windows --------------------------------------------------------------

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);

// Class styles (stored, without effect headless).
#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#define CS_DBLCLKS 0x0008u
#define CS_OWNDC 0x0020u
#define CS_CLASSDC 0x0040u
#define CS_PARENTDC 0x0080u
#define CS_NOCLOSE 0x0200u
#define CS_SAVEBITS 0x0800u
#define CS_GLOBALCLASS 0x4000u

typedef struct tagWNDCLASSA {
  UINT style;            // CS_ values
  WNDPROC lpfnWndProc;   // the procedure of every window of the class
  int cbClsExtra;        // extra bytes of the class (kept, unused)
  int cbWndExtra;        // extra bytes of each window, reached with Get/SetWindowLongPtrA
  HINSTANCE hInstance;   // the module that registers the class
  HICON hIcon;           // kept
  HCURSOR hCursor;       // kept
  HBRUSH hbrBackground;  // kept
  LPCSTR lpszMenuName;   // kept
  LPCSTR lpszClassName;  // the class name (case-insensitive), or an atom
} WNDCLASSA, *PWNDCLASSA, *LPWNDCLASSA;

typedef struct tagWNDCLASSEXA {
  UINT cbSize;  // sizeof(WNDCLASSEXA)
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;  // kept
} WNDCLASSEXA, *PWNDCLASSEXA, *LPWNDCLASSEXA;

// What WM_NCCREATE and WM_CREATE receive in lParam.
typedef struct tagCREATESTRUCTA {
  LPVOID lpCreateParams;  // the last argument of CreateWindowExA
  HINSTANCE hInstance;
  HMENU hMenu;  // a child's identifier
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;

// Window styles.
#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_MINIMIZE 0x20000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_MAXIMIZE 0x01000000u
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_DLGFRAME 0x00400000u
#define WS_VSCROLL 0x00200000u
#define WS_HSCROLL 0x00100000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

#define WS_EX_DLGMODALFRAME 0x00000001u
#define WS_EX_TOPMOST 0x00000008u
#define WS_EX_TOOLWINDOW 0x00000080u
#define WS_EX_WINDOWEDGE 0x00000100u
#define WS_EX_CLIENTEDGE 0x00000200u
#define WS_EX_CONTROLPARENT 0x00010000u
#define WS_EX_APPWINDOW 0x00040000u

#define CW_USEDEFAULT ((int)0x80000000)

// Special window handles.
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)(LONG_PTR)-1)
#define HWND_NOTOPMOST ((HWND)(LONG_PTR)-2)
#define HWND_MESSAGE ((HWND)(LONG_PTR)-3)
#define HWND_BROADCAST ((HWND)0xFFFF)

// Registers a window class of this process; answers its atom, or 0 (a class of that name
// exists already, no name, or no procedure).
extern "C" QV_EXPORT ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass) noexcept;
extern "C" QV_EXPORT ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* windowClass) noexcept;
// Removes a class that no window uses any more.
extern "C" QV_EXPORT BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE instance) noexcept;

// Creates a window of a registered class: WM_NCCREATE (FALSE fails the creation), then WM_CREATE
// (-1 fails it) reach the procedure, then the window is shown when the style has WS_VISIBLE.  A
// window without WS_CHILD is top-level (a parent given is its owner) and published on the
// desktop, except with the parent HWND_MESSAGE, which makes a window only for messages.  The
// window belongs to the calling thread: its messages are handled by that thread's message loop,
// and it goes when the thread ends.  Answers null on failure.
extern "C" QV_EXPORT HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName,
                                                 DWORD style, int x, int y, int width, int height,
                                                 HWND parent, HMENU menu, HINSTANCE instance,
                                                 LPVOID param) noexcept;
// Destroys a window of this process and its children: WM_DESTROY to the window, then its
// children are destroyed, then WM_NCDESTROY.
extern "C" QV_EXPORT BOOL WINAPI DestroyWindow(HWND window) noexcept;
// The default handling: WM_NCCREATE answers TRUE, WM_CLOSE destroys the window, WM_SETTEXT and
// WM_GETTEXT / WM_GETTEXTLENGTH keep and read the title; everything else answers 0.
extern "C" QV_EXPORT LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam,
                                                   LPARAM lParam) noexcept;

// Calls the procedure for each top-level window of the desktop (every process of the user),
// topmost first, until it answers FALSE; answers FALSE when the procedure stopped it.
extern "C" QV_EXPORT BOOL WINAPI EnumWindows(WNDENUMPROC proc, LPARAM lParam) noexcept;
// The first top-level window (topmost first) whose class name and title equal the given ones
// without regard to case; a null class or title matches any.
extern "C" QV_EXPORT HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName) noexcept;
// Copy the class name / title into the buffer (cut to capacity - 1 characters, never inside a
// UTF-8 sequence, always terminated) and answer its length; 0 on failure.
extern "C" QV_EXPORT int WINAPI GetClassNameA(HWND window, LPSTR buffer, int capacity) noexcept;
extern "C" QV_EXPORT int WINAPI GetWindowTextA(HWND window, LPSTR buffer, int capacity) noexcept;
extern "C" QV_EXPORT int WINAPI GetWindowTextLengthA(HWND window) noexcept;
extern "C" QV_EXPORT BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text) noexcept;
extern "C" QV_EXPORT BOOL WINAPI IsWindow(HWND window) noexcept;
extern "C" QV_EXPORT BOOL WINAPI IsWindowVisible(HWND window) noexcept;
// Answers the thread that created the window and stores its process in *processId (when given);
// 0 for a window that does not exist.
extern "C" QV_EXPORT DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD processId) noexcept;
extern "C" QV_EXPORT HWND WINAPI GetParent(HWND window) noexcept;
extern "C" QV_EXPORT HWND WINAPI GetDesktopWindow(void) noexcept;
// The active top-level window of the calling thread, or null.
extern "C" QV_EXPORT HWND WINAPI GetActiveWindow(void) noexcept;

// Window data (this process's windows only).
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
extern "C" QV_EXPORT LONG_PTR WINAPI GetWindowLongPtrA(HWND window, int index) noexcept;
extern "C" QV_EXPORT LONG_PTR WINAPI SetWindowLongPtrA(HWND window, int index,
                                                       LONG_PTR value) noexcept;

// ShowWindow commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
#define SW_FORCEMINIMIZE 11

// Show state, activation and order also work on other processes' windows.  ShowWindow answers
// whether the window was visible before.
extern "C" QV_EXPORT BOOL WINAPI ShowWindow(HWND window, int command) noexcept;
extern "C" QV_EXPORT BOOL WINAPI SetForegroundWindow(HWND window) noexcept;
extern "C" QV_EXPORT BOOL WINAPI BringWindowToTop(HWND window) noexcept;
extern "C" QV_EXPORT BOOL WINAPI IsIconic(HWND window) noexcept;

// ---- Menus ---------------------------------------------------------------------------------
//
// A menu is an object of this layer named by its HMENU: a list of items, each a string with a
// command id, a separator, or a popup that opens a submenu (the popup's id is the submenu's
// handle, kept pointer-wide).  An item is named by its position (MF_BYPOSITION) or by its command
// id (MF_BYCOMMAND: the first item with that id in the menu or, depth first, its submenus; a
// popup answers to its submenu's handle).

#define MF_BYCOMMAND 0x00000000u
#define MF_BYPOSITION 0x00000400u
#define MF_STRING 0x00000000u
#define MF_ENABLED 0x00000000u
#define MF_GRAYED 0x00000001u
#define MF_DISABLED 0x00000002u
#define MF_CHECKED 0x00000008u
#define MF_POPUP 0x00000010u
#define MF_SEPARATOR 0x00000800u

extern "C" QV_EXPORT HMENU WINAPI CreateMenu(void) noexcept;
extern "C" QV_EXPORT HMENU WINAPI CreatePopupMenu(void) noexcept;
// Destroys a menu and, with it, the submenus of its popups.
extern "C" QV_EXPORT BOOL WINAPI DestroyMenu(HMENU menu) noexcept;
// Inserts an item before the one at `position` (MF_BYPOSITION; a position at or past the end,
// -1 included, appends) or before the item with command id `position` (MF_BYCOMMAND).  `item`
// is the command id, or with MF_POPUP the submenu's handle; `text` the label (not for
// MF_SEPARATOR).  FALSE for a menu or item that does not exist, or a popup without a submenu.
extern "C" QV_EXPORT BOOL WINAPI InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR item,
                                             LPCSTR text) noexcept;
extern "C" QV_EXPORT BOOL WINAPI AppendMenuA(HMENU menu, UINT flags, UINT_PTR item,
                                             LPCSTR text) noexcept;
// Removes an item; DeleteMenu also destroys the submenu of a popup, RemoveMenu leaves it alive.
extern "C" QV_EXPORT BOOL WINAPI DeleteMenu(HMENU menu, UINT position, UINT flags) noexcept;
extern "C" QV_EXPORT BOOL WINAPI RemoveMenu(HMENU menu, UINT position, UINT flags) noexcept;
// The number of items, or -1 for no menu.
extern "C" QV_EXPORT int WINAPI GetMenuItemCount(HMENU menu) noexcept;
// The command id of the item at `position`: 0 for a separator, (UINT)-1 for a popup or no item.
extern "C" QV_EXPORT UINT WINAPI GetMenuItemID(HMENU menu, int position) noexcept;
// Copies an item's label as GetWindowTextA does (cut to capacity - 1 bytes, never in a UTF-8
// sequence) and answers its length; with a null buffer answers the length only; 0 for no item.
extern "C" QV_EXPORT int WINAPI GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int capacity,
                                               UINT flags) noexcept;
// Sets an item's MF_ENABLED / MF_GRAYED / MF_DISABLED state; answers the state before, or
// (UINT)-1 for no item.
extern "C" QV_EXPORT UINT WINAPI EnableMenuItem(HMENU menu, UINT item, UINT enable) noexcept;
// The item's flags (MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP, MF_SEPARATOR), or (UINT)-1.
extern "C" QV_EXPORT UINT WINAPI GetMenuState(HMENU menu, UINT item, UINT flags) noexcept;
// The submenu of the popup at `position`, or null.
extern "C" QV_EXPORT HMENU WINAPI GetSubMenu(HMENU menu, int position) noexcept;
// A top-level window's menu bar: SetMenu gives the window `menu` (null: none) and FALSE for no
// window or a child window; the window does not own the menu.  GetMenu answers it, or null.
extern "C" QV_EXPORT BOOL WINAPI SetMenu(HWND window, HMENU menu) noexcept;
extern "C" QV_EXPORT HMENU WINAPI GetMenu(HWND window) noexcept;

// ---- Messages --------------------------------------------------------------------------------

#define WM_NULL 0x0000u
#define WM_CREATE 0x0001u
#define WM_DESTROY 0x0002u
#define WM_MOVE 0x0003u
#define WM_SIZE 0x0005u
#define WM_ACTIVATE 0x0006u
#define WM_SETFOCUS 0x0007u
#define WM_KILLFOCUS 0x0008u
#define WM_ENABLE 0x000Au
#define WM_SETREDRAW 0x000Bu
#define WM_SETTEXT 0x000Cu
#define WM_GETTEXT 0x000Du
#define WM_GETTEXTLENGTH 0x000Eu
#define WM_PAINT 0x000Fu
#define WM_CLOSE 0x0010u
#define WM_QUIT 0x0012u
#define WM_ERASEBKGND 0x0014u
#define WM_SHOWWINDOW 0x0018u
#define WM_ACTIVATEAPP 0x001Cu
#define WM_SETCURSOR 0x0020u
#define WM_DRAWITEM 0x002Bu
#define WM_MEASUREITEM 0x002Cu
#define WM_SETFONT 0x0030u
#define WM_GETFONT 0x0031u
#define WM_WINDOWPOSCHANGED 0x0047u
#define WM_COPYDATA 0x004Au
#define WM_NOTIFY 0x004Eu
#define WM_HELP 0x0053u
#define WM_CONTEXTMENU 0x007Bu
#define WM_NCCREATE 0x0081u
#define WM_NCDESTROY 0x0082u
#define WM_KEYDOWN 0x0100u
#define WM_KEYUP 0x0101u
#define WM_CHAR 0x0102u
#define WM_INITDIALOG 0x0110u
#define WM_COMMAND 0x0111u
#define WM_SYSCOMMAND 0x0112u
#define WM_TIMER 0x0113u
#define WM_HSCROLL 0x0114u
#define WM_VSCROLL 0x0115u
#define WM_INITMENU 0x0116u
#define WM_INITMENUPOPUP 0x0117u
#define WM_MENUSELECT 0x011Fu
#define WM_CTLCOLORDLG 0x0136u
#define WM_MOUSEMOVE 0x0200u
#define WM_LBUTTONDOWN 0x0201u
#define WM_LBUTTONUP 0x0202u
#define WM_LBUTTONDBLCLK 0x0203u
#define WM_RBUTTONDOWN 0x0204u
#define WM_RBUTTONUP 0x0205u
#define WM_USER 0x0400u
#define WM_APP 0x8000u

// The data that WM_COPYDATA carries: lParam points to it, wParam is the sending window.  The
// receiver's procedure reads a copy that lives until it returns.
typedef struct tagCOPYDATASTRUCT {
  ULONG_PTR dwData;  // the kind of data, the sender's own number
  DWORD cbData;      // the size of the data in bytes
  PVOID lpData;      // the data (may be null when cbData is 0)
} COPYDATASTRUCT, *PCOPYDATASTRUCT;

typedef struct tagMSG {
  HWND hwnd;  // the window, or null for a thread message
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;  // milliseconds since start-up when it was posted
  POINT pt;    // cursor position (always 0,0 headless)
} MSG, *PMSG, *LPMSG;

// Answers a message number in 0xC000..0xFFFF for a name (without regard to case).  The number is
// derived from the name alone, so every process of every program gets the same one; 0 for a null
// or empty name.
extern "C" QV_EXPORT UINT WINAPI RegisterWindowMessageA(LPCSTR name) noexcept;

// Calls the window's procedure and answers its result.  A window of another thread or process
// gets the message through its message loop while the caller waits; meanwhile messages sent to
// the caller's own thread are handled.  A window of another process that does not answer within
// 30 seconds, or that goes away, gives 0.
extern "C" QV_EXPORT LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam) noexcept;
#define SMTO_NORMAL 0x0000u
#define SMTO_BLOCK 0x0001u
#define SMTO_ABORTIFHUNG 0x0002u
// SendMessageA with a time limit in milliseconds: answers nonzero and stores the result in
// *result when the window answered in time, 0 otherwise.
extern "C" QV_EXPORT LRESULT WINAPI SendMessageTimeoutA(HWND window, UINT message, WPARAM wParam,
                                                        LPARAM lParam, UINT flags, UINT timeout,
                                                        DWORD_PTR* result) noexcept;
// Queues a message for the window's thread (null window: the calling thread) and returns at
// once.  WM_COPYDATA cannot be posted.
extern "C" QV_EXPORT BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) noexcept;
// Waits for a posted message of the calling thread (of the window and its children, and in
// the range first..last, when given), handling sent messages meanwhile.  Answers 0 for WM_QUIT,
// -1 for an invalid filter window, otherwise nonzero.
extern "C" QV_EXPORT BOOL WINAPI GetMessageA(LPMSG message, HWND window, UINT first,
                                             UINT last) noexcept;
#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u
#define PM_NOYIELD 0x0002u
// GetMessageA without waiting: answers FALSE when no message is there.
extern "C" QV_EXPORT BOOL WINAPI PeekMessageA(LPMSG message, HWND window, UINT first, UINT last,
                                              UINT removeFlags) noexcept;
// Headless there are no key messages to turn into characters: answers FALSE.
extern "C" QV_EXPORT BOOL WINAPI TranslateMessage(const MSG* message) noexcept;
extern "C" QV_EXPORT LRESULT WINAPI DispatchMessageA(const MSG* message) noexcept;
// Asks the calling thread's message loop to end: GetMessageA answers WM_QUIT (with the code in
// wParam) once the queue is empty.
extern "C" QV_EXPORT void WINAPI PostQuitMessage(int exitCode) noexcept;
