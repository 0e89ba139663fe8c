// The viewer's report window: a dialog owned by the viewer's main window, laid out from the
// viewer's own template "QVV_REPORT", showing one page of the shown report at a time (the text
// form as the engine lays it out, groups and totals included) in a read-only edit, with the page
// number above it and buttons for the previous and next page, export and print to PDF.
//
// Export and print ask for a file with the Save As dialog; export writes the form the chosen
// file's extension names (the filter chosen gives the extension of a name that has none), print
// writes the PDF.  Both go through ReportViewer::Export, so a file is replaced only when the new
// one is whole.
//
// Show opens the window for a report, or, while it is open, puts the new report in place of the
// one shown (the open-file message arrives while the window runs) and answers at once.  Headless
// the window opens only when the UI script has actions for it: a batch run has the result file.
// Created by the viewer's main with the viewer it exports through, which must outlive it; it
// registers the template with the program's module once, for the process's life.  Not copyable.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "report_viewer.h"
#include "windows.h"

namespace qv::viewer {

// The window's template and its controls.
inline constexpr const char* kReportWindowTemplate = "QVV_REPORT";
enum ReportWindowControl : int {
  kPageLabel = 1001,  // "Page N of M"
  kPageText = 1002,   // the page
  kPreviousPage = 1003,
  kNextPage = 1004,
  kExport = 1005,
  kPrint = 1006,
};

class ViewerWindow {
 public:
  explicit ViewerWindow(ReportViewer& viewer);
  ViewerWindow(const ViewerWindow&) = delete;
  ViewerWindow& operator=(const ViewerWindow&) = delete;

  // Shows `report` (the file at `reportPath`, as ReportViewer::Show gave it) in the window owned
  // by `owner`; runs the window until it is closed unless it is open already (or not used).
  void Show(HWND owner, const std::string& reportPath, const ShownReport& report);

  // The window while it is open, else null.
  HWND handle() const { return dialog_; }
  std::size_t page() const { return page_; }
  std::size_t pageCount() const { return pages_.size(); }

 private:
  static INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Handle(HWND dialog, UINT message, WPARAM wParam);
  void ShowPage(std::size_t page);
  // Asks for a file and writes the report there; `pdfOnly` for print.
  void SaveAs(bool pdfOnly);

  ReportViewer& viewer_;
  HWND dialog_ = nullptr;
  std::string reportPath_;
  std::vector<std::string> pages_;
  std::size_t page_ = 0;
};

}  // namespace qv::viewer
