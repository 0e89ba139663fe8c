// The dialogs and controls tests' fixture: a few dialog templates registered as the program's own
// resources, a dialog procedure that records the messages it gets, and a clean UI script and
// transcript for each test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "commctrl.h"
#include "qv/ui_script.h"
#include "windows.h"

namespace qv::testing {

// Ids are unique only within one dialog: the Reports template uses 1001 and 1002 again for its
// list boxes, and the property pages use 1004 for their edit.
enum : int {
  kPortrait = 1001,
  kLandscape = 1002,
  kTotals = 1003,
  kTitle = 1004,
  kNested = 1005,
  kGroup = 1006,
  kColor = 1007,  // a three-state check box
  kNotes = 1008,  // a read-only edit
};

inline constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The order matters. WS_GROUP on Portrait opens the radio group and the next WS_GROUP, on Totals,
// closes it, so choosing Portrait clears Landscape and nothing else. A control put between them
// joins that group. The entry for dialog 200 states the length of this array, 11, by hand.
inline const QvDialogControl kOptionsControls[] = {
    {"BUTTON", IDOK, "OK", kChild | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, 150, 6, 50, 14},
    {"BUTTON", IDCANCEL, "Cancel", kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 150, 24, 50, 14},
    {"BUTTON", kGroup, "Orientation", kChild | BS_GROUPBOX, 0, 6, 6, 130, 40},
    {"BUTTON", kPortrait, "&Portrait", kChild | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, 12,
     16, 60, 10},
    {"BUTTON", kLandscape, "&Landscape", kChild | BS_AUTORADIOBUTTON, 0, 12, 28, 60, 10},
    {"BUTTON", kTotals, "&Totals", kChild | BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP, 0, 6, 50, 60,
     10},
    {"BUTTON", kColor, "Colour", kChild | BS_AUTO3STATE | WS_TABSTOP, 0, 70, 50, 60, 10},
    {"STATIC", 0xFFFF, "Title:", kChild | SS_LEFT, 0, 6, 66, 30, 8},
    {"EDIT", kTitle, "", kChild | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, 40, 64, 100, 12},
    {"EDIT", kNotes, "fixed", kChild | ES_READONLY, 0, 40, 80, 100, 12},
    {"BUTTON", kNested, "Nested...", kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 150, 42, 50, 14},
};
inline const QvDialogControl kInnerControls[] = {
    {"BUTTON", IDOK, "OK", kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 10, 10, 50, 14},
    {"BUTTON", IDCANCEL, "Cancel", kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 70, 10, 50, 14},
};
// The first control can be created and the second names an unregistered window class, so creation
// fails with the dialog partly built. The dialog style has no DS_NOFAILCREATE, which would let it
// open regardless.
inline const QvDialogControl kBrokenControls[] = {
    {"BUTTON", IDOK, "OK", kChild | BS_DEFPUSHBUTTON, 0, 10, 10, 50, 14},
    {"NoSuchClass", 1, "", kChild, 0, 10, 30, 50, 14},
};
// Lists 1001 (sorted, notifying) and 1002 (in the order given, silent).
inline const QvDialogControl kReportsControls[] = {
    {"LISTBOX", 1001, "", kChild | LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP, 0, 6, 6, 100,
     80},
    {"LISTBOX", 1002, "", kChild | WS_TABSTOP, 0, 110, 6, 100, 80},
    {"BUTTON", IDOK, "OK", kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 220, 6, 50, 14},
    {"BUTTON", IDCANCEL, "Cancel", kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 220, 24, 50, 14},
};
// A tree 1000 as the folder chooser makes it, and OK / Cancel.
inline const QvDialogControl kTreeControls[] = {
    {"SysTreeView32", 1000, "Generic1", 0x50810037, 0, 4, 67, 177, 158},
    {"BUTTON", IDOK, "OK", kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 188, 6, 50, 14},
    {"BUTTON", IDCANCEL, "Cancel", kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 188, 24, 50, 14},
};
// A report-style list view 1000 of one selection, and OK / Cancel.
inline const QvDialogControl kListViewControls[] = {
    {"SysListView32", 1000, "", kChild | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL, 0, 4, 4, 177,
     120},
    {"BUTTON", IDOK, "OK", kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 188, 6, 50, 14},
    {"BUTTON", IDCANCEL, "Cancel", kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 188, 24, 50, 14},
};
// Property sheet pages: each with an edit 1004.
inline const QvDialogControl kPageControls[] = {
    {"EDIT", 1004, "", kChild | WS_TABSTOP, 0, 6, 6, 100, 12},
};
// Pages are child windows inside a sheet, hence WS_CHILD where the dialogs have WS_POPUP.
// DS_CONTROL lets the keyboard move between the page's controls and those of its parent.
inline constexpr DWORD kPageStyle = DS_CONTROL | WS_CHILD | WS_CAPTION;
inline constexpr DWORD kDialogStyle =
    DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
// The number before each control array is its element count and must change with the array: 11 for
// Options, 3 for Tree, 0 with a null array for Large. Inner has the number 0 and is found by its
// name, "IDD_INNER"; the others have a number and a null name. Both pages share one control array.
inline const QvDialogTemplate kDialogs[] = {
    {200, "Options", kDialogStyle, 0, 0, 0, 210, 100, "MS Sans Serif", 8, 11, kOptionsControls,
     nullptr},
    {0, "Inner", kDialogStyle, 0, 0, 0, 130, 40, "MS Sans Serif", 8, 2, kInnerControls,
     "IDD_INNER"},
    {202, "Broken", kDialogStyle, 0, 0, 0, 100, 50, nullptr, 0, 2, kBrokenControls, nullptr},
    {203, "Large", kDialogStyle, 0, 0, 0, 100, 50, "Arial", 16, 0, nullptr, nullptr},
    {204, "Reports", kDialogStyle, 0, 0, 0, 280, 100, "MS Sans Serif", 8, 4, kReportsControls,
     nullptr},
    {205, "Tree", kDialogStyle, 0, 0, 0, 245, 235, "MS Sans Serif", 8, 3, kTreeControls, nullptr},
    {206, "General", kPageStyle, 0, 0, 0, 200, 150, "MS Sans Serif", 8, 1, kPageControls, nullptr},
    {207, "Reports", kPageStyle, 0, 0, 0, 200, 150, "MS Sans Serif", 8, 1, kPageControls, nullptr},
    {208, "Messages", kDialogStyle, 0, 0, 0, 245, 130, "MS Sans Serif", 8, 3, kListViewControls,
     nullptr},
};
// The 9 is the number of entries in kDialogs, so a template added there needs it raised. The other
// tables are empty, each a null pointer with a count of 0.
inline const QvResourceTable kDialogResources = {nullptr, 0, kDialogs, 9, nullptr, 0, nullptr, 0};

// The messages the recording procedure got, as "WM_INITDIALOG", "WM_COMMAND 1003 BN_CLICKED" ...
inline std::vector<std::string>& Received() {
  // A dialog procedure is a plain function without access to the test object, so what it shares
  // with the test lives in function statics like this one. They outlast a test, which is why SetUp
  // resets them.
  static std::vector<std::string> received;
  return received;
}

// What the recording procedure does with a message beyond recording it; answers whether it
// handled it.  Tests set it; by default OK and Cancel end the dialog with their id.
inline std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)>& Behaviour() {
  static std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> behaviour;
  return behaviour;
}

// The low word of wParam is the control id and the high word the notification code. 0x000003EB
// splits into 1003 and 0, giving "WM_COMMAND 1003 BN_CLICKED"; a double click in list 1001 has
// code 2, which has no case, and gives "WM_COMMAND 1001 2". The name follows from the code alone,
// whatever kind of control sent it.
inline std::string CommandName(WPARAM wParam) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  std::string name = "WM_COMMAND " + std::to_string(id);
  switch (code) {
    case BN_CLICKED:
      return name + " BN_CLICKED";
    case EN_CHANGE:
      return name + " EN_CHANGE";
    case EN_SETFOCUS:
      return name + " EN_SETFOCUS";
    case EN_KILLFOCUS:
      return name + " EN_KILLFOCUS";
    case LBN_SELCHANGE:
      return name + " LBN_SELCHANGE";
    default:
      return name + " " + std::to_string(code);
  }
}

// Records first and acts afterwards, so when a handler opens a nested dialog, the message that
// opened it stands before the nested dialog's own. Messages that are not recorded still reach
// Behaviour.
inline INT_PTR CALLBACK RecordingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      Received().push_back("WM_INITDIALOG");
      break;
    case WM_COMMAND:
      Received().push_back(CommandName(wParam));
      break;
    case WM_NOTIFY:
      Received().push_back("WM_NOTIFY");
      break;
    case WM_DESTROY:
      Received().push_back("WM_DESTROY");
      break;
    case WM_COPYDATA:
      Received().push_back("WM_COPYDATA");
      break;
    default:
      break;
  }
  // Calling an empty std::function throws, hence the test. A result of 0 means "not handled" and
  // falls through to the defaults below, so a handler that must stop OK from closing the dialog
  // has to return nonzero.
  if (Behaviour()) {
    if (const INT_PTR handled = Behaviour()(dialog, message, wParam, lParam)) return handled;
  }
  // TRUE lets the dialog manager give the focus to its default control; a handler that sets the
  // focus itself would need FALSE here.
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    // The id becomes the result of Show: 1 for IDOK, 2 for IDCANCEL.
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

// Tests queue their input with Script, open the dialog with Show, then compare Received and Lines
// with what they expect. Script has to come first, because Show blocks until the dialog has ended.
class DialogTest : public ::testing::Test {
 protected:
  // Answers, transcript, messages and handler are all process-wide, so leftovers of an earlier
  // test would show up in this one. RecordLine reads QV_UI_TRANSCRIPT for each line, so unsetting
  // it here keeps the test's lines in memory only.
  void SetUp() override {
    ::unsetenv("QV_UI_SCRIPT");
    ::unsetenv("QV_UI_TRANSCRIPT");
    qv::ui::SetTerminalUse(qv::ui::TerminalUse::kNever);
    qv::ui::ClearAnswers();
    qv::ui::ClearTranscript();
    Received().clear();
    Behaviour() = nullptr;
    program_ = GetModuleHandleA(nullptr);
    ASSERT_TRUE(QvRegisterResources(program_, &kDialogResources));
  }
  void TearDown() override {
    QvUnregisterResources(program_);
    // The handler may hold references to locals of the test body, which are gone by now.
    Behaviour() = nullptr;
  }

  // Queues actions for the next dialog titled `caption`.
  static void Script(const std::string& caption, const std::string& actions) {
    qv::ui::AnswerDialog({qv::ui::MatchField::kCaption, qv::ui::MatchKind::kExact, caption},
                         actions);
  }
  // `name` is either a string such as "IDD_INNER" or a number wrapped in MAKEINTRESOURCEA, such as
  // 200.
  INT_PTR Show(LPCSTR name, HWND owner = nullptr) {
    return DialogBoxParamA(program_, name, owner, RecordingProc, 0);
  }
  // The transcript lines of some kinds, in order.
  static std::vector<std::string> Lines(const std::vector<std::string>& kinds) {
    std::vector<std::string> lines;
    for (const std::string& line : qv::ui::Transcript()) {
      for (const std::string& kind : kinds) {
        // The added space makes the kind match as a whole word: "cursor" finds "cursor from=ARROW
        // to=WAIT" but not a line starting with "cursors". A line without fields has no space
        // after its kind and is not found.
        if (line.rfind(kind + " ", 0) == 0) lines.push_back(line);
      }
    }
    return lines;
  }

  HINSTANCE program_ = nullptr;
};

}  // namespace qv::testing
