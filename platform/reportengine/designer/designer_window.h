// The designer's window: a dialog owned by the designer's main window, laid out from the
// designer's own template "QVW_DESIGN", showing what the open report holds (title, the table's
// fields, the columns with their headings, sort fields, group levels, totals and the selection
// formula) and editing it.  Each button does the edit line its action is (report_edits.h), so a
// person's edits and a script's are checked the same way; an edit refused says why in the window,
// a formula's error with the formula and a mark under the error's position.  Save takes the
// title and formula as typed, then saves the report (written beside it, then renamed over it).
//
// Show opens the window for the report open in the designer, or, while it is open, shows the
// report opened since (the open-file message arrives while the window runs) and answers at once.
// Headless the window opens only when the UI script has actions for it.
// Created by the designer's main with the designer, which must outlive it; it registers the
// template with the program's module once, for the process's life.  Not copyable.
#pragma once

#include <string>

#include "report_designer.h"
#include "windows.h"

namespace qv::designer {

inline constexpr const char* kDesignWindowTemplate = "QVW_DESIGN";
enum DesignWindowControl : int {
  kTitleEdit = 2001,
  kFieldList = 2002,  // the fields of the report's table
  kColumnList = 2003,
  kAddColumn = 2004,     // adds the field chosen in kFieldList as a column
  kRemoveColumn = 2005,  // removes the column chosen in kColumnList
  kSortList = 2006,
  kSortAscending = 2007,  // sorts by the field chosen, after the sort fields there are
  kSortDescending = 2008,
  kNoSort = 2009,
  kGroupList = 2010,
  kGroupAscending = 2011,  // groups by the field chosen, inside the groups there are
  kGroupDescending = 2012,
  kNoGroups = 2013,
  kTotalList = 2014,
  kAddTotal = 2015,  // totals the field chosen over the report
  kNoTotals = 2016,
  kFormulaEdit = 2017,
  kMessage = 2018,  // what the last edit or save said
  kSave = 2019,
};

class DesignerWindow {
 public:
  explicit DesignerWindow(ReportDesigner& designer);
  DesignerWindow(const DesignerWindow&) = delete;
  DesignerWindow& operator=(const DesignerWindow&) = delete;

  // REQUIRES: the designer has a report open.
  void Show(HWND owner);
  // The window while it is open, else null.
  HWND handle() const { return dialog_; }

 private:
  static INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Handle(HWND dialog, UINT message, WPARAM wParam);
  // Shows what the report holds now.
  void Refresh();
  // Does `line` to the report; shows the report, or the reason it was refused.  True when done.
  bool Edit(const std::string& line);
  // Does the edit of `command` with the entry chosen in `list`; says so when none is chosen.
  void EditWithChosen(const char* command, int list, const char* suffix = "");
  void SaveReport();

  ReportDesigner& designer_;
  HWND dialog_ = nullptr;
};

}  // namespace qv::designer
