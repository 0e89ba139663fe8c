// Test hook of the layer's file functions: makes the Nth call of a file function fail with a
// given Windows error, once or from then on, so that every file failure of a caller can be
// reached; counts the calls for sweeps.
//
// Hook points are the functions by name: "CreateFileA", "ReadFile", "WriteFile",
// "SetFilePointer", "GetFileSize", "CloseHandle", "DeleteFileA", "MoveFileA", "GetTempPathA" and
// "GetTempFileNameA"; "*" stands for all of them counted together.  The 16-bit-style functions
// count as the function they are made of: OpenFile as CreateFileA (OF_DELETE as DeleteFileA),
// _lread as ReadFile, _lwrite as WriteFile, _lclose as CloseHandle.  A failing call does nothing
// and answers the function's failure value with the error as last error; a failing CloseHandle
// still closes the handle, as a close that reports an error does.
//
// A rule numbers the calls it matches from 1, counting from when it is set.  Another process takes
// rules from the environment, read again whenever it changes:
//   QV_FILE_FAULTS="WriteFile:1:39:from,ReadFile:2:30"
// (function, call, error, and "once" (the default) or "from"); entries that do not parse are
// ignored.  With no rule set the hook only counts.  Process-wide; meant for tests.
#pragma once

#include "win/types.h"

extern "C" {

// QvFileFaultFailCall modes.
#define QV_FILE_FAULT_ONCE ((DWORD)0)  // fail only call n
#define QV_FILE_FAULT_FROM ((DWORD)1)  // fail call n and every later call

// Clears the rules set by QvFileFaultFailCall and every count.
QV_EXPORT void WINAPI QvFileFaultReset(void) noexcept;

// Makes call n (from 1) of `function` fail with `error` (not 0), once or from n on.  Several
// rules may be set; the first matching one decides.  FALSE for an unknown function, n of 0 or
// error 0.
QV_EXPORT BOOL WINAPI QvFileFaultFailCall(LPCSTR function, DWORD n, DWORD error,
                                          DWORD mode) noexcept;

// Calls of `function` ("*": of every hook point) since the process started or the last reset.
QV_EXPORT DWORD WINAPI QvFileFaultCallCount(LPCSTR function) noexcept;

}  // extern "C"
