// Starting the report designer and viewer programs of the program directory, finding their main
// windows across processes, and handing them report files (on the command line, or in the
// open-file message to a running program).
#pragma once

#include <windows.h>

#include <mapi/mapi.h>

enum class ReportProgram { kDesigner, kViewer };

// True when a running program was found and brought to the front; false when it was started (with
// `argument` quoted as its one argument, or none when null) or could not be started (told in a
// message box).  The program's path is built into ExtensionState() on first use.
bool StartDesigner(const char* argument);
bool StartViewer(const char* argument);
// Opens the report file in the program: a running one gets the open-file message (sent, and
// waited for), a new one the path on its command line.  False, with nothing started, for an
// empty path and for one too long for the open-file message (told in a message box; never cut).
bool OpenInDesigner(const char* path);
bool OpenInViewer(const char* path);
// The first top-level window whose class is `className` and whose title contains `titleText`.
HWND FindProgramWindow(const char* className, const char* titleText);
bool LaunchProgram(const char* commandLine);
// Opens the first attachment of the message named "*.rpt" (any case) in the program and marks the
// message read.  Without one the designer is started empty, and the viewer's user is told.
bool OpenAttachedReport(HWND window, LPMDB store, ULONG entryIdSize, LPENTRYID entryId,
                        ReportProgram program);
