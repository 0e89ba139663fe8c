// New Report and Modify Report: a report file prepared for a folder (from its current view, a
// file the user picks, or the stored template), named, described and perhaps edited in the
// designer, then stored as a report-template message.
#pragma once

#include <string>

#include <windows.h>

#include <mapi/mapi.h>

// A new report of `dataFolder`'s data stored in `targetFolder`; true with its name.
bool NewReport(HWND window, LPMAPISESSION session, LPMAPIFOLDER dataFolder,
               LPMAPIFOLDER targetFolder, std::string& name);
// Changes the report `name` of `reportFolder`; true with `name` replaced by the new name.
bool ModifyReport(HWND window, LPMAPISESSION session, LPMAPIFOLDER dataFolder,
                  LPMAPIFOLDER reportFolder, std::string& name);
