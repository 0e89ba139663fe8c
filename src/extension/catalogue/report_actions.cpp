/*
 * Carries out what the user asks for one report: viewing it, deleting it or picking it from a
 * list. Viewing is a chain in which each step needs the one before: find the data folder's
 * location, extract the report to a file, rewrite that file for the folder, hand it to the viewer.
 * The first failure shows a message and ends the chain. The chooser passes its folder and result
 * through two file-level variables, because the dialog procedure gets no other state, so it must
 * not be entered twice at once.
 */
#include "extension/catalogue/report_actions.h"

#include <algorithm>
#include <vector>

#include "extension/catalogue/catalogue_resources.h"
#include "extension/catalogue/folder_reports.h"
#include "extension/catalogue/program_launch.h"
#include "extension/reportfiles/report_file.h"
#include "extension/shell/extension_messages.h"
#include "extension/shell/extension_state.h"
#include "extension/shell/folder_location.h"
#include "qv/wait_cursor.h"

namespace {

// The chooser keeps its folder and the name picked in it for the one dialog open at a time.
constexpr size_t kChosenNameLength = 255;
// Borrowed from ChooseReport's caller for as long as the dialog runs, and null otherwise.
LPMAPIFOLDER chooserFolder = nullptr;
char chosenName[kChosenNameLength + 1] = {};

// If the names cannot be listed, the list stays empty and the dialog still opens; OK then asks for
// a selection that can't be made, and Cancel is the way out.
void FillReportList(HWND dialog) {
  HWND list = GetDlgItem(dialog, kMoreReportListId);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  std::vector<std::string> names;
  if (FAILED(ListReportNames(chooserFolder, names))) return;
  for (const std::string& name : names)
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
}

// Keeps the selected name and ends the dialog; with nothing selected the user is told and the
// dialog stays.
void TakeSelection(HWND dialog) {
  HWND list = GetDlgItem(dialog, kMoreReportListId);
  LRESULT index = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (index == LB_ERR) {
    ShowExtensionMessage(dialog, "You must select a report\n", MB_ICONEXCLAMATION);
    return;
  }
  LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  // LB_ERR is negative. Going on would turn it into a wrong buffer size, so the dialog just stays
  // open.
  if (length < 0) return;
  // LB_GETTEXTLEN does not count the NUL that LB_GETTEXT writes.
  std::vector<char> text(static_cast<size_t>(length) + 1);
  SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  std::string name(text.data());
  // Leaves room for the terminator: a name of 300 bytes is cut to 255, and the NUL lands at index
  // 255, the last of the 256.
  name.resize(std::min(name.size(), kChosenNameLength));
  std::copy(name.begin(), name.end(), chosenName);
  chosenName[name.size()] = '\0';
  EndDialog(dialog, IDOK);
}

// A double click on an entry acts like OK.
INT_PTR CALLBACK MoreReportProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      FillReportList(dialog);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK ||
          (LOWORD(wParam) == kMoreReportListId && HIWORD(wParam) == LBN_DBLCLK)) {
        TakeSelection(dialog);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

bool IsKnown(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

bool ViewReport(HWND window, LPMAPISESSION session, LPMAPIFOLDER dataFolder,
                LPMAPIFOLDER reportFolder, const char* name) {
  // Shows the wait cursor until the function returns, by whichever path, so it is also up behind
  // the message boxes.
  WaitCursor waitCursor;
  if (!reportFolder) return false;
  // The location is the data folder's own, like the fields, so a report viewed from a page or
  // dialog of another folder than the selection reads the folder it was asked for.  A report
  // pointed at an unknown location would open nothing, or another folder's data.
  const ExtensionStateData& state = ExtensionState();
  std::string location;
  // The profile is tested first, so the folder is not asked for its location in vain, and
  // `profileName` can be dereferenced further down.
  if (!IsKnown(state.profileName) || FAILED(FolderTableLocation(session, dataFolder, location)) ||
      location.empty()) {
    ShowExtensionMessage(window, "Cannot find the location of the selected folder.",
                         MB_ICONEXCLAMATION);
    return false;
  }
  std::string path;
  if (FAILED(ExtractReportFile(reportFolder, name, path))) {
    ShowExtensionMessage(window, "Cannot write attached report to disk.", MB_ICONEXCLAMATION);
    return false;
  }
  ReportFile report(path.c_str());
  LONG datesAsText = 0;
  // The order matters: a failed step stops the later ones, and `datesAsText` has to be read from
  // the report before the field refresh uses it.
  if (!report.SetTableLocation(state.profileName->c_str(), location.c_str()) ||
      !report.ReadDatesAsText(datesAsText) ||
      !report.RefreshFieldIds(session, dataFolder, datesAsText)) {
    ShowExtensionMessage(window, "Cannot write report to disk.", MB_ICONEXCLAMATION);
    return false;
  }
  return OpenInViewer(path.c_str());
}

bool DeleteReport(HWND window, LPMAPIFOLDER reportFolder, const char* name) {
  if (!reportFolder) return false;
  const std::string question =
      std::string("Are you sure you want to delete:\n\"") + (name ? name : "") + "\" ?";
  // Any answer but Yes keeps the report, including a box that could not be shown.
  if (ShowExtensionMessage(window, question, MB_YESNO | MB_ICONINFORMATION) != IDYES) return false;
  HRESULT hr = DeleteReportMessage(reportFolder, name);
  if (FAILED(hr)) {
    ShowStringWithError(window, kStringDeleteReportFailed, hr);
    return false;
  }
  return true;
}

bool ChooseReport(HWND window, LPMAPIFOLDER folder, std::string& name) {
  chooserFolder = folder;
  // Cleared so that a name from an earlier dialog cannot be taken for this one's.
  chosenName[0] = '\0';
  INT_PTR result = DialogBoxParamA(ExtensionState().moduleInstance, "IDD_MORE_REPORT", window,
                                   MoreReportProc, 0);
  chooserFolder = nullptr;
  // Covers Cancel and also a dialog that could not be created, which gives a result other than
  // IDOK; `name` is not touched in either case.
  if (result != IDOK) return false;
  name = chosenName;
  return true;
}
