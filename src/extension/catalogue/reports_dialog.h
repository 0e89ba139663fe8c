// The "Define Reports" dialog: the folder reports of a folder or the user's personal reports,
// with the selected report's title and comments, and New, Modify, Delete and View.  The same
// dialog procedure serves the "Reports" page of folder and store property sheets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include <mapi/mapi.h>
#include <mapi/mapi_holders.h>

// What the dialog and the page do with folders and reports.  ExtensionReportsCalls() are the
// catalogue's own operations; a test hands in its own to watch the dialog by itself.
struct ReportsDialogCalls {
  HRESULT (*openPersonalFolder)(LPMAPISESSION session, MapiPtr<IMAPIFolder>& folder);
  HRESULT (*listReportNames)(LPMAPIFOLDER folder, std::vector<std::string>& names);
  // The title and comments of the report `name` of `folder`.
  HRESULT(*readDescription)
  (LPMAPIFOLDER folder, const char* name, std::optional<std::string>& title,
   std::optional<std::string>& comments);
  bool (*newReport)(HWND window, LPMAPISESSION session, LPMAPIFOLDER dataFolder,
                    LPMAPIFOLDER targetFolder, std::string& name);
  bool (*modifyReport)(HWND window, LPMAPISESSION session, LPMAPIFOLDER dataFolder,
                       LPMAPIFOLDER reportFolder, std::string& name);
  bool (*deleteReport)(HWND window, LPMAPIFOLDER reportFolder, const char* name);
  bool (*viewReport)(HWND window, LPMAPISESSION session, LPMAPIFOLDER dataFolder,
                     LPMAPIFOLDER reportFolder, const char* name);
  // Refills the viewer's report submenus from the viewer's own selection.
  void (*refillSubmenus)();
};

const ReportsDialogCalls& ExtensionReportsCalls();

// The state of one open Define Reports dialog or Reports page.  It holds its own references to
// the session, the data folder (whose reports are the folder reports and whose data new and
// viewed reports show) and the personal reports folder (or none); they go with the state, when
// the dialog ends or the page's sheet lets the page go.
class ReportsDialogState {
 public:
  ReportsDialogState(const ReportsDialogCalls& calls, bool pageMode, LPMAPISESSION session,
                     LPMAPIFOLDER dataFolder, MapiPtr<IMAPIFolder> personalFolder);
  ReportsDialogState(const ReportsDialogState&) = delete;
  ReportsDialogState& operator=(const ReportsDialogState&) = delete;

  bool PageMode() const { return pageMode_; }
  LPMAPISESSION Session() const { return session_.get(); }
  LPMAPIFOLDER DataFolder() const { return dataFolder_.get(); }
  LPMAPIFOLDER PersonalFolder() const { return personalFolder_.get(); }

  // The dialog's or page's messages, once WM_INITDIALOG has attached the state to `window`.
  INT_PTR Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  void Initialise(HWND window);
  bool List(LPMAPIFOLDER folder);
  void DisableSource(int sourceId);
  void EnableActions(BOOL enable);
  void Select(LRESULT index);
  void ShowDescription(const std::string& name);
  LPMAPIFOLDER SourceFolder() const;
  std::optional<std::string> SelectedName() const;
  void Command(int id, int notification);
  void Help();

  const ReportsDialogCalls& calls_;
  bool pageMode_;
  MapiPtr<IMAPISession> session_;
  MapiPtr<IMAPIFolder> dataFolder_;
  MapiPtr<IMAPIFolder> personalFolder_;
  HWND window_ = nullptr;
};

// Runs the dialog over `folder`'s reports, owned by `window`; true when it was ended by Close.
bool DefineReports(HWND window, LPMAPISESSION session, LPMAPIFOLDER folder);
// DefineReports with the given calls.
bool DefineReportsWith(const ReportsDialogCalls& calls, HWND window, LPMAPISESSION session,
                       LPMAPIFOLDER folder);

// The procedures of the dialog (WM_INITDIALOG's parameter is the state) and of the page (the
// parameter is the page's description, whose lParam is the state).
INT_PTR CALLBACK ReportsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ReportsPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The message shown when the session has a default store but no personal reports folder in it.
inline constexpr char kNoPersonalFolderText[] =
    "Cannot find the Personal Reports folder in the default message store !";
