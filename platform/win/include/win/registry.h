// Windows API: the registry, read only.
//
// The registry is one file in the .reg text format: $QV_REGISTRY names it, else it is
// qv::config::ConfigDir()/registry.reg.  A missing file is an empty registry.  The file is read on
// the first RegOpenKeyExA and again whenever it has changed since (its size, time or identity).  A
// file that cannot be parsed is reported once on standard error with its name and line, and then
// the whole registry is empty: no part of a bad file is ever used.  Key and value names compare
// without regard to ASCII case.  docs/windows-layer.md describes the format.
#pragma once

#include "win/types.h"

extern "C" {

// The predefined roots.  Only HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER have content.
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#define HKEY_USERS ((HKEY)(ULONG_PTR)((LONG)0x80000003))

// Access rights are accepted and not checked: every key opens for reading; nothing can be written.
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

// Value types.  The file gives REG_SZ ("text"), REG_DWORD (dword:hhhhhhhh), REG_BINARY (hex:..)
// and any other type as hex(N):...
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7

// Opens lpSubKey (null or "": hKey itself again) below hKey, a root or an open key.  Answers
// ERROR_SUCCESS and the key in *phkResult, or ERROR_FILE_NOT_FOUND (missing key),
// ERROR_INVALID_HANDLE or ERROR_INVALID_PARAMETER with *phkResult null.  The key reads the
// registry as it was when it was opened.
QV_EXPORT LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions,
                                       DWORD samDesired, PHKEY phkResult) noexcept;
QV_EXPORT LSTATUS WINAPI RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) noexcept;
// Reads value lpValueName (null or "": the key's default value, "@" in the file).  *lpType
// receives the type when lpType is given.  lpData null: *lpcbData receives the size needed.  A
// buffer shorter than the value: ERROR_MORE_DATA, the size needed in *lpcbData, the buffer's
// content undefined.  Otherwise the value is copied (REG_SZ with its NUL) and *lpcbData receives
// its size.  A missing value: ERROR_FILE_NOT_FOUND.
QV_EXPORT LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved,
                                          LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) noexcept;
// Enumerate the subkeys and values of a key, in the order of the file; ERROR_NO_MORE_ITEMS past
// the last.  Names are copied with their NUL; a short name buffer gives ERROR_MORE_DATA.
// *lpcchName / *lpcchValueName receive the name's length without the NUL.
QV_EXPORT LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName,
                                       LPDWORD lpReserved, LPSTR lpClass, LPDWORD lpcchClass,
                                       PFILETIME lpftLastWriteTime) noexcept;
QV_EXPORT LSTATUS WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName,
                                       LPDWORD lpcchValueName, LPDWORD lpReserved, LPDWORD lpType,
                                       LPBYTE lpData, LPDWORD lpcbData) noexcept;
// Closes an opened key; closing a root does nothing and succeeds.
QV_EXPORT LSTATUS WINAPI RegCloseKey(HKEY hKey) noexcept;

}  // extern "C"
