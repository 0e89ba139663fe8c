// Windows API: the common Open and Save As dialogs.  Declared from the published documentation;
// programs include <commdlg.h>.
#pragma once

#include "win/types.h"
#include "win/user.h"

#define OFN_READONLY 0x00000001u
#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_HIDEREADONLY 0x00000004u
#define OFN_NOCHANGEDIR 0x00000008u
#define OFN_PATHMUSTEXIST 0x00000800u
#define OFN_FILEMUSTEXIST 0x00001000u

typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNA {
  DWORD lStructSize;  // sizeof(OPENFILENAMEA)
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;       // pairs of NUL-terminated texts (name, pattern), ended by an empty one
  LPSTR lpstrCustomFilter;  // kept
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;    // the filter shown, from 1
  LPSTR lpstrFile;       // in: the name shown first; out: the path chosen
  DWORD nMaxFile;        // lpstrFile's capacity
  LPSTR lpstrFileTitle;  // out: the file name of the path, without its directory (may be null)
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;  // kept
  LPCSTR lpstrTitle;       // the dialog's title; null: "Open"
  DWORD Flags;             // OFN_ bits
  WORD nFileOffset;        // out: where the file name starts in lpstrFile
  WORD nFileExtension;     // out: where its extension starts (after the "."), 0 for none
  LPCSTR lpstrDefExt;      // added (after a ".") to a name chosen without an extension
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;  // kept
  LPCSTR lpTemplateName;   // kept
} OPENFILENAMEA, *LPOPENFILENAMEA;

// Lets the user choose a file to open.  TRUE with the path in lpstrFile (and its name in
// lpstrFileTitle); FALSE when the user cancelled (CommDlgExtendedError 0) or on an error
// (CommDlgExtendedError says which: CDERR_STRUCTSIZE, FNERR_BUFFERTOOSMALL, with the size needed
// in the first two bytes of lpstrFile).  Headless, the answer comes from the UI script ("open"
// rules, docs/ui-scripts.md); without one the dialog is cancelled.
extern "C" QV_EXPORT BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA openFileName) noexcept;
// Lets the user choose a file to save to, as GetOpenFileNameA does (the same structure and
// errors; the title is "Save As" when lpstrTitle is null).  Headless, the answer comes from the
// UI script's "save" rules; an answer is taken as confirmed, so OFN_OVERWRITEPROMPT asks nothing.
extern "C" QV_EXPORT BOOL WINAPI GetSaveFileNameA(LPOPENFILENAMEA saveFileName) noexcept;

#define CDERR_STRUCTSIZE 0x0001u
#define FNERR_BUFFERTOOSMALL 0x3003u
// The error of the last common dialog of the calling thread; 0 after a success or a cancel.
extern "C" QV_EXPORT DWORD WINAPI CommDlgExtendedError(void) noexcept;
