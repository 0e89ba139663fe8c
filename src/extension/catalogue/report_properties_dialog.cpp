/*
 * Carries a report from a working file on disk, through the New Report or Modify Report dialog,
 * into a message in a folder. New makes the file from the view and Modify extracts it from the
 * stored report; both tie it to the data folder before the dialog opens. The dialog changes only
 * that file and its own copy of the name and description, and the folder is touched after OK
 * alone. Steps that reach the folder, the report file or the designer go through a table of
 * functions, which the callers of the With forms supply.
 */
#include "extension/catalogue/report_properties_dialog.h"

#include <commdlg.h>

#include <memory>

#include "extension/catalogue/folder_reports.h"
#include "extension/catalogue/program_launch.h"
#include "extension/catalogue/report_dialog_resources.h"
#include "extension/reportfiles/record_files.h"
#include "extension/reportfiles/report_file.h"
#include "extension/shell/extension_messages.h"
#include "extension/shell/extension_state.h"
#include "extension/shell/folder_location.h"
#include "extension/view/view_to_report.h"
#include "qv/wait_cursor.h"

namespace {

constexpr char kCannotWriteReport[] = "Cannot write report to disk.";
constexpr char kCannotWriteAttached[] = "Cannot write attached report to disk.";
// Counts characters without the terminator. The edit's typing limit and the buffer in NameEditText
// both derive from it and must stay in step.
constexpr int kNameCapacity = 255;

// The pointer leads into the extension state's own string, so it is good only until the profile
// name changes. No profile gives an empty string, not null.
const char* ProfileName() {
  const std::optional<std::string>& profile = ExtensionState().profileName;
  return profile ? profile->c_str() : "";
}

// The steps run in order and the first failure skips the rest. The dates setting must be read from
// the file before the field ids are refreshed, because that call takes it as an argument.
int PointAtFolder(const char* reportPath, const char* profileName, const char* location,
                  LPMAPISESSION session, LPMAPIFOLDER folder) {
  ReportFile report(reportPath);
  LONG datesAsText = 0;
  return report.SetTableLocation(profileName, location) && report.ReadDatesAsText(datesAsText) &&
                 report.RefreshFieldIds(session, folder, datesAsText)
             ? 1
             : 0;
}

// Here reportPath is the destination and sourcePath the file copied from. The field lists are
// replaced for the folder, where PointAtFolder only refreshes ids in a file already in place.
int CopyForFolder(const char* reportPath, const char* sourcePath, const char* profileName,
                  const char* location, LPMAPISESSION session, LPMAPIFOLDER folder) {
  ReportFile report(reportPath);
  LONG datesAsText = 0;
  return report.CopyWithTableLocation(sourcePath, profileName, location) &&
                 report.ReadDatesAsText(datesAsText) &&
                 report.ReplaceFieldLists(session, folder, datesAsText)
             ? 1
             : 0;
}

int ReadSummary(const char* reportPath, std::optional<std::string>& title,
                std::optional<std::string>& comments) {
  return ReportFile(reportPath).ReadSummary(title, comments);
}

int WriteSummary(const char* reportPath, const char* title, const char* comments) {
  return ReportFile(reportPath).WriteSummary(title, comments);
}

// For empty or all-blank text the search gives npos, and npos + 1 wraps to 0, so everything is
// erased. "Ab  " finds index 1 and is cut from 2. Tabs and line breaks stay.
void DropTrailingSpaces(std::string& text) { text.erase(text.find_last_not_of(' ') + 1); }

std::string EditText(HWND dialog, int id) {
  HWND edit = GetDlgItem(dialog, id);
  const int length = GetWindowTextLengthA(edit);
  if (length <= 0) return {};
  // One more character than the length, because GetWindowTextA also writes a terminator.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  const int copied = GetWindowTextA(edit, text.data(), length + 1);
  // The reported length can exceed the text really copied, so the string is cut to the copied
  // count, which also drops the terminator.
  text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
  return text;
}

// Text beyond kNameCapacity characters is cut off. Leading spaces are kept. Validation and OK both
// read the name through here, so they see the same string.
std::string NameEditText(HWND dialog) {
  char buffer[kNameCapacity + 1] = {};
  GetDlgItemTextA(dialog, kReportNameEditId, buffer, sizeof buffer);
  std::string name = buffer;
  DropTrailingSpaces(name);
  return name;
}

// One open New Report or Modify Report dialog: the report file it prepares, the name and the
// description.  `descriptionFromDialog` says whether the typed description is the report's (it
// is written into the file on OK) or the file's own, last edited in the designer (read back on
// OK).  The session and data folder are the caller's, not referenced here.
class ReportPropertiesDialog {
 public:
  // The calls are held by reference and must outlive the dialog object.
  ReportPropertiesDialog(const ReportPropertiesCalls& calls, bool isNew, HWND owner,
                         std::string reportPath, LPMAPISESSION session, LPMAPIFOLDER dataFolder)
      : calls_(calls),
        isNew_(isNew),
        owner_(owner),
        reportPath_(std::move(reportPath)),
        session_(session),
        dataFolder_(dataFolder) {}

  // Modify starts from the report's name and the file's own description.
  void StartFrom(const std::string& name) {
    name_ = name;
    std::optional<std::string> title;
    std::optional<std::string> comments;
    // If the summary cannot be read, both texts stay unset and the edits open empty. This must run
    // before Run, as the edits are filled when the window is created.
    if (calls_.readSummary(reportPath_.c_str(), title, comments)) {
      title_ = title.value_or("");
      comments_ = comments.value_or("");
    }
  }

  bool Run() {
    const char* templateName = isNew_ ? kNewReportTemplate : kModifyReportTemplate;
    // The object travels as the init parameter, which is sound because the call is modal and
    // returns before the object goes away. Only the 1 from Ok counts as success; Cancel ends with
    // IDCANCEL (2), and a dialog that cannot be created gives another value.
    return DialogBoxParamA(ExtensionState().moduleInstance, templateName, owner_, Proc,
                           reinterpret_cast<LPARAM>(this)) == 1;
  }

  const std::string& Name() const { return name_; }
  const std::string& ReportPath() const { return reportPath_; }
  // The pointer is good until the title next changes or the dialog object is destroyed.
  const char* Title() const { return title_ ? title_->c_str() : ""; }
  const char* Comments() const { return comments_ ? comments_->c_str() : ""; }

 private:
  static INT_PTR CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) SetWindowLongPtrA(window, DWLP_USER, lParam);
    auto* dialog = reinterpret_cast<ReportPropertiesDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    // Some messages arrive before WM_INITDIALOG has stored the object, and they find null here.
    if (dialog == nullptr) return FALSE;
    if (message == WM_INITDIALOG) {
      dialog->Initialise(window);
      return TRUE;
    }
    if (message == WM_COMMAND) {
      dialog->Command(LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    }
    return FALSE;
  }

  void Initialise(HWND window) {
    // Set first, since the calls below use it, and filling the edits can already send
    // notifications back to Command.
    window_ = window;
    // The limit holds for typing, not for text set by the program, so a longer stored name is
    // shown in full but cut when it is read back.
    SendDlgItemMessageA(window_, kReportNameEditId, EM_LIMITTEXT, kNameCapacity, 0);
    SetDlgItemTextA(window_, kReportNameEditId, name_.c_str());
    ShowDescription();
    descriptionFromDialog_ = true;
  }

  void ShowDescription() {
    SetDlgItemTextA(window_, kTitleEditId, Title());
    SetDlgItemTextA(window_, kCommentsEditId, Comments());
  }

  // Gives both optionals a value, which WriteDescription relies on when it dereferences them.
  void TakeDescriptionFromEdits() {
    title_ = EditText(window_, kTitleEditId);
    comments_ = EditText(window_, kCommentsEditId);
    DropTrailingSpaces(*title_);
    DropTrailingSpaces(*comments_);
  }

  bool WriteDescription() {
    // An empty text is passed as null, not as an empty string.
    return calls_.writeSummary(reportPath_.c_str(), title_->empty() ? nullptr : title_->c_str(),
                               comments_->empty() ? nullptr : comments_->c_str()) != 0;
  }

  // The file's own description becomes the dialog's (empty text for an absent one).
  void ReadFileDescription() {
    std::optional<std::string> title;
    std::optional<std::string> comments;
    // A failed read keeps the description the dialog already has.
    if (!calls_.readSummary(reportPath_.c_str(), title, comments)) return;
    title_ = title.value_or("");
    comments_ = comments.value_or("");
    ShowDescription();
  }

  // A name is refused when it is empty once trailing spaces are gone, or when the Reports
  // dialog's list already holds it in any case.
  bool ValidateReportName() {
    const std::string name = NameEditText(window_);
    const char* refusal = nullptr;
    if (name.empty()) {
      refusal = "Report Name cannot be empty.";
    } else if (NameIsTaken(name)) {
      refusal =
          "The entered report name has been used by an existing report.\nPlease enter a new "
          "report name.";
    }
    if (refusal == nullptr) return true;
    ShowExtensionMessage(window_, refusal, MB_ICONINFORMATION);
    // Puts the user back in the field to be corrected; the dialog stays open.
    SetFocus(GetDlgItem(window_, kReportNameEditId));
    return false;
  }

  // Searches the list box of the owner window, so the owner must be the window that shows the
  // reports. An owner without such a list gives a count of 0, and no name is taken.
  bool NameIsTaken(const std::string& name) const {
    HWND list = GetDlgItem(owner_, kReportListId);
    const LRESULT count = list ? SendMessageA(list, LB_GETCOUNT, 0, 0) : 0;
    for (LRESULT i = 0; i < count; ++i) {
      const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
      // A negative length is the list box's error value and would make a wrong buffer size.
      if (length < 0) continue;
      std::string entry(static_cast<size_t>(length) + 1, '\0');
      SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i),
                   reinterpret_cast<LPARAM>(entry.data()));
      // Ignores case, so "SALES" collides with "Sales".
      if (lstrcmpiA(entry.c_str(), name.c_str()) == 0) return true;
    }
    return false;
  }

  // Validation comes first, so a refused name leaves the file and the dialog's fields unchanged.
  // Either branch then brings file and dialog to the same description, because the caller stores
  // both the file and the texts from Title and Comments.
  void Ok() {
    if (!ValidateReportName()) return;
    name_ = NameEditText(window_);
    if (descriptionFromDialog_) {
      TakeDescriptionFromEdits();
      // The description must be in the file the template stores: a failed write keeps the
      // dialog open rather than store a report without it.
      if (!WriteDescription()) {
        ShowExtensionMessage(window_, kCannotWriteReport, MB_ICONEXCLAMATION);
        return;
      }
    } else {
      ReadFileDescription();
    }
    EndDialog(window_, 1);
  }

  // The typed description is written first so that the designer opens a file that contains it.
  // Afterwards the file's own description counts: in New, a title typed before this button is read
  // back on OK, while one typed after it sets the flag again and overwrites the file's.
  void Designer() {
    if (descriptionFromDialog_) {
      TakeDescriptionFromEdits();
      if (!WriteDescription()) return;
    }
    calls_.openInDesigner(reportPath_.c_str());
    descriptionFromDialog_ = false;
  }

  // Copies the chosen file over the dialog's working file, so the path stored on OK stays the
  // same. A cancelled choice changes nothing.
  void ChooseFile() {
    std::string chosen;
    if (!ChooseReportFile(window_, chosen)) return;
    std::string location;
    if (FAILED(calls_.folderLocation(session_, dataFolder_, location)) ||
        !calls_.copyForFolder(reportPath_.c_str(), chosen.c_str(), ProfileName(), location.c_str(),
                              session_, dataFolder_)) {
      ShowExtensionMessage(window_, kCannotWriteReport, MB_ICONEXCLAMATION);
      return;
    }
    ReadFileDescription();
    // The edits now show the copied file's description, so from here they count as the report's
    // again, even if the designer was used before.
    descriptionFromDialog_ = true;
  }

  void Command(int id, int notification) {
    switch (id) {
      case IDOK:
        Ok();
        return;
      case IDCANCEL:
        EndDialog(window_, IDCANCEL);
        return;
      case kDesignerButtonId:
        Designer();
        return;
      case kReportFileButtonId:
        // The Modify template has no such button, and this check keeps its extracted file from
        // being replaced.
        if (isNew_) ChooseFile();
        return;
      case kHelpButtonId:
        WinHelpA(window_, ExtensionState().helpFilePath.c_str(), HELP_CONTEXT,
                 isNew_ ? kNewReportHelpContext : kModifyReportHelpContext);
        return;
      case kTitleEditId:
      case kCommentsEditId:
        // Once the designer had the file, only New takes a later typed description as the
        // report's; Modify keeps the file's own.
        if (isNew_ && notification == EN_CHANGE) descriptionFromDialog_ = true;
        return;
      default:
        return;
    }
  }

  const ReportPropertiesCalls& calls_;
  const bool isNew_;
  HWND owner_;
  // One path for the dialog's whole life: the summary, the designer and a chosen file all work on
  // this file in place.
  const std::string reportPath_;
  LPMAPISESSION session_;
  LPMAPIFOLDER dataFolder_;
  HWND window_ = nullptr;
  bool descriptionFromDialog_ = true;
  std::string name_;
  std::optional<std::string> title_;
  std::optional<std::string> comments_;
};

}  // namespace

const ReportPropertiesCalls& ExtensionPropertiesCalls() {
  // The entries are matched by position, so their order must follow the fields of the struct. The
  // table is built on first use and lasts until the program ends, which lets a dialog keep a
  // reference to it.
  static const ReportPropertiesCalls calls = {
      FolderTableLocation, CreateReportFromView, ExtractReportFile, PointAtFolder,
      CopyForFolder,       ReadSummary,          WriteSummary,      OpenInDesigner,
      CreateReportMessage, ReplaceReportMessage,
  };
  return calls;
}

// The report reads dataFolder but is stored in targetFolder. The name is set once the dialog is
// accepted, before the message is created, so the result and not the name tells whether a report
// exists.
bool NewReportWith(const ReportPropertiesCalls& calls, HWND window, LPMAPISESSION session,
                   LPMAPIFOLDER dataFolder, LPMAPIFOLDER targetFolder, std::string& name) {
  WaitCursor wait;
  if (targetFolder == nullptr) return false;
  std::unique_ptr<char[]> tempName;
  if (MakeTempFileName(&tempName) != RS_OK || !tempName) {
    ShowExtensionMessage(window, "Cannot generate temp file name..", MB_ICONEXCLAMATION);
    return false;
  }
  const std::string reportPath = tempName.get();
  // Listed for deletion before anything is written, so each later return leaves the file to the
  // common cleanup.
  ExtensionState().temporaryFiles.Add(reportPath);

  // The report reads the folder it is made for: its location comes from that folder, as its
  // fields do.
  std::string location;
  if (HRESULT hr = calls.folderLocation(session, dataFolder, location); FAILED(hr)) {
    ShowExtensionMessage(window, kCannotWriteReport, MB_ICONEXCLAMATION);
    return false;
  }
  if (calls.createFromView(reportPath.c_str(), ExtensionState().templateReportPath.c_str(),
                           ProfileName(), location.c_str(), session, dataFolder) == 0) {
    return false;
  }

  ReportPropertiesDialog dialog(calls, true, window, reportPath, session, dataFolder);
  if (!dialog.Run()) return false;
  name = dialog.Name();
  if (HRESULT hr = calls.createMessage(targetFolder, dialog.Name().c_str(), reportPath.c_str(),
                                       dialog.Title(), dialog.Comments());
      FAILED(hr)) {
    ShowStringWithError(window, kStringCreateReportFailed, hr);
    return false;
  }
  return true;
}

// On entry name is the stored report to open; on success it becomes the name typed in the dialog.
// A cancel or a failure leaves it as it was.
bool ModifyReportWith(const ReportPropertiesCalls& calls, HWND window, LPMAPISESSION session,
                      LPMAPIFOLDER dataFolder, LPMAPIFOLDER reportFolder, std::string& name) {
  WaitCursor wait;
  if (reportFolder == nullptr) return false;
  std::string reportPath;
  if (FAILED(calls.extractReportFile(reportFolder, name.c_str(), reportPath))) {
    ShowExtensionMessage(window, kCannotWriteAttached, MB_ICONEXCLAMATION);
    return false;
  }
  std::string location;
  // The location must be found first, as the next call takes it; if it cannot be, the file is not
  // touched.
  if (FAILED(calls.folderLocation(session, dataFolder, location)) ||
      !calls.pointAtFolder(reportPath.c_str(), ProfileName(), location.c_str(), session,
                           dataFolder)) {
    ShowExtensionMessage(window, kCannotWriteReport, MB_ICONEXCLAMATION);
    return false;
  }

  ReportPropertiesDialog dialog(calls, false, window, reportPath, session, dataFolder);
  dialog.StartFrom(name);
  if (!dialog.Run()) return false;
  // The old name says which report to replace and the dialog's name is the new one, so name may
  // change only after this call.
  if (HRESULT hr = calls.replaceMessage(reportFolder, name.c_str(), dialog.Name().c_str(),
                                        reportPath.c_str(), dialog.Title(), dialog.Comments());
      FAILED(hr)) {
    ShowStringWithError(window, kStringUpdateReportFailed, hr);
    return false;
  }
  name = dialog.Name();
  return true;
}

bool NewReport(HWND window, LPMAPISESSION session, LPMAPIFOLDER dataFolder,
               LPMAPIFOLDER targetFolder, std::string& name) {
  return NewReportWith(ExtensionPropertiesCalls(), window, session, dataFolder, targetFolder, name);
}

bool ModifyReport(HWND window, LPMAPISESSION session, LPMAPIFOLDER dataFolder,
                  LPMAPIFOLDER reportFolder, std::string& name) {
  return ModifyReportWith(ExtensionPropertiesCalls(), window, session, dataFolder, reportFolder,
                          name);
}

// Returns false both for Cancel and for a failed dialog, and path is then unchanged.
bool ChooseReportFile(HWND owner, std::string& path) {
  // The last choice of this process is where the next Open dialog starts.
  static char file[MAX_PATH] = {};
  char fileTitle[MAX_PATH] = {};
  // The filter is a list of pairs that ends with an empty string: the written final \0 closes the
  // pattern, and the literal's own terminator closes the list.
  static const char kFilter[] = "QVW Files(*.RPT)\0*.RPT\0";
  OPENFILENAMEA open = {};
  open.lStructSize = sizeof open;
  open.hwndOwner = owner;
  open.hInstance = ExtensionState().moduleInstance;
  open.lpstrFilter = kFilter;
  open.nFilterIndex = 1;
  open.lpstrFile = file;
  open.nMaxFile = sizeof file;
  open.lpstrFileTitle = fileTitle;
  open.nMaxFileTitle = sizeof fileTitle;
  open.lpstrTitle = "Select a Report File";
  open.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  // Added to a name typed without an extension, so "sales" becomes "sales.RPT".
  open.lpstrDefExt = "RPT";
  if (!GetOpenFileNameA(&open)) return false;
  path = file;
  return true;
}
