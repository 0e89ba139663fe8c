// Placeholder bodies until the program launch lands.
#include "extension/catalogue/program_launch.h"

bool StartDesigner(const char*) { return false; }
bool StartViewer(const char*) { return false; }
bool OpenInDesigner(const char*) { return false; }
bool OpenInViewer(const char*) { return false; }
HWND FindProgramWindow(const char*, const char*) { return nullptr; }
bool LaunchProgram(const char*) { return false; }
bool OpenAttachedReport(HWND, LPMDB, ULONG, LPENTRYID, ReportProgram) { return false; }
