// Starting the report designer and viewer programs of the program directory, finding their main
// windows across processes, and handing them report files (on the command line, or in the
// open-file message to a running program).
#pragma once

#include <windows.h>

#include <mapi/mapi.h>

enum class ReportProgram { kDesigner, kViewer };

// True when a running program was found and brought to the front; false when it was started (with
// `argument`, or none when null) or could not be started.
bool StartDesigner(const char* argument);
bool StartViewer(const char* argument);
// Opens the report file in the program: a running one gets the open-file message, a new one the
// path on its command line.  False when the path is refused (too long for the message).
bool OpenInDesigner(const char* path);
bool OpenInViewer(const char* path);
// The first top-level window whose class is `className` and whose title contains `titleText`.
HWND FindProgramWindow(const char* className, const char* titleText);
bool LaunchProgram(const char* commandLine);
// Opens the report attached to the message in the program.
bool OpenAttachedReport(HWND window, LPMDB store, ULONG entryIdSize, LPENTRYID entryId,
                        ReportProgram program);
