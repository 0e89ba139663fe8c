// New Report and Modify Report: a report file prepared for a folder (from its current view, a
// file the user picks, or the stored template), named, described and perhaps edited in the
// designer, then stored as a report-template message.
#pragma once

#include <optional>
#include <string>

#include <windows.h>

#include <mapi/mapi.h>

// What New and Modify do with report files, folders and messages.  ExtensionPropertiesCalls()
// are the extension's own operations; a test hands in its own to watch the dialogs by themselves.
struct ReportPropertiesCalls {
  // The table location of the folder, the location every report file made here names.
  HRESULT (*folderLocation)(LPMAPISESSION session, LPMAPIFOLDER folder, std::string& location);
  int (*createFromView)(const char* reportPath, const char* templatePath, const char* profileName,
                        const char* location, LPMAPISESSION session, LPMAPIFOLDER folder);
  HRESULT (*extractReportFile)(LPMAPIFOLDER folder, const char* name, std::string& path);
  // Points the report at the folder: its location, then its stored fields' ids; 1 on success.
  int (*pointAtFolder)(const char* reportPath, const char* profileName, const char* location,
                       LPMAPISESSION session, LPMAPIFOLDER folder);
  // Writes `sourcePath` to `reportPath` pointed at the folder, with the folder's fields; 1 on
  // success.
  int (*copyForFolder)(const char* reportPath, const char* sourcePath, const char* profileName,
                       const char* location, LPMAPISESSION session, LPMAPIFOLDER folder);
  int (*readSummary)(const char* reportPath, std::optional<std::string>& title,
                     std::optional<std::string>& comments);
  // Null title or comments: left out of the file.
  int (*writeSummary)(const char* reportPath, const char* title, const char* comments);
  bool (*openInDesigner)(const char* reportPath);
  HRESULT(*createMessage)
  (LPMAPIFOLDER folder, const char* name, const char* reportPath, const char* title,
   const char* comments);
  HRESULT(*replaceMessage)
  (LPMAPIFOLDER folder, const char* oldName, const char* newName, const char* reportPath,
   const char* title, const char* comments);
};

const ReportPropertiesCalls& ExtensionPropertiesCalls();

// A new report of `dataFolder`'s data stored in `targetFolder`; true with its name.  `window` is
// the Reports dialog, whose list holds the names already taken.
bool NewReport(HWND window, LPMAPISESSION session, LPMAPIFOLDER dataFolder,
               LPMAPIFOLDER targetFolder, std::string& name);
// Changes the report `name` of `reportFolder`; true with `name` replaced by the new name.
bool ModifyReport(HWND window, LPMAPISESSION session, LPMAPIFOLDER dataFolder,
                  LPMAPIFOLDER reportFolder, std::string& name);

// The same, with the given calls.
bool NewReportWith(const ReportPropertiesCalls& calls, HWND window, LPMAPISESSION session,
                   LPMAPIFOLDER dataFolder, LPMAPIFOLDER targetFolder, std::string& name);
bool ModifyReportWith(const ReportPropertiesCalls& calls, HWND window, LPMAPISESSION session,
                      LPMAPIFOLDER dataFolder, LPMAPIFOLDER reportFolder, std::string& name);

// The system's Open dialog for a report file, owned by `owner`; true with the chosen path.  The
// dialog starts from the last choice of this process.
bool ChooseReportFile(HWND owner, std::string& path);
