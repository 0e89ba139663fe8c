// The "Define Reports" dialog: the folder reports of a folder or the user's personal reports,
// with the selected report's title and comments, and New, Modify, Delete and View.  The same
// dialog procedure serves the "Reports" page of folder and store property sheets.
#pragma once

#include <windows.h>

#include <mapi/mapi.h>

// Runs the dialog over `folder`'s reports, owned by `window`; true when it was ended by Close.
bool DefineReports(HWND window, LPMAPISESSION session, LPMAPIFOLDER folder);
