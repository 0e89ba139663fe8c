#include "viewer_window.h"

#include <filesystem>

#include "commdlg.h"
#include "qv/ui_script.h"
#include "report_pages.h"

namespace qv::viewer {

namespace {

// Laid out for the text form in a fixed-pitch face: 40 lines of about 110 characters.
constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
const QvDialogControl kControls[] = {
    {"STATIC", kPageLabel, "", WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 7, 6, 200, 10},
    {"EDIT", kPageText, "",
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE |
         ES_READONLY,
     0, 7, 19, 546, 306},
    {"BUTTON", kPreviousPage, "< Previous", kButton, 0, 7, 331, 80, 14},
    {"BUTTON", kNextPage, "Next >", kButton, 0, 93, 331, 80, 14},
    {"BUTTON", kExport, "Export...", kButton, 0, 179, 331, 80, 14},
    {"BUTTON", kPrint, "Print to PDF...", kButton, 0, 265, 331, 80, 14},
    {"BUTTON", IDCANCEL, "Close", kButton, 0, 473, 331, 80, 14},
};
const QvDialogTemplate kTemplates[] = {
    {1, kViewerTitle, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, 0, 0, 560, 352,
     "Courier New", 9, static_cast<UINT>(std::size(kControls)), kControls, kReportWindowTemplate},
};
const QvResourceTable kResources = {nullptr, 0, kTemplates, 1, nullptr, 0, nullptr, 0};

// The Save As filters: name and pattern pairs, ended by an empty text.
constexpr char kExportFilter[] =
    "Text (*.txt)\0*.txt\0CSV (*.csv)\0*.csv\0JSON (*.json)\0*.json\0HTML (*.html)\0*.html\0"
    "PDF (*.pdf)\0*.pdf\0";
constexpr char kPrintFilter[] = "PDF (*.pdf)\0*.pdf\0";
// Room for the path chosen: a path here may be far longer than MAX_PATH.
constexpr std::size_t kPathCapacity = 4096;

}  // namespace

ViewerWindow::ViewerWindow(ReportViewer& viewer) : viewer_(viewer) {
  // The template is the program's for as long as it runs; other tables of the program's module
  // stay as they are.
  static const BOOL registered = QvRegisterResources(GetModuleHandleA(nullptr), &kResources);
  (void)registered;
}

void ViewerWindow::Show(HWND owner, const std::string& reportPath, const ShownReport& report) {
  reportPath_ = reportPath;
  pages_ = SplitIntoPages(report.text);
  if (dialog_ != nullptr) {
    ShowPage(0);
    return;
  }
  // A batch run has the result file; a window nobody sees or drives would only be cancelled.
  if (!qv::ui::DialogWouldBeUsed(kViewerTitle, kReportWindowTemplate)) return;
  DialogBoxParamA(GetModuleHandleA(nullptr), kReportWindowTemplate, owner, &ViewerWindow::Procedure,
                  reinterpret_cast<LPARAM>(this));
  dialog_ = nullptr;
}

INT_PTR CALLBACK ViewerWindow::Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) SetWindowLongPtrA(dialog, DWLP_USER, lParam);
  auto* self = reinterpret_cast<ViewerWindow*>(GetWindowLongPtrA(dialog, DWLP_USER));
  return self != nullptr ? self->Handle(dialog, message, wParam) : FALSE;
}

INT_PTR ViewerWindow::Handle(HWND dialog, UINT message, WPARAM wParam) {
  switch (message) {
    case WM_INITDIALOG:
      dialog_ = dialog;
      ShowPage(0);
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      switch (LOWORD(wParam)) {
        case kPreviousPage:
          if (page_ > 0) ShowPage(page_ - 1);
          return TRUE;
        case kNextPage:
          if (page_ + 1 < pages_.size()) ShowPage(page_ + 1);
          return TRUE;
        case kExport:
          SaveAs(false);
          return TRUE;
        case kPrint:
          SaveAs(true);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

void ViewerWindow::ShowPage(std::size_t page) {
  page_ = page;
  const std::string label = std::filesystem::path(reportPath_).filename().string() + ": page " +
                            std::to_string(page + 1) + " of " + std::to_string(pages_.size());
  SetDlgItemTextA(dialog_, kPageLabel, label.c_str());
  SetDlgItemTextA(dialog_, kPageText, pages_[page].c_str());
  EnableWindow(GetDlgItem(dialog_, kPreviousPage), page > 0);
  EnableWindow(GetDlgItem(dialog_, kNextPage), page + 1 < pages_.size());
}

void ViewerWindow::SaveAs(bool pdfOnly) {
  // The report's name is offered, as the name of its export.
  std::string name = std::filesystem::path(reportPath_).stem().string();
  name.resize(kPathCapacity, '\0');
  OPENFILENAMEA save{};
  save.lStructSize = sizeof save;
  save.hwndOwner = dialog_;
  save.lpstrFilter = pdfOnly ? kPrintFilter : kExportFilter;
  save.nFilterIndex = 1;
  save.lpstrFile = name.data();
  save.nMaxFile = static_cast<DWORD>(name.size());
  save.lpstrTitle = pdfOnly ? "Print to PDF" : "Export Report";
  save.Flags = OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
  save.lpstrDefExt = pdfOnly ? "pdf" : "txt";
  if (!GetSaveFileNameA(&save)) return;
  // A name chosen without an extension is a text file (a PDF when printing).
  (void)viewer_.Export(reportPath_, save.lpstrFile, dialog_);
}

}  // namespace qv::viewer
