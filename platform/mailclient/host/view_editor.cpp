/*
 * Lets a user edit a folder view as text in a modal dialog. EditView turns away views it cannot
 * show, registers the dialog template and runs the dialog on an Editing struct on its own stack.
 * EditorProc fills the fields from the current view, appends chosen tags to the columns, and on OK
 * has Take build a new view from the fields. If that fails the dialog stays open with the problem
 * shown, so the caller receives only a view that was built in full.
 */
#include "host/view_editor.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "mapi/mapi_holders.h"
#include "views/view_spec.h"
#include "win/dialogs.h"
#include "win/kernel.h"
#include "win/resources.h"

namespace qv::mailclient {
namespace {

constexpr UINT kTemplateId = 3100;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kEditStyle = kChild | WS_TABSTOP | WS_BORDER;
// ES_WANTRETURN lets Enter start a new line in these edits instead of pressing the default button.
constexpr DWORD kMultiLine = kEditStyle | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;

// The order counts: a label's underlined letter moves the focus to the control after it, so each
// label stands right before its field. Labels share the id 0xFFFF because no code addresses them,
// while the problem line has its own id for Take to write to.
const QvDialogControl kControls[] = {
    {"STATIC", 0xFFFF, "&Columns, one a line: TAG[:WIDTH[c]][:HEADING]", kChild, 0, 6, 6, 200, 9},
    {"EDIT", kViewColumns, "", kMultiLine, 0, 6, 17, 200, 70},
    {"STATIC", 0xFFFF, "&Properties of the folder", kChild, 0, 214, 6, 110, 9},
    {"LISTBOX", kViewProperties, "", kChild | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 0,
     214, 17, 110, 56},
    {"BUTTON", kViewAdd, "&Add", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 214, 75, 50, 14},
    {"STATIC", 0xFFFF, "&Sort: INDEX[:asc|:desc], empty for none", kChild, 0, 6, 93, 200, 9},
    {"EDIT", kViewSort, "", kEditStyle | ES_AUTOHSCROLL, 0, 6, 104, 200, 12},
    {"STATIC", 0xFFFF, "&Grouping: asc or desc for each level", kChild, 0, 6, 120, 200, 9},
    {"EDIT", kViewGroups, "", kEditStyle | ES_AUTOHSCROLL, 0, 6, 131, 200, 12},
    {"STATIC", 0xFFFF, "&Filter as JSON, empty for none", kChild, 0, 6, 147, 200, 9},
    {"EDIT", kViewFilter, "", kMultiLine, 0, 6, 158, 318, 50},
    {"STATIC", kViewProblem, "", kChild | SS_NOPREFIX, 0, 6, 212, 318, 18},
    {"BUTTON", IDOK, "OK", kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 220, 234, 50, 14},
    {"BUTTON", IDCANCEL, "Cancel", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 274, 234, 50, 14},
};
const QvDialogTemplate kTemplate = {kTemplateId,
                                    "View",
                                    DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT,
                                    0,
                                    0,
                                    0,
                                    330,
                                    254,
                                    "MS Sans Serif",
                                    8,
                                    static_cast<UINT>(std::size(kControls)),
                                    kControls,
                                    "IDD_VIEW_EDITOR"};
const QvResourceTable kResources = {nullptr, 0, &kTemplate, 1, nullptr, 0, nullptr, 0};

std::string TagText(ULONG tag) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(tag));
  return text;
}

// A subject column 40 characters wide gives "0x0037001E:40c:Subject"; without the "c" the width is
// in pixels. Take reads lines of this form back, so both directions must agree.
std::string ColumnLine(const ViewColumn& column) {
  return TagText(column.tag) + ":" + std::to_string(column.width) +
         (column.width_in_characters ? "c" : "") + ":" + column.heading;
}

std::string TextOf(HWND dialog, int id) {
  const HWND control = GetDlgItem(dialog, id);
  const int length = GetWindowTextLengthA(control);
  // One character more for the terminating null that GetWindowTextA writes; the resize below cuts
  // it off again.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  GetWindowTextA(control, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  return text;
}

// The lines of a multi-line edit's text that hold more than blanks, without their line ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // getline splits at the line feed, which leaves the carriage return of a CRLF on the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  // Extraction skips runs of blanks and line ends, so no word is empty and a blank field gives
  // none.
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Carries the state between EditView and the dialog. `current` is borrowed and must outlive the
// dialog; `result` is set only when Take succeeds. A tag's index in `properties` is also its row
// in the list box.
struct Editing {
  const FolderView* current;
  std::vector<ULONG> properties;
  FolderView result;
};

void Fill(HWND dialog, const Editing& editing) {
  const FolderView& view = *editing.current;
  std::string columns;
  for (const ViewColumn& column : view.columns) columns += ColumnLine(column) + "\r\n";
  SetDlgItemTextA(dialog, kViewColumns, columns.c_str());
  std::string sort;
  // An index outside the columns means no sort and leaves the field empty; column 2 descending
  // shows as "2:desc".
  if (view.sort_column < view.columns.size()) {
    sort = std::to_string(view.sort_column) +
           (view.columns[view.sort_column].descending ? ":desc" : ":asc");
  }
  SetDlgItemTextA(dialog, kViewSort, sort.c_str());
  std::string groups;
  for (const bool descending : view.group_descending)
    groups += std::string(groups.empty() ? "" : " ") + (descending ? "desc" : "asc");
  SetDlgItemTextA(dialog, kViewGroups, groups.c_str());
  SetDlgItemTextA(dialog, kViewFilter, view.filter_text.c_str());
  for (const ULONG tag : editing.properties) {
    // Rows are appended in order and the list box has no sorting style, so a selected row leads
    // back to its tag.
    SendDlgItemMessageA(dialog, kViewProperties, LB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(TagText(tag).c_str()));
  }
}

// Makes the view from the fields; false with the problem shown in the dialog.
bool Take(HWND dialog, Editing& editing) {
  ViewSpec spec;
  spec.columns = Lines(TextOf(dialog, kViewColumns));
  spec.sort = TextOf(dialog, kViewSort);
  spec.groups = Words(TextOf(dialog, kViewGroups));
  spec.filter = TextOf(dialog, kViewFilter);
  // A field with nothing but white space counts as no filter, not as JSON to be parsed.
  if (spec.filter.find_first_not_of(" \t\r\n") == std::string::npos) spec.filter.clear();
  std::string error;
  FolderView view;
  // Checked first, so this message is the one shown and MakeFolderView is not called.
  if (spec.columns.empty()) error = "a view needs at least one column";
  if (error.empty() && MakeFolderView(spec, &view, &error)) {
    // The dialog has no fields for these two, so they are carried over; otherwise an edit would
    // lose them.
    view.is_link = editing.current->is_link;
    view.link = editing.current->link;
    editing.result = std::move(view);
    return true;
  }
  SetDlgItemTextA(dialog, kViewProblem, error.c_str());
  return false;
}

INT_PTR CALLBACK EditorProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    // Only WM_INITDIALOG brings the pointer, so it is kept with the dialog for the messages that
    // follow.
    SetWindowLongPtrA(dialog, DWLP_USER, lparam);
    Fill(dialog, *reinterpret_cast<Editing*>(lparam));
    return TRUE;
  }
  auto* editing = reinterpret_cast<Editing*>(GetWindowLongPtrA(dialog, DWLP_USER));
  // Messages that arrive before WM_INITDIALOG find no pointer yet.
  if (message != WM_COMMAND || editing == nullptr) return FALSE;
  switch (LOWORD(wparam)) {
    case kViewAdd: {
      const LRESULT chosen = SendDlgItemMessageA(dialog, kViewProperties, LB_GETCURSEL, 0, 0);
      // With nothing selected LB_GETCURSEL gives LB_ERR, which is negative, and the button does
      // nothing.
      if (chosen < 0 || static_cast<size_t>(chosen) >= editing->properties.size()) return TRUE;
      std::string columns = TextOf(dialog, kViewColumns);
      // Without this a last line with no line end would run into the new tag.
      if (!columns.empty() && columns.back() != '\n') columns += "\r\n";
      columns += TagText(editing->properties[static_cast<size_t>(chosen)]) + "\r\n";
      SetDlgItemTextA(dialog, kViewColumns, columns.c_str());
      return TRUE;
    }
    case IDOK:
      if (Take(dialog, *editing)) EndDialog(dialog, IDOK);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

// The properties the folder's messages have, as its contents table lists them.
std::vector<ULONG> PropertiesOf(LPMAPIFOLDER folder) {
  std::vector<ULONG> tags;
  MapiPtr<IMAPITable> table;
  LPSPropTagArray all = nullptr;
  // On failure the list stays empty and the dialog still opens; tags can then be typed by hand.
  if (FAILED(folder->GetContentsTable(0, table.put())) ||
      FAILED(table->QueryColumns(TBL_ALL_COLUMNS, &all))) {
    return tags;
  }
  tags.assign(all->aulPropTag, all->aulPropTag + all->cValues);
  MAPIFreeBuffer(all);
  return tags;
}

}  // namespace

ViewEdit EditView(HWND owner, LPMAPIFOLDER folder, const FolderView& current, FolderView* edited,
                  std::string* problem) {
  for (const ViewColumn& column : current.columns) {
    // Turned away before the dialog opens, because ColumnLine writes only tag, width and heading.
    if (column.named) {
      *problem = "the view shows a named property, which the view editor cannot show";
      return ViewEdit::kNotEditable;
    }
  }
  // Static, so registration is tried once per process and its outcome, good or bad, is kept.
  static const bool registered = QvRegisterResources(GetModuleHandleA(nullptr), &kResources);
  Editing editing{&current, PropertiesOf(folder), {}};
  // The call returns only after the dialog has ended, so `editing` outlives it. DialogBoxParamA
  // reports its own failure as -1, the value also used for a failed registration, so one check
  // covers both.
  const INT_PTR result =
      registered ? DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kTemplateId), owner,
                                   &EditorProc, reinterpret_cast<LPARAM>(&editing))
                 : -1;
  if (result == -1) {
    *problem = "the view editor cannot be shown";
    return ViewEdit::kNotEditable;
  }
  // `edited` is left untouched when the user cancels.
  if (result != IDOK) return ViewEdit::kCancelled;
  *edited = std::move(editing.result);
  return ViewEdit::kChanged;
}

}  // namespace qv::mailclient
