// What the report submenus and the report dialogs do with one report: view it on a folder's
// data, delete it, or let the user choose one of a folder's reports.
#pragma once

#include <string>

#include <windows.h>

#include <mapi/mapi.h>

// Extracts the report `name` of `reportFolder`, points it at `dataFolder` (at the profile and
// folder path the viewer's selection left in ExtensionState()) and opens it in the viewer.  With
// the profile or the folder path unknown nothing is extracted.  Failures are shown to the user.
bool ViewReport(HWND window, LPMAPISESSION session, LPMAPIFOLDER dataFolder,
                LPMAPIFOLDER reportFolder, const char* name);
// Asks, then deletes the report; true when it was deleted.
bool DeleteReport(HWND window, LPMAPIFOLDER reportFolder, const char* name);
// The "Select a View Report" dialog over the folder's reports; true with the chosen name (at most
// 255 bytes), `name` unchanged otherwise.
bool ChooseReport(HWND window, LPMAPIFOLDER folder, std::string& name);
