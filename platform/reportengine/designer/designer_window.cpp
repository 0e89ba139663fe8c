/*
 * Runs the design dialog: turns button clicks into edit lines, hands them to the ReportDesigner
 * and redraws the controls from the report it holds. The window keeps no copy of the report; its
 * own state is the dialog handle, the list selections and the text typed so far. Show blocks in
 * the modal loop, Procedure finds the object again for each message, and Handle picks the edit by
 * the button's id. Button edits and SaveReport alike go through Edit, and SaveReport writes the
 * file only after the title and the formula have both been accepted.
 */
#include "designer_window.h"

#include <algorithm>
#include <vector>

#include "qv/ui_script.h"
#include "reportfile/engine_record_tags.h"
#include "reportfile/report_definition.h"

namespace qv::designer {

namespace {

constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE | SS_LEFT;
constexpr DWORD kList = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL;
constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
// The id of labels that the code does not address; as a signed 16-bit value it is -1, the
// customary id of static controls.
constexpr WORD kNone = 0xFFFF;

// Four columns of lists, 112 units wide; the fixed-pitch face lines a formula's error mark up
// under the formula.
const QvDialogControl kControls[] = {
    {"STATIC", kNone, "Title:", kLabel, 0, 7, 9, 40, 10},
    {"EDIT", kTitleEdit, "", kEdit, 0, 50, 7, 423, 13},
    {"STATIC", kNone, "Fields of the table:", kLabel, 0, 7, 26, 112, 10},
    {"STATIC", kNone, "Columns:", kLabel, 0, 125, 26, 112, 10},
    {"STATIC", kNone, "Sort:", kLabel, 0, 243, 26, 112, 10},
    {"STATIC", kNone, "Groups:", kLabel, 0, 361, 26, 112, 10},
    {"LISTBOX", kFieldList, "", kList, 0, 7, 38, 112, 138},
    {"LISTBOX", kColumnList, "", kList, 0, 125, 38, 112, 100},
    {"LISTBOX", kSortList, "", kList, 0, 243, 38, 112, 100},
    {"LISTBOX", kGroupList, "", kList, 0, 361, 38, 112, 100},
    {"BUTTON", kAddColumn, "Add", kButton, 0, 125, 142, 54, 14},
    {"BUTTON", kRemoveColumn, "Remove", kButton, 0, 183, 142, 54, 14},
    {"BUTTON", kSortAscending, "Ascending", kButton, 0, 243, 142, 54, 14},
    {"BUTTON", kSortDescending, "Descending", kButton, 0, 301, 142, 54, 14},
    {"BUTTON", kGroupAscending, "Ascending", kButton, 0, 361, 142, 54, 14},
    {"BUTTON", kGroupDescending, "Descending", kButton, 0, 419, 142, 54, 14},
    {"BUTTON", kNoSort, "No sort", kButton, 0, 243, 160, 112, 14},
    {"BUTTON", kNoGroups, "No groups", kButton, 0, 361, 160, 112, 14},
    {"STATIC", kNone, "Totals:", kLabel, 0, 7, 182, 112, 10},
    {"LISTBOX", kTotalList, "", kList, 0, 7, 194, 112, 48},
    {"BUTTON", kAddTotal, "Total", kButton, 0, 125, 194, 54, 14},
    {"BUTTON", kNoTotals, "No totals", kButton, 0, 183, 194, 54, 14},
    {"STATIC", kNone, "Selection formula:", kLabel, 0, 7, 250, 112, 10},
    {"EDIT", kFormulaEdit, "", kEdit, 0, 125, 248, 348, 13},
    {"STATIC", kMessage, "", kLabel | SS_NOPREFIX, 0, 125, 265, 348, 30},
    {"BUTTON", kSave, "Save", kButton, 0, 361, 299, 54, 14},
    {"BUTTON", IDCANCEL, "Close", kButton, 0, 419, 299, 54, 14},
};
const QvDialogTemplate kTemplates[] = {
    {1, kDesignerTitle, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, 0, 0, 480, 320,
     "Courier New", 9, static_cast<UINT>(std::size(kControls)), kControls, kDesignWindowTemplate},
};
const QvResourceTable kResources = {nullptr, 0, kTemplates, 1, nullptr, 0, nullptr, 0};

// Emptying the list also drops its selection, so after a refresh the user has to choose an entry
// again.
void Fill(HWND dialog, int list, const std::vector<std::string>& entries) {
  SendDlgItemMessageA(dialog, list, LB_RESETCONTENT, 0, 0);
  for (const std::string& entry : entries)
    SendDlgItemMessageA(dialog, list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
}

// Empty when nothing is selected, which EditWithChosen takes as "none chosen".
std::string Chosen(HWND dialog, int list) {
  const LRESULT index = SendDlgItemMessageA(dialog, list, LB_GETCURSEL, 0, 0);
  if (index == LB_ERR) return {};
  // LB_GETTEXTLEN leaves out the terminating null, while LB_GETTEXT writes it; it lands on the
  // null that the string keeps after its last character.
  std::string text(
      static_cast<std::size_t>(SendDlgItemMessageA(dialog, list, LB_GETTEXTLEN, index, 0)), '\0');
  SendDlgItemMessageA(dialog, list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
  return text;
}

std::string ControlText(HWND dialog, int id) {
  const int length = GetWindowTextLengthA(GetDlgItem(dialog, id));
  // One more than the length, because GetDlgItemTextA counts the terminating null in the size it
  // is given. For "Sales" the buffer has 6 characters and is cut back to 5 below.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  GetDlgItemTextA(dialog, id, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// The columns, left to right: the details' field objects (each has its heading above it).
std::vector<std::string> Columns(const report::ReportDefinition& report) {
  std::vector<const report::ReportObject*> fields;
  for (const report::ReportObject& o : report.objects)
    if (o.kind == report::ObjectKind::kField && o.section == report::kSectionDetails)
      fields.push_back(&o);
  // Stable, so that fields with the same left edge keep the order in which the report stores them.
  std::stable_sort(fields.begin(), fields.end(),
                   [](const auto* a, const auto* b) { return a->left < b->left; });
  std::vector<std::string> names;
  for (const auto* o : fields) names.push_back(o->fieldName);
  return names;
}

}  // namespace

DesignerWindow::DesignerWindow(ReportDesigner& designer) : designer_(designer) {
  // The template is the program's for as long as it runs; other tables of the program's module
  // stay as they are.
  static const BOOL registered = QvRegisterResources(GetModuleHandleA(nullptr), &kResources);
  (void)registered;
}

void DesignerWindow::Show(HWND owner) {
  if (dialog_ != nullptr) {
    // This also replaces the title and formula text in the window, which belonged to what was
    // shown before.
    Refresh();
    return;
  }
  // Headless the edit script has done its work; a window nobody sees or drives would only be
  // cancelled.
  if (!qv::ui::DialogWouldBeUsed(kDesignerTitle, kDesignWindowTemplate)) return;
  // Modal: the call returns only when the dialog has ended, and messages are dispatched meanwhile.
  // That is how a second Show can arrive with dialog_ set and take the branch above.
  DialogBoxParamA(GetModuleHandleA(nullptr), kDesignWindowTemplate, owner,
                  &DesignerWindow::Procedure, reinterpret_cast<LPARAM>(this));
  dialog_ = nullptr;
}

INT_PTR CALLBACK DesignerWindow::Procedure(HWND dialog, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  // The object's address comes only with WM_INITDIALOG, as the last argument of DialogBoxParamA.
  // Messages sent before it, such as WM_SETFONT, find a null pointer here and get the default
  // handling.
  if (message == WM_INITDIALOG) SetWindowLongPtrA(dialog, DWLP_USER, lParam);
  auto* self = reinterpret_cast<DesignerWindow*>(GetWindowLongPtrA(dialog, DWLP_USER));
  return self != nullptr ? self->Handle(dialog, message, wParam) : FALSE;
}

INT_PTR DesignerWindow::Handle(HWND dialog, UINT message, WPARAM wParam) {
  if (message == WM_INITDIALOG) {
    // Must come before Refresh, which writes to the controls through dialog_.
    dialog_ = dialog;
    Refresh();
    return TRUE;
  }
  // Lists and edit fields send WM_COMMAND too, with other notification codes, and are left to the
  // default handling. BN_CLICKED is 0, which is also the code that comes with the Esc key's
  // IDCANCEL.
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
  switch (LOWORD(wParam)) {
    case kAddColumn:
      EditWithChosen("field", kFieldList);
      return TRUE;
    case kRemoveColumn:
      EditWithChosen("remove", kColumnList);
      return TRUE;
    case kSortAscending:
      EditWithChosen("sort", kFieldList, " asc");
      return TRUE;
    case kSortDescending:
      EditWithChosen("sort", kFieldList, " desc");
      return TRUE;
    case kGroupAscending:
      EditWithChosen("group", kFieldList, " asc");
      return TRUE;
    case kGroupDescending:
      EditWithChosen("group", kFieldList, " desc");
      return TRUE;
    case kAddTotal:
      EditWithChosen("total", kFieldList);
      return TRUE;
    case kNoSort:
      Edit("nosort");
      return TRUE;
    case kNoGroups:
      Edit("nogroups");
      return TRUE;
    case kNoTotals:
      Edit("nototals");
      return TRUE;
    case kSave:
      SaveReport();
      return TRUE;
    // Esc and the caption's close box arrive here as well as the Close button. Nothing is saved on
    // this way out.
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

void DesignerWindow::Refresh() {
  // Needs an open report. ReportDesigner::Open takes in none without a database, which is why the
  // database is read below without a check.
  const report::ReportDefinition& report = *designer_.document();
  SetDlgItemTextA(dialog_, kTitleEdit, report.title.value_or("").c_str());
  std::vector<std::string> fields;
  for (const report::StoredField& f : report.database->fields) fields.push_back(f.name);
  Fill(dialog_, kFieldList, fields);
  Fill(dialog_, kColumnList, Columns(report));
  std::vector<std::string> sorts, groups, totals;
  for (const report::SortField& s : report.sortFields)
    sorts.push_back(s.field + (s.ascending ? " asc" : " desc"));
  for (const report::Group& g : report.groups)
    groups.push_back(g.field + (g.ascending ? " asc" : " desc"));
  // Only sums at group level 0 are listed; summaries of another kind or level stay in the report
  // but do not show here.
  for (const report::Summary& s : report.summaries)
    if (s.kind == report::SummaryKind::kSum && s.groupLevel == 0) totals.push_back(s.field);
  Fill(dialog_, kSortList, sorts);
  Fill(dialog_, kGroupList, groups);
  Fill(dialog_, kTotalList, totals);
  SetDlgItemTextA(dialog_, kFormulaEdit, report.selectionFormula.value_or("").c_str());
}

bool DesignerWindow::Edit(const std::string& line) {
  std::string error;
  // Only a refusal counts as failure; each other result, even one that changed nothing, goes on to
  // the refresh.
  if (designer_.Edit(line, &error) == EditResult::kRefused) {
    SetDlgItemTextA(dialog_, kMessage, ("Cannot do that: " + error).c_str());
    return false;
  }
  // What is typed in the title and formula stays until Save takes it.
  const std::string title = ControlText(dialog_, kTitleEdit);
  const std::string formula = ControlText(dialog_, kFormulaEdit);
  // Refresh sets both edit fields from the report, so their text is read before it and put back
  // after it.
  Refresh();
  SetDlgItemTextA(dialog_, kTitleEdit, title.c_str());
  SetDlgItemTextA(dialog_, kFormulaEdit, formula.c_str());
  SetDlgItemTextA(dialog_, kMessage, "");
  return true;
}

// Builds the line as command, blank, name, suffix, so a suffix brings its own leading blank. With
// the alias "Mail", "sort", the entry "Sent Date" and " desc" give "sort {Mail.Sent Date} desc".
void DesignerWindow::EditWithChosen(const char* command, int list, const char* suffix) {
  std::string chosen = Chosen(dialog_, list);
  if (chosen.empty()) {
    SetDlgItemTextA(dialog_, kMessage, "Choose a field in the list first.");
    return;
  }
  // A name with blanks goes as a reference, which the edit line reads as one word.
  if (chosen.find(' ') != std::string::npos)
    chosen = "{" + designer_.document()->database->alias.value_or("") + "." + chosen + "}";
  (void)Edit(std::string(command) + " " + chosen + suffix);
}

void DesignerWindow::SaveReport() {
  // The title and formula as typed; the formula's error, at its position, keeps the report
  // unsaved.
  const std::string title = ControlText(dialog_, kTitleEdit);
  std::string formula = ControlText(dialog_, kFormulaEdit);
  // Leading blanks and tabs are dropped, and a formula of nothing else becomes empty. With two
  // blanks in front, first is 2 and the text is taken from there.
  const auto first = formula.find_first_not_of(" \t");
  formula = first == std::string::npos ? std::string() : formula.substr(first);
  // The title goes first, and a refusal there skips the formula. A refused formula leaves the new
  // title in the open report, but the file is not written and the reason stays in the message
  // line.
  if (!Edit("title " + title) || !Edit("formula " + formula)) return;
  // Save shows its own message box on failure; the message line then stays blank, as the last Edit
  // cleared it.
  if (designer_.Save(dialog_)) SetDlgItemTextA(dialog_, kMessage, "Saved.");
}

}  // namespace qv::designer
