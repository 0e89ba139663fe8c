// Dialog windows: the class "#32770", what each dialog keeps besides its window data (whether it
// is modal, its end and result, its base units, the template it came from), and making one from
// a template.
//
// The dialog's record lives from CreateDialogWindow until WM_NCDESTROY.  The class procedure
// calls the dialog procedure (DWLP_DLGPROC) and answers DWLP_MSGRESULT for a message the
// procedure handled (its own answer for WM_INITDIALOG).  DWLP_MSGRESULT is cleared before each
// call, so a result left from an earlier message is never taken for the present one's.  A
// message the procedure leaves gets the default handling; WM_CLOSE becomes WM_COMMAND IDCANCEL.
#pragma once

#include <optional>
#include <string>

#include "win/dialogs.h"
#include "win/resources.h"

namespace qv::user {

inline constexpr const char* kDialogClassName = "#32770";

LRESULT CALLBACK DialogWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

struct DialogRecord {
  bool modal = false;
  bool ended = false;  // EndDialog was called
  INT_PTR result = 0;  // EndDialog's result
  int base_x = 6;      // base units in pixels
  int base_y = 13;
  std::string template_name;  // the template's name, else its id ("101"), for the script and
                              // the transcript
  std::string font_name;      // the template's typeface; "" for the system font
  int point_size = 0;         // its size in points; 0 with the system font
};

std::optional<DialogRecord> DialogOf(HWND dialog);
// Marks a modal dialog ended; FALSE for a window that is not a modal dialog.
bool MarkEnded(HWND dialog, INT_PTR result);

// Makes the dialog and its controls from `dialog_template` and sends WM_INITDIALOG; the focus
// goes to the first enabled WS_TABSTOP control when the procedure answers TRUE.  Null (with
// nothing left behind) when a control's class does not exist or WM_INITDIALOG destroyed the
// dialog.  The dialog is not shown yet.
HWND CreateDialogWindow(HINSTANCE instance, const QvDialogTemplate& dialog_template, HWND owner,
                        DLGPROC proc, LPARAM param, bool modal);

// Shows a modal dialog made by CreateDialogWindow and runs its loop (dialog_box.cpp): the owner is
// disabled meanwhile; the dialog is destroyed at the end.  Answers EndDialog's result.
INT_PTR RunModalDialog(HWND dialog, HWND owner);

}  // namespace qv::user
