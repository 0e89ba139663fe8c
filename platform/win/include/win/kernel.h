// Windows API: kernel side (errors, files, temporary files, time, modules, processes, strings).
//
// Every function keeps its Windows name, arguments and result, and reports failures through
// GetLastError with the Windows error codes below.  Paths use "/" and text is UTF-8; a cut of a
// text never splits a UTF-8 sequence.  Where this layer decides something Windows leaves open,
// docs/windows-layer.md says so.
//
// Sections: errors; files; temporary files and directories; time; modules; processes; strings;
// C++ helpers.
#pragma once

#include <stdarg.h>

#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

extern "C" {

// ---- Errors -------------------------------------------------------------------------------------

#define NO_ERROR 0L
#define ERROR_SUCCESS 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_BAD_FORMAT 11L
#define ERROR_INVALID_ACCESS 12L
#define ERROR_INVALID_DATA 13L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_INVALID_DRIVE 15L
#define ERROR_CURRENT_DIRECTORY 16L
#define ERROR_NOT_SAME_DEVICE 17L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_NOT_READY 21L
#define ERROR_CRC 23L
#define ERROR_SEEK 25L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_GEN_FAILURE 31L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_HANDLE_EOF 38L
#define ERROR_HANDLE_DISK_FULL 39L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_CANNOT_MAKE 82L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BROKEN_PIPE 109L
#define ERROR_BUFFER_OVERFLOW 111L
#define ERROR_DISK_FULL 112L
#define ERROR_CALL_NOT_IMPLEMENTED 120L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_BUSY 170L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_BAD_EXE_FORMAT 193L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_DIRECTORY 267L
#define ERROR_NOT_OWNER 288L
#define ERROR_PARTIAL_COPY 299L
#define ERROR_INVALID_ADDRESS 487L
#define ERROR_ARITHMETIC_OVERFLOW 534L
#define ERROR_OPERATION_ABORTED 995L
#define ERROR_IO_DEVICE 1117L
#define ERROR_DLL_INIT_FAILED 1114L
#define ERROR_NOT_FOUND 1168L
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_TIMEOUT 1460L

// The calling thread's last error.  Every function of this layer that fails sets it; a few that
// succeed set it too where Windows does (CreateFileA with OPEN_ALWAYS or CREATE_ALWAYS on an
// existing file, SetFilePointer, GetFileSize).
QV_EXPORT DWORD WINAPI GetLastError(void) noexcept;
QV_EXPORT void WINAPI SetLastError(DWORD code) noexcept;

// ---- Files --------------------------------------------------------------------------------------
//
// File handles are small values of one handle table shared with processes: a HANDLE converts to
// an HFILE and back ((HFILE)(INT_PTR)handle, (HANDLE)(INT_PTR)hfile), as on Windows.  Sharing modes
// are enforced between all handles of this layer, in this process and across processes (advisory
// locks on the file; programs that bypass this layer are not held back).  Handles are not
// inherited by started processes except through STARTF_USESTDHANDLES.

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;  // ignored
  BOOL bInheritHandle;          // ignored: see above
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// Asynchronous I/O is not offered: ReadFile and WriteFile fail with ERROR_INVALID_PARAMETER when
// given one.
typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

#define GENERIC_READ 0x80000000UL
#define GENERIC_WRITE 0x40000000UL
#define GENERIC_EXECUTE 0x20000000UL
#define GENERIC_ALL 0x10000000UL
#define DELETE 0x00010000UL

#define FILE_SHARE_READ 0x00000001UL
#define FILE_SHARE_WRITE 0x00000002UL
#define FILE_SHARE_DELETE 0x00000004UL

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001UL
#define FILE_ATTRIBUTE_HIDDEN 0x00000002UL
#define FILE_ATTRIBUTE_SYSTEM 0x00000004UL
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010UL
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020UL
#define FILE_ATTRIBUTE_NORMAL 0x00000080UL
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100UL
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000UL

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)

// OpenFile styles.  Access: OF_READ, OF_WRITE, OF_READWRITE.  Sharing: OF_SHARE_COMPAT (others may
// read and write), OF_SHARE_EXCLUSIVE, OF_SHARE_DENY_WRITE, OF_SHARE_DENY_READ, OF_SHARE_DENY_NONE.
// Actions: OF_CREATE (create or empty), OF_EXIST (open, close, answer success), OF_DELETE,
// OF_PARSE (fill the OFSTRUCT only), OF_REOPEN (use the OFSTRUCT's path).
#define OF_READ 0x00000000
#define OF_WRITE 0x00000001
#define OF_READWRITE 0x00000002
#define OF_SHARE_COMPAT 0x00000000
#define OF_SHARE_EXCLUSIVE 0x00000010
#define OF_SHARE_DENY_WRITE 0x00000020
#define OF_SHARE_DENY_READ 0x00000030
#define OF_SHARE_DENY_NONE 0x00000040
#define OF_PARSE 0x00000100
#define OF_DELETE 0x00000200
#define OF_VERIFY 0x00000400
#define OF_CANCEL 0x00000800
#define OF_CREATE 0x00001000
#define OF_PROMPT 0x00002000
#define OF_EXIST 0x00004000
#define OF_REOPEN 0x00008000

#define OFS_MAXPATHNAME 128

// What OpenFile leaves for the caller: the full path (cut at OFS_MAXPATHNAME - 1 bytes, never in
// the middle of a UTF-8 sequence; longer paths still open) and, on failure, the error code.
typedef struct _OFSTRUCT {
  BYTE cBytes;      // sizeof(OFSTRUCT)
  BYTE fFixedDisk;  // 1
  WORD nErrCode;    // the Windows error of a failed call, else 0
  WORD Reserved1;
  WORD Reserved2;
  CHAR szPathName[OFS_MAXPATHNAME];
} OFSTRUCT, *LPOFSTRUCT, *POFSTRUCT;

// Answers an HFILE, HFILE_ERROR on failure (error in lpReOpenBuff->nErrCode and GetLastError);
// OF_EXIST and OF_DELETE answer 1 on success and leave no handle open.
QV_EXPORT HFILE WINAPI OpenFile(LPCSTR lpFileName, LPOFSTRUCT lpReOpenBuff, UINT uStyle) noexcept;

// Creation dispositions as on Windows: CREATE_NEW fails with ERROR_FILE_EXISTS on an existing
// file; CREATE_ALWAYS and OPEN_ALWAYS succeed on one with last error ERROR_ALREADY_EXISTS (0
// otherwise); TRUNCATE_EXISTING needs GENERIC_WRITE.  A file is never emptied when the sharing
// check fails.  Answers INVALID_HANDLE_VALUE on failure.
QV_EXPORT HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                    LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                    DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                                    HANDLE hTemplateFile) noexcept;

// Synchronous transfers; ReadFile at the end of the file succeeds with 0 bytes.
QV_EXPORT BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                               LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) noexcept;
QV_EXPORT BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) noexcept;

// Closes a file, process or thread handle.
QV_EXPORT BOOL WINAPI CloseHandle(HANDLE hObject) noexcept;

// Without lpDistanceToMoveHigh the distance is a signed 32-bit value and a position beyond 32 bits
// fails; with it the distance is 64-bit and the high word of the new position is stored there.
// A position before the start fails with ERROR_NEGATIVE_SEEK.  On success the last error is 0.
QV_EXPORT DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove,
                                      LONG* lpDistanceToMoveHigh, DWORD dwMoveMethod) noexcept;
// The low 32 bits of the size; the high 32 bits in *lpFileSizeHigh when given.  On success the
// last error is 0.
QV_EXPORT DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) noexcept;

// The 16-bit-style file functions on HFILEs: counts are bytes transferred, (UINT)HFILE_ERROR on
// failure; _lclose answers 0 or HFILE_ERROR.
QV_EXPORT UINT WINAPI _lread(HFILE hFile, LPVOID lpBuffer, UINT uBytes) noexcept;
QV_EXPORT UINT WINAPI _lwrite(HFILE hFile, LPCSTR lpBuffer, UINT uBytes) noexcept;
QV_EXPORT HFILE WINAPI _lclose(HFILE hFile) noexcept;

// Fails with ERROR_SHARING_VIOLATION while a handle of this layer without FILE_SHARE_DELETE is open
// on the file (any OpenFile handle), as on Windows.
QV_EXPORT BOOL WINAPI DeleteFileA(LPCSTR lpFileName) noexcept;
// Renames a file or directory; never replaces: an existing target fails with
// ERROR_ALREADY_EXISTS.  A file moves across file systems by copying.
QV_EXPORT BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) noexcept;

// ---- Temporary files and directories ------------------------------------------------------------

// The POSIX temporary directory ($TMPDIR, else /tmp) with a trailing "/".  Answers its length
// without the NUL, or, when nBufferLength is too small, the size needed with the NUL (the buffer
// is then untouched); 0 on failure.
QV_EXPORT DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) noexcept;

// Forms lpPathName "/" prefix (its first three bytes at most) and four upper-case hexadecimal
// digits, then ".TMP".  uUnique 0: a fresh number is chosen and the file is created empty with
// O_EXCL and mode 0600 (umask notwithstanding), never through a symbolic link; the number is
// answered.  uUnique not 0: its low 16 bits form the name, nothing is created, uUnique is
// answered.  lpTempFileName must hold MAX_PATH bytes; a longer name fails with
// ERROR_BUFFER_OVERFLOW.  Answers 0 on failure.
QV_EXPORT UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique,
                                       LPSTR lpTempFileName) noexcept;

// The Windows directory: $QV_WINDOWS_DIR, else qv::config::DataDir()/windows (created on demand).
// No trailing "/".  Answers the length as GetTempPathA does; 0 on failure.
QV_EXPORT UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) noexcept;

// ---- Time ---------------------------------------------------------------------------------------
//
// Local time follows the process's time zone (TZ, read again on every call).  Unlike Windows,
// which applies today's bias to every instant, an instant is converted with the offset in force at
// that instant, so times on both sides of a daylight-saving change are right.  A local time that
// occurs twice (the hour repeated when clocks go back) gives the earlier instant; a local time that
// does not exist (the hour skipped when clocks go forward) is read with the offset in force before
// the change, so 02:30 on a spring-forward night in Berlin is 01:30 UTC.

QV_EXPORT void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) noexcept;
QV_EXPORT void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime) noexcept;
QV_EXPORT void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) noexcept;
QV_EXPORT BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* lpFileTime,
                                              LPFILETIME lpLocalFileTime) noexcept;
QV_EXPORT BOOL WINAPI LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime,
                                              LPFILETIME lpFileTime) noexcept;
// Fails with ERROR_INVALID_PARAMETER for times at or beyond 0x8000000000000000.
QV_EXPORT BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime,
                                           LPSYSTEMTIME lpSystemTime) noexcept;
// wDayOfWeek is ignored; a field out of range (year 1601 to 30827, month, day of that month, hour,
// minute, second, millisecond) fails with ERROR_INVALID_PARAMETER.
QV_EXPORT BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime,
                                           LPFILETIME lpFileTime) noexcept;
// Milliseconds since an arbitrary start (monotonic), wrapping at 32 bits.
QV_EXPORT DWORD WINAPI GetTickCount(void) noexcept;
QV_EXPORT void WINAPI Sleep(DWORD dwMilliseconds) noexcept;

// ---- Modules ------------------------------------------------------------------------------------

// A module's own export table.  A module that exports names no C symbol can carry (decorated
// names such as "FreeProws@4") defines, in a file that includes this header,
//   const QvExportEntry qv_export_table[] = {{"FreeProws@4", (void*)&FreeProws}, ..., {nullptr,
//   nullptr}};
// (the declaration below gives it C linkage and default visibility).  GetProcAddress searches this
// table first, then the module's symbols.
struct QvExportEntry {
  const char* name;  // the exported name, exactly as GetProcAddress is asked for it
  void* address;     // the function or object
};
#define QV_EXPORT_TABLE_SYMBOL "qv_export_table"
QV_EXPORT extern const QvExportEntry qv_export_table[];

// A module's ordinals: which exported name each number stands for, so that GetProcAddress can be
// asked MAKEINTRESOURCEA(ordinal).  Defined like the export table:
//   const QvExportOrdinal qv_export_ordinals[] = {{8, "MAPILogon"}, ..., {0, nullptr}};
// Each name is then looked up as GetProcAddress looks up a name.
struct QvExportOrdinal {
  WORD ordinal;      // 1 to 65535
  const char* name;  // the exported name the ordinal stands for
};
#define QV_EXPORT_ORDINALS_SYMBOL "qv_export_ordinals"
QV_EXPORT extern const QvExportOrdinal qv_export_ordinals[];

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// Every module may define, with C linkage and default visibility:
//   BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
// LoadLibraryA calls it with DLL_PROCESS_ATTACH (FALSE fails the load), FreeLibrary with
// DLL_PROCESS_DETACH.
typedef BOOL(WINAPI* QvDllMainProc)(HINSTANCE, DWORD, LPVOID);
// What GetProcAddress answers, always cast to the function's real type.  Declared returning void
// rather than INT_PTR: the compilers treat void (*)(void) as matching every function type, so
// those casts stay free of -Wcast-function-type warnings.
typedef void(WINAPI* FARPROC)(void);

// "NAME.DLL" (or "NAME") loads libname.so in lower case; a name ending in ".so" is taken as the
// file name itself; a name holding "/" is a path used as given.  A bare name is searched in the
// SetDllDirectoryA directory, the program's directory, its ../lib, then each LD_LIBRARY_PATH
// directory.  The library is opened RTLD_NOW | RTLD_LOCAL.  A module already loaded answers the
// same handle and counts one more reference; a first load calls the module's own DllMain with
// DLL_PROCESS_ATTACH: FALSE calls it again with DLL_PROCESS_DETACH, unloads the library and fails
// with ERROR_DLL_INIT_FAILED.  A missing or unloadable library fails with ERROR_MOD_NOT_FOUND.
// Modules still loaded when the process exits get DLL_PROCESS_DETACH (reserved not null), last
// loaded first.  DllMain runs under the layer's loader lock, as on Windows: it may load and free
// modules itself, but must not wait for another thread that does.
QV_EXPORT HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) noexcept;
// Drops one reference; the last calls DllMain with DLL_PROCESS_DETACH (reserved null), withdraws
// the module's registered resources and unloads it.  The program's own handle is never unloaded.
QV_EXPORT BOOL WINAPI FreeLibrary(HMODULE hLibModule) noexcept;
// The exact name (decorated names included) in the module's qv_export_table, then among the
// module's own dynamic symbols (never a symbol of a library it depends on).  An ordinal
// (MAKEINTRESOURCEA(n)) is first turned into its name by the module's qv_export_ordinals.
// Missing (an ordinal the module does not declare included): null and ERROR_PROC_NOT_FOUND.
QV_EXPORT FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) noexcept;
// null: the program.  Otherwise a module loaded by LoadLibraryA, found by its name as LoadLibraryA
// maps it (no reference is added); ERROR_MOD_NOT_FOUND when it is not loaded.
QV_EXPORT HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) noexcept;
// The full path of the module's file (null: the program).  A short buffer receives the path cut at
// nSize - 1 bytes with a NUL, the answer is nSize and the last error ERROR_INSUFFICIENT_BUFFER.
QV_EXPORT DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) noexcept;
// Sets (null or "": clears) the first directory LoadLibraryA searches.
QV_EXPORT BOOL WINAPI SetDllDirectoryA(LPCSTR lpPathName) noexcept;

// ---- Processes ----------------------------------------------------------------------------------

#define DEBUG_PROCESS 0x00000001UL
#define DEBUG_ONLY_THIS_PROCESS 0x00000002UL
#define CREATE_SUSPENDED 0x00000004UL
#define DETACHED_PROCESS 0x00000008UL
#define CREATE_NEW_CONSOLE 0x00000010UL
#define NORMAL_PRIORITY_CLASS 0x00000020UL
#define CREATE_NEW_PROCESS_GROUP 0x00000200UL
#define CREATE_UNICODE_ENVIRONMENT 0x00000400UL
#define CREATE_NO_WINDOW 0x08000000UL

#define STARTF_USESHOWWINDOW 0x00000001UL
#define STARTF_USESIZE 0x00000002UL
#define STARTF_USEPOSITION 0x00000004UL
#define STARTF_USESTDHANDLES 0x00000100UL

#define INFINITE 0xFFFFFFFFUL
#define WAIT_OBJECT_0 0x00000000UL
#define WAIT_ABANDONED 0x00000080UL
#define WAIT_TIMEOUT 0x00000102UL
#define WAIT_FAILED 0xFFFFFFFFUL
#define STILL_ACTIVE 259UL

typedef struct _STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;  // a process handle; the caller closes it
  HANDLE hThread;   // a handle for the main thread (waits like the process); the caller closes it
  DWORD dwProcessId;
  DWORD dwThreadId;  // the process id: a new process's main thread has no id of its own here
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// Starts a program without a shell and does not wait for it.  The command line is split into the
// argument vector by the Windows rules (qv::SplitCommandLine).  The program: lpApplicationName
// when given (as a path); else the command line's first word: a word with "/" is a path; a bare
// name is looked for in the program's own directory, then in each PATH directory, as given and,
// without an extension, with ".EXE" and ".exe" added.  An unquoted first word with spaces is tried
// as Windows does: the shortest run of words that names a program wins, and those words are the
// child's argv[0].
// Kept: lpEnvironment (a block of NUL-terminated "NAME=value" texts ending with an empty one),
// lpCurrentDirectory, CREATE_NEW_PROCESS_GROUP (a new process group), DETACHED_PROCESS (a new
// session), STARTF_USESTDHANDLES (handles of this layer become the child's 0, 1 and 2),
// STARTF_USESHOWWINDOW (the child reads wShowWindow with GetStartupInfoA).  CREATE_SUSPENDED and
// CREATE_UNICODE_ENVIRONMENT fail with ERROR_INVALID_PARAMETER; other flags are ignored.
// A program that is not found fails with ERROR_FILE_NOT_FOUND; one that cannot run with the mapped
// exec error (ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT, ...).
QV_EXPORT BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine,
                                     LPSECURITY_ATTRIBUTES lpProcessAttributes,
                                     LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                                     DWORD dwCreationFlags, LPVOID lpEnvironment,
                                     LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                                     LPPROCESS_INFORMATION lpProcessInformation) noexcept;
// The start-up information this process was started with by CreateProcessA (dwFlags and
// wShowWindow); zeros with cb set otherwise.
QV_EXPORT void WINAPI GetStartupInfoA(LPSTARTUPINFOA lpStartupInfo) noexcept;
// On a process or thread handle: WAIT_OBJECT_0 once the process has ended, WAIT_TIMEOUT, or
// WAIT_FAILED (ERROR_INVALID_HANDLE).
QV_EXPORT DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) noexcept;
// STILL_ACTIVE while running; then the exit status, or 128 + the signal number for a process that
// a signal ended.
QV_EXPORT BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) noexcept;
QV_EXPORT BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode) noexcept;
QV_EXPORT DWORD WINAPI GetCurrentProcessId(void) noexcept;
QV_EXPORT DWORD WINAPI GetCurrentThreadId(void) noexcept;

// ---- Strings ------------------------------------------------------------------------------------
//
// Case is folded for ASCII letters only; other bytes of UTF-8 text compare and stay as they are.

// <0, 0 or >0 comparing case-insensitively; null sorts before every text.
QV_EXPORT int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2) noexcept;
QV_EXPORT int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2) noexcept;
// Bytes before the NUL; 0 for null.
QV_EXPORT int WINAPI lstrlenA(LPCSTR lpString) noexcept;
// Copies at most iMaxLength - 1 bytes (never half a UTF-8 sequence) and a NUL; answers lpString1.
QV_EXPORT LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength) noexcept;
QV_EXPORT LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2) noexcept;
QV_EXPORT LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2) noexcept;
// A pointer whose high bits are 0 is one character in its low byte, converted and answered the
// same way; otherwise the text is converted in place and answered.
QV_EXPORT LPSTR WINAPI CharLowerA(LPSTR lpsz) noexcept;
QV_EXPORT LPSTR WINAPI CharUpperA(LPSTR lpsz) noexcept;
// Formats %s %c %d %i %u %x %X (with "l": the argument is a 32-bit value, as on Windows), %%, the
// flags '-', '0' and '#', a width and, for %s, a precision.  Writes at most 1024 bytes with the
// NUL (a cut never splits a UTF-8 sequence); answers the bytes written without the NUL.
QV_EXPORT int WINAPIV wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...) noexcept;
QV_EXPORT int WINAPI wvsprintfA(LPSTR lpOut, LPCSTR lpFmt, va_list arglist) noexcept;

}  // extern "C"

// ---- C++ helpers --------------------------------------------------------------------------------

namespace qv {

// Splits a command line into arguments by the Windows rules: arguments are separated by spaces and
// tabs; inside double quotes these are part of the argument; 2n backslashes before a quote give n
// backslashes and the quote toggles quoting, 2n+1 give n backslashes and a literal quote; a doubled
// quote inside quotes gives one literal quote; other backslashes are literal.  The first argument,
// the program name, ends at the first space or tab outside quotes and takes no escapes.  Every
// other byte (newlines, ;|$()` and so on) is part of its argument as it is.
QV_EXPORT std::vector<std::string> SplitCommandLine(std::string_view command_line);
// The inverse: quotes each argument only as much as SplitCommandLine needs to give it back.
QV_EXPORT std::string JoinCommandLine(const std::vector<std::string>& arguments);

namespace win {
// The Windows error for an errno value (0 gives 0; an unknown value ERROR_GEN_FAILURE).
QV_EXPORT DWORD ErrorFromErrno(int error_number) noexcept;
}  // namespace win

}  // namespace qv
