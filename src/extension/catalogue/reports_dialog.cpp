/*
 * Runs the dialog that lists the reports of a folder or of the personal folder and creates,
 * modifies, deletes or views them. DefineReportsWith builds a ReportsDialogState and passes it
 * through the dialog's creation parameter; Dispatch stores the pointer in the window and sends
 * later messages to Handle. Initialise has to come first, since it sets the window the other
 * methods use. The chosen source and report are not kept in members but read back from the
 * controls by SourceFolder and SelectedName. The same state can serve as a property sheet page,
 * where the Close and Cancel commands do nothing.
 */
#include "extension/catalogue/reports_dialog.h"

#include <commctrl.h>

#include "extension/catalogue/folder_reports.h"
#include "extension/catalogue/personal_reports.h"
#include "extension/catalogue/report_actions.h"
#include "extension/catalogue/report_dialog_resources.h"
#include "extension/catalogue/report_properties_dialog.h"
#include "extension/shell/extension_messages.h"
#include "extension/shell/extension_state.h"
#include "extension/shell/report_submenus.h"

namespace {

// Opens the message by name and reads its description while `message` holds it. If it cannot be
// opened, the error goes back and both texts stay as the caller left them.
HRESULT ReadNamedDescription(LPMAPIFOLDER folder, const char* name,
                             std::optional<std::string>& title,
                             std::optional<std::string>& comments) {
  MapiPtr<IMessage> message;
  if (HRESULT hr = OpenReportMessage(folder, name, message); FAILED(hr)) return hr;
  return ReadReportDescription(message.get(), title, comments);
}

// The buttons that EnableActions switches together. With an empty list, Select switches off the
// ones other than New.
constexpr int kActionIds[] = {kNewButtonId, kModifyButtonId, kDeleteButtonId, kViewButtonId};

}  // namespace

// The entries are matched to the struct's members by position. The table is built on the first
// call and lasts as long as the process, so the reference may be kept.
const ReportsDialogCalls& ExtensionReportsCalls() {
  static const ReportsDialogCalls calls = {OpenPersonalReportsFolder,
                                           ListReportNames,
                                           ReadNamedDescription,
                                           NewReport,
                                           ModifyReport,
                                           DeleteReport,
                                           ViewReport,
                                           RefillReportSubmenus};
  return calls;
}

ReportsDialogState::ReportsDialogState(const ReportsDialogCalls& calls, bool pageMode,
                                       LPMAPISESSION session, LPMAPIFOLDER dataFolder,
                                       MapiPtr<IMAPIFolder> personalFolder)
    : calls_(calls), pageMode_(pageMode), personalFolder_(std::move(personalFolder)) {
  // The session and the data folder still belong to the caller, so each gets a reference of its
  // own for the smart pointer to release. The personal folder is moved in and brings its reference
  // along.
  if (session) session->AddRef();
  session_.reset(session);
  if (dataFolder) dataFolder->AddRef();
  dataFolder_.reset(dataFolder);
}

// Prefers the data folder and falls back to the personal one when it cannot be listed. If neither
// can be, both sources are off and the list is empty. While the data folder works, the personal
// folder is just checked for being there; listing it waits until its button is clicked.
void ReportsDialogState::Initialise(HWND window) {
  window_ = window;
  if (List(dataFolder_.get())) {
    CheckDlgButton(window_, kFolderReportsId, BST_CHECKED);
    if (!personalFolder_) DisableSource(kPersonalReportsId);
  } else {
    DisableSource(kFolderReportsId);
    if (List(personalFolder_.get())) {
      CheckDlgButton(window_, kPersonalReportsId, BST_CHECKED);
    } else {
      DisableSource(kPersonalReportsId);
    }
  }
  Select(0);
}

// Fills the list with the folder's report names (the list keeps them sorted); false without a
// folder or when its reports cannot be read.  An empty folder lists nothing and succeeds.
bool ReportsDialogState::List(LPMAPIFOLDER folder) {
  // Cleared before anything can fail, so a failed listing does not leave the names of the source
  // before it.
  SendDlgItemMessageA(window_, kReportListId, LB_RESETCONTENT, 0, 0);
  if (folder == nullptr) return false;
  std::vector<std::string> names;
  if (FAILED(calls_.listReportNames(folder, names))) return false;
  for (const std::string& name : names) {
    SendDlgItemMessageA(window_, kReportListId, LB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(name.c_str()));
  }
  return true;
}

// A source that cannot be listed stays off until the dialog opens again; without a source
// there is nothing to act on.
void ReportsDialogState::DisableSource(int sourceId) {
  EnableWindow(GetDlgItem(window_, sourceId), FALSE);
  CheckDlgButton(window_, sourceId, BST_UNCHECKED);
  EnableActions(FALSE);
}

void ReportsDialogState::EnableActions(BOOL enable) {
  for (int id : kActionIds) EnableWindow(GetDlgItem(window_, id), enable);
}

// Selects entry `index`, or the last one when the list is shorter; an empty list leaves New as
// it was and nothing else to act on.
void ReportsDialogState::Select(LRESULT index) {
  // The test below also catches LB_ERR, which is negative.
  const LRESULT count = SendDlgItemMessageA(window_, kReportListId, LB_GETCOUNT, 0, 0);
  if (count <= 0) {
    for (int id : {kModifyButtonId, kViewButtonId, kDeleteButtonId}) {
      EnableWindow(GetDlgItem(window_, id), FALSE);
    }
    SetDlgItemTextA(window_, kTitleTextId, "");
    SetDlgItemTextA(window_, kCommentsTextId, "");
    return;
  }
  // Deleting the last of three entries passes index 2 with two entries left, so entry 1 is
  // selected.
  if (index >= count) index = count - 1;
  SendDlgItemMessageA(window_, kReportListId, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  EnableActions(TRUE);
  if (std::optional<std::string> name = SelectedName()) ShowDescription(*name);
}

// Setting the selection from code sends no LBN_SELCHANGE, so Select and the New command call this
// themselves. A failed read blanks both fields, even if one text had been read, so no description
// of another report stays visible.
void ReportsDialogState::ShowDescription(const std::string& name) {
  std::optional<std::string> title;
  std::optional<std::string> comments;
  if (FAILED(calls_.readDescription(SourceFolder(), name.c_str(), title, comments))) {
    title.reset();
    comments.reset();
  }
  SetDlgItemTextA(window_, kTitleTextId, title.value_or("").c_str());
  SetDlgItemTextA(window_, kCommentsTextId, comments.value_or("").c_str());
}

// The personal folder is the answer whenever the folder button is not checked, and it may be null.
LPMAPIFOLDER ReportsDialogState::SourceFolder() const {
  return IsDlgButtonChecked(window_, kFolderReportsId) == BST_CHECKED ? dataFolder_.get()
                                                                      : personalFolder_.get();
}

std::optional<std::string> ReportsDialogState::SelectedName() const {
  const LRESULT index = SendDlgItemMessageA(window_, kReportListId, LB_GETCURSEL, 0, 0);
  // LB_ERR is negative and means that nothing is selected.
  if (index < 0) return std::nullopt;
  const LRESULT length =
      SendDlgItemMessageA(window_, kReportListId, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length < 0) return std::nullopt;
  // LB_GETTEXT also writes a terminating null, which the length does not count: "weekly" has
  // length 6 and needs 7 characters here. The resize below cuts the null off again.
  std::string name(static_cast<size_t>(length) + 1, '\0');
  SendDlgItemMessageA(window_, kReportListId, LB_GETTEXT, static_cast<WPARAM>(index),
                      reinterpret_cast<LPARAM>(name.data()));
  name.resize(static_cast<size_t>(length));
  return name;
}

void ReportsDialogState::Help() {
  WinHelpA(window_, ExtensionState().helpFilePath.c_str(), HELP_CONTEXT, kDefineReportsHelpContext);
}

void ReportsDialogState::Command(int id, int notification) {
  // Read before a command changes the list, because Delete and Modify need the position the entry
  // had.
  const LRESULT selected = SendDlgItemMessageA(window_, kReportListId, LB_GETCURSEL, 0, 0);
  switch (id) {
    case kNewButtonId: {
      std::string name;
      // The report shows the data folder's contents but is stored in the chosen source, which may
      // be the personal folder. On false, the list stays as it was.
      if (!calls_.newReport(window_, session_.get(), dataFolder_.get(), SourceFolder(), name)) {
        return;
      }
      // The list is sorted, so the new entry's position is known only from this result.
      const LRESULT index = SendDlgItemMessageA(window_, kReportListId, LB_ADDSTRING, 0,
                                                reinterpret_cast<LPARAM>(name.c_str()));
      SendDlgItemMessageA(window_, kReportListId, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
      // Needed when this is the first report of an empty list, where the other buttons were off.
      EnableActions(TRUE);
      ShowDescription(name);
      return;
    }
    case kDeleteButtonId: {
      std::optional<std::string> name = SelectedName();
      // The entry leaves the list only after the report was deleted. Select then takes the entry
      // that moved into its place.
      if (!name || !calls_.deleteReport(window_, SourceFolder(), name->c_str())) return;
      SendDlgItemMessageA(window_, kReportListId, LB_DELETESTRING, static_cast<WPARAM>(selected),
                          0);
      Select(selected);
      return;
    }
    case kViewButtonId: {
      if (std::optional<std::string> name = SelectedName()) {
        calls_.viewReport(window_, session_.get(), dataFolder_.get(), SourceFolder(),
                          name->c_str());
      }
      return;
    }
    case kModifyButtonId: {
      // The entry leaves the list while its dialog is open, so that keeping the name is no
      // clash with an existing report; it comes back whatever the outcome.
      std::optional<std::string> name = SelectedName();
      if (!name) return;
      SendDlgItemMessageA(window_, kReportListId, LB_DELETESTRING, static_cast<WPARAM>(selected),
                          0);
      // The result is not needed: the name is passed by reference and holds the new name after a
      // change and the old one otherwise, so adding it back is right in both cases.
      calls_.modifyReport(window_, session_.get(), dataFolder_.get(), SourceFolder(), *name);
      Select(SendDlgItemMessageA(window_, kReportListId, LB_ADDSTRING, 0,
                                 reinterpret_cast<LPARAM>(name->c_str())));
      return;
    }
    case kFolderReportsId:
    case kPersonalReportsId: {
      // Other notifications of the button must not refill the list, as that would lose the
      // selection.
      if (notification != BN_CLICKED) return;
      LPMAPIFOLDER folder = id == kFolderReportsId ? dataFolder_.get() : personalFolder_.get();
      // A source that no longer lists also leaves no description of the source before it.
      if (!List(folder)) DisableSource(id);
      // After a failed listing the list is empty, so this clears the title and comments.
      Select(0);
      return;
    }
    case kReportListId:
      if (notification == LBN_SELCHANGE) {
        if (std::optional<std::string> name = SelectedName()) ShowDescription(*name);
      }
      return;
    case kCloseButtonId:
      // Close ends the dialog with 1, which DefineReportsWith turns into true; IDCANCEL is another
      // value and gives false. A page must not end itself, as the property sheet owns the closing.
      if (!pageMode_) EndDialog(window_, 1);
      return;
    case IDCANCEL:
      if (!pageMode_) EndDialog(window_, IDCANCEL);
      return;
    case kHelpButtonId:
      Help();
      return;
    default:
      return;
  }
}

INT_PTR ReportsDialogState::Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      Initialise(window);
      return TRUE;
    case WM_COMMAND:
      Command(LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_NOTIFY: {
      // The page has nothing to apply and never refuses to be left; help is the dialog's.
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // The answer to a notification goes through DWLP_MSGRESULT, since the TRUE returned below
      // just says that the message was handled. For a page, 0 accepts being left or applied.
      LONG_PTR result = 0;
      if (header != nullptr && header->code == PSN_HELP) {
        Help();
        result = 1;
      }
      SetWindowLongPtrA(window, DWLP_MSGRESULT, result);
      return TRUE;
    }
    case WM_DESTROY:
      // Done when the window goes away, however it was closed, so that the submenus are rebuilt
      // after reports were added, renamed or deleted.
      calls_.refillSubmenus();
      return TRUE;
    default:
      return FALSE;
  }
}

namespace {

// Messages such as WM_SETFONT arrive before WM_INITDIALOG, when no state is stored yet; they are
// left to the default handling. The same holds for the whole life of a window that was started
// without a state.
INT_PTR Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                 ReportsDialogState* initialState) {
  if (message == WM_INITDIALOG) {
    if (initialState == nullptr) return FALSE;
    SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(initialState));
  }
  auto* state = reinterpret_cast<ReportsDialogState*>(GetWindowLongPtrA(window, DWLP_USER));
  return state == nullptr ? FALSE : state->Handle(window, message, wParam, lParam);
}

}  // namespace

INT_PTR CALLBACK ReportsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return Dispatch(
      window, message, wParam, lParam,
      message == WM_INITDIALOG ? reinterpret_cast<ReportsDialogState*>(lParam) : nullptr);
}

// A page receives its PROPSHEETPAGE in lParam, and the state pointer is in that structure's own
// lParam. The state has to outlive the page.
INT_PTR CALLBACK ReportsPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ReportsDialogState* state = nullptr;
  if (message == WM_INITDIALOG && lParam != 0) {
    state = reinterpret_cast<ReportsDialogState*>(
        reinterpret_cast<const PROPSHEETPAGEA*>(lParam)->lParam);
  }
  return Dispatch(window, message, wParam, lParam, state);
}

bool DefineReportsWith(const ReportsDialogCalls& calls, HWND window, LPMAPISESSION session,
                       LPMAPIFOLDER folder) {
  // A personal folder that is missing or cannot be opened does not stop the dialog. The user is
  // told, and the personal source is then switched off.
  MapiPtr<IMAPIFolder> personal;
  if (FAILED(calls.openPersonalFolder(session, personal))) {
    ShowExtensionMessage(window, "Cannot find the default message store !", MB_ICONEXCLAMATION);
  } else if (!personal) {
    ShowExtensionMessage(window, kNoPersonalFolderText, MB_ICONEXCLAMATION);
  }
  // May live on the stack because DialogBoxParamA is modal and returns after the window is gone. A
  // dialog that could not be created gives -1, which also counts as false.
  ReportsDialogState state(calls, false, session, folder, std::move(personal));
  const INT_PTR result =
      DialogBoxParamA(ExtensionState().moduleInstance, kDefineReportsTemplate, window,
                      ReportsDialogProc, reinterpret_cast<LPARAM>(&state));
  return result == 1;
}

bool DefineReports(HWND window, LPMAPISESSION session, LPMAPIFOLDER folder) {
  return DefineReportsWith(ExtensionReportsCalls(), window, session, folder);
}
