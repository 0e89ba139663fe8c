// Windows API: resources (string tables, dialog templates, bitmaps, icons) and the GDI object
// handles.
//
// A module has no resource section here: each module registers its resources with the layer when
// it attaches (in DllMain, DLL_PROCESS_ATTACH, with the instance handle it is given; the program
// itself with GetModuleHandleA(nullptr)), as static tables that it owns:
//
//   static const QvStringResource kStrings[] = {{1, "Cannot Logon to the message store."}, ...};
//   static const QvDialogControl kChooserControls[] = {{"BUTTON", 1, "OK", BS_DEFPUSHBUTTON | ...,
//                                                       0, 188, 12, 50, 14}, ...};
//   static const QvDialogTemplate kDialogs[] = {{101, "Select a folder/address book", ...}};
//   static const QvResourceTable kResources = {kStrings, 3, kDialogs, 1, nullptr, 0, nullptr, 0};
//   QvRegisterResources(instance, &kResources);
//
// The layer keeps the pointers (it copies nothing), so the tables must live until the module
// unregisters or unloads; FreeLibrary's last release withdraws them after DLL_PROCESS_DETACH.
// LoadStringA, LoadBitmapA, LoadIconA and the user side's DialogBoxParamA find them by module
// handle and id (a dialog template also by its name).
#pragma once

#include "win/types.h"

extern "C" {

// ---- Registration -------------------------------------------------------------------------------

// One string of a string table.
struct QvStringResource {
  UINT id;           // the string's identifier
  const char* text;  // UTF-8, NUL-terminated; may hold line breaks
};

// One control of a dialog template.  Coordinates are dialog units, as in a resource script.
struct QvDialogControl {
  const char* className;  // window class: "BUTTON", "STATIC", "EDIT", "LISTBOX", "COMBOBOX",
                          // "SysTreeView32", ...
  WORD id;                // control identifier; 0xFFFF (IDC_STATIC) for none
  const char* text;       // the control's text (UTF-8); "" or null for none
  DWORD style;            // window style (WS_CHILD, WS_VISIBLE, class styles such as BS_*)
  DWORD exStyle;          // extended window style
  SHORT x;                // left edge
  SHORT y;                // top edge
  SHORT cx;               // width
  SHORT cy;               // height
};

// A dialog template: what a dialog, or a property sheet page, is made from.
struct QvDialogTemplate {
  UINT id;              // the template's identifier
  const char* caption;  // title text (UTF-8); "" or null for none
  DWORD style;          // dialog style (DS_*, WS_*)
  DWORD exStyle;        // extended window style
  SHORT x;              // position, dialog units
  SHORT y;
  SHORT cx;  // size, dialog units
  SHORT cy;
  const char* fontName;             // typeface, for example "MS Sans Serif"; null: the system font
  WORD pointSize;                   // font size in points; 0 with a null fontName
  UINT controlCount;                // number of entries in controls
  const QvDialogControl* controls;  // the controls in tab order (creation order)
  const char* name;                 // the template's name ("IDD_DEFINE_REPORTS"), found without
                                    // regard to case; null for a template known by id alone
};

// A bitmap or an icon: pixels as 32-bit values 0x00RRGGBB, rows top to bottom, width * height
// of them.
struct QvBitmapResource {
  UINT id;              // the bitmap's (or icon's) identifier
  LONG width;           // pixels
  LONG height;          // pixels
  const DWORD* pixels;  // width * height values
};

// Everything a module registers in one call; counts of 0 with null arrays are allowed.
struct QvResourceTable {
  const QvStringResource* strings;
  UINT stringCount;
  const QvDialogTemplate* dialogs;
  UINT dialogCount;
  const QvBitmapResource* bitmaps;
  UINT bitmapCount;
  const QvBitmapResource* icons;  // icons, the image of each as a bitmap
  UINT iconCount;
};

// Adds a table to the module's resources (a module may register several; lookups search them in
// the order registered).  FALSE with ERROR_INVALID_PARAMETER for a null module or table.
QV_EXPORT BOOL WINAPI QvRegisterResources(HINSTANCE module, const QvResourceTable* table) noexcept;
// Forgets every table the module registered.
QV_EXPORT void WINAPI QvUnregisterResources(HINSTANCE module) noexcept;

// ---- Lookup -------------------------------------------------------------------------------------
//
// Resource names are identifiers made with MAKEINTRESOURCEA; a name that is a text is found only
// for dialog templates (by their name), otherwise not.
// Missing resources answer null (or 0) with ERROR_RESOURCE_NAME_NOT_FOUND, and
// ERROR_RESOURCE_DATA_NOT_FOUND for a module that registered nothing.  Answered pointers are the
// module's own tables: valid until it unregisters or unloads.

QV_EXPORT const QvDialogTemplate* WINAPI QvFindDialogTemplate(HINSTANCE module,
                                                              LPCSTR name) noexcept;
QV_EXPORT const QvBitmapResource* WINAPI QvFindBitmapResource(HINSTANCE module,
                                                              LPCSTR name) noexcept;
QV_EXPORT const QvBitmapResource* WINAPI QvFindIconResource(HINSTANCE module, LPCSTR name) noexcept;
QV_EXPORT const QvStringResource* WINAPI QvFindStringResource(HINSTANCE module, UINT id) noexcept;

// Copies string uID into lpBuffer: at most cchBufferMax - 1 bytes, cut before a UTF-8 sequence
// that would not fit whole, and a NUL.  Answers the bytes copied without the NUL; 0 when the string
// is missing or empty (lpBuffer then holds "" when cchBufferMax > 0) or cchBufferMax is 0.
QV_EXPORT int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer,
                                 int cchBufferMax) noexcept;

// ---- Test hook ----------------------------------------------------------------------------------

#define QV_RESOURCE_STRING 1
#define QV_RESOURCE_DIALOG 2
#define QV_RESOURCE_BITMAP 3
#define QV_RESOURCE_ICON 4

// Makes one resource read as missing, for reaching "resource missing" paths.  The module is named
// as LoadLibraryA takes it ("QVEXT32.DLL"; null: the program), so a resource can be withdrawn
// before its module loads; the withdrawal lasts until QvRestoreResources.  Other processes take
// withdrawals from the environment:
// QV_WITHDRAW_RESOURCES="QVEXT32.DLL:string:3,QVMAPI.DLL:bitmap:110" (kinds string, dialog, bitmap,
// icon; module "" for the program).  A dialog template is withdrawn by its id.
QV_EXPORT BOOL WINAPI QvWithdrawResource(LPCSTR moduleName, UINT kind, UINT id) noexcept;
QV_EXPORT void WINAPI QvRestoreResources(void) noexcept;

// ---- GDI objects --------------------------------------------------------------------------------
//
// HBITMAP, HBRUSH, HFONT and the other GDI handles are objects of the layer, all released by
// DeleteObject.  An area that makes a kind of GDI object embeds QvGdiObject first in its struct and
// hands it to QvAddGdiObject; QvGetGdiObject gives it back after checking handle and type.

#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_ICON 100  // this layer's own kind: icons are GDI objects here

struct QvGdiObject {
  DWORD type;                                 // OBJ_*
  void (*destroy)(struct QvGdiObject* self);  // frees the object; null for a stock object, which
                                              // DeleteObject leaves alone
  int (*describe)(struct QvGdiObject* self, int cbBuffer, LPVOID buffer);  // for GetObjectA; may
                                                                           // be null
};

// Takes ownership of object (until DeleteObject) and answers its handle; null for a null object.
QV_EXPORT HGDIOBJ WINAPI QvAddGdiObject(QvGdiObject* object) noexcept;
// The object behind a live handle of that type (0: any type), else null.
QV_EXPORT QvGdiObject* WINAPI QvGetGdiObject(HGDIOBJ handle, DWORD type) noexcept;

typedef struct tagBITMAP {
  LONG bmType;        // 0
  LONG bmWidth;       // pixels
  LONG bmHeight;      // pixels
  LONG bmWidthBytes;  // bytes per row: bmWidth * 4
  WORD bmPlanes;      // 1
  WORD bmBitsPixel;   // 32
  LPVOID bmBits;      // the pixels, 0x00RRGGBB, rows top to bottom; owned by the bitmap
} BITMAP, *PBITMAP, *LPBITMAP;

// A new bitmap object copied from the module's bitmap resource; the caller frees it with
// DeleteObject.  Null when missing (see Lookup) or when memory fails (ERROR_NOT_ENOUGH_MEMORY).
QV_EXPORT HBITMAP WINAPI LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName) noexcept;
// A new bitmap object of width * height pixels copied from pixels (0x00RRGGBB, rows top to
// bottom; null: all black).  The caller frees it with DeleteObject.
QV_EXPORT HBITMAP WINAPI QvCreateBitmap(LONG width, LONG height, const DWORD* pixels) noexcept;
// The system icons, loaded with a null instance: LoadIconA(NULL, IDI_WARNING).
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
#define IDI_HAND MAKEINTRESOURCEA(32513)
#define IDI_QUESTION MAKEINTRESOURCEA(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEA(32515)
#define IDI_ASTERISK MAKEINTRESOURCEA(32516)
#define IDI_WINLOGO MAKEINTRESOURCEA(32517)
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ERROR IDI_HAND
#define IDI_INFORMATION IDI_ASTERISK

// The shared icon of a module's icon resource (or, with a null instance, of a system icon): the
// same handle every time, never to be freed (DestroyIcon and DeleteObject leave it alone).
// GetObjectA describes its image as a BITMAP.  Null when missing (see Lookup).
QV_EXPORT HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) noexcept;
// TRUE for an icon handle (shared icons stay), FALSE with ERROR_INVALID_HANDLE otherwise.
QV_EXPORT BOOL WINAPI DestroyIcon(HICON hIcon) noexcept;
// Destroys a GDI object and invalidates its handle; FALSE for a handle that is not live.  Stock
// objects stay and answer TRUE.
QV_EXPORT BOOL WINAPI DeleteObject(HGDIOBJ ho) noexcept;
// Describes the object into pv (a BITMAP for a bitmap); answers the bytes written, or with a null
// pv the bytes needed; 0 on failure.
QV_EXPORT int WINAPI GetObjectA(HGDIOBJ h, int c, LPVOID pv) noexcept;

}  // extern "C"
