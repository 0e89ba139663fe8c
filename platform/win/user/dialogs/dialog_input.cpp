/*
 * Carries out one dialog action by finding its control, deciding whether a user could do this,
 * recording the outcome and only then sending the messages. Lookup goes by id or text through the
 * visible child dialogs, and the refusal check tests the control's state and kind before anything
 * is changed. Items in lists and trees are looked up once for that check and again when acted on,
 * so no handle or index is carried between the two steps. OK, Cancel and wait take their own paths
 * past the general lookup.
 */
#include "dialogs/dialog_input.h"

#include <string>
#include <vector>

#include "controls/button.h"
#include "controls/edit.h"
#include "controls/list_box.h"
#include "controls/list_view.h"
#include "controls/tree_view.h"
#include "win/dialogs.h"
#include "window/window_event.h"
#include "window/window_table.h"

namespace qv::user {

namespace {

using Kind = DialogAction::Kind;

// A control's text as the user reads it: without the "&" that marks a mnemonic ("&&" is "&").
std::string Shown(std::string_view text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skips the marker and copies what follows it: "&Totals" gives "Totals" and "R&&D" gives
    // "R&D". A lone "&" at the very end has nothing after it and is kept.
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

// The first control, depth first through child dialogs (property sheet pages), named by the
// action: by id, or by its text.  A hidden page's controls are out of the user's reach.
HWND FindControl(HWND dialog, const DialogAction& action) {
  for (HWND child : ChildWindows(dialog)) {
    const auto local = GetLocalWindow(child);
    if (!local) continue;
    // A child dialog is searched but never returned itself, even if its own id or text would
    // match.
    if (EqualsIgnoringCase(local->window_class.name, "#32770")) {
      if (!local->visible) continue;
      if (const HWND found = FindControl(child, action)) return found;
      continue;
    }
    // A child window keeps its control id in the menu field. Text matches either as stored, "&"
    // included, or as shown, so a script may use both spellings.
    const bool named =
        action.control_id
            ? static_cast<int>(reinterpret_cast<INT_PTR>(local->menu)) == *action.control_id
            : local->title == action.control_text || Shown(local->title) == action.control_text;
    if (named) return child;
  }
  return nullptr;
}

// The list-view item the action selects, or -1: the one at its index when its text is the
// action's, else the first with the text.
int ListViewItemOf(HWND control, const DialogAction& action) {
  // A negative index means the action gives only a text.
  if (action.item_index < 0) return FindListViewItem(control, action.text);
  char text[512] = {};
  LVITEMA item{};
  item.pszText = text;
  item.cchTextMax = static_cast<int>(sizeof text);
  // An index past the last item answers -1 here, before the text is asked for, and the caller
  // turns that into "no such item".
  if (action.item_index >= SendMessageA(control, LVM_GETITEMCOUNT, 0, 0)) return -1;
  SendMessageA(control, LVM_GETITEMTEXTA, static_cast<WPARAM>(action.item_index),
               reinterpret_cast<LPARAM>(&item));
  return action.text == text ? action.item_index : -1;
}

bool IsCheckable(UINT type) {
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
         type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE;
}

// What stops the action, or "" when it may go ahead.
std::string Refusal(HWND control, const DialogAction& action) {
  // The null test comes first because all later tests query the control. Being disabled is
  // reported before being of the wrong kind.
  if (control == nullptr) return "no such control";
  if (!IsWindowEnabled(control)) return "disabled";
  const UINT type = ButtonType(control);
  switch (action.kind) {
    // ButtonType answers ~0u for a control that is no button. That value also fails the tests for
    // check boxes below, so those need no case of their own.
    case Kind::kClick:
      return type == ~0u || type == BS_GROUPBOX ? "not a button" : "";
    case Kind::kCheck:
      return IsCheckable(type) ? "" : "not a check box or radio button";
    // Radio buttons can be checked but not unchecked: a user clears one only by choosing another
    // in its group.
    case Kind::kUncheck:
      return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
                     type == BS_AUTO3STATE
                 ? ""
                 : "not a check box";
    case Kind::kType:
      return TakesTyping(control) ? "" : "not an edit that takes typing";
    case Kind::kSelect:
      if (IsTreeView(control))
        return FindVisibleItem(control, action.text) == nullptr ? "no such item" : "";
      if (IsListView(control)) return ListViewItemOf(control, action) < 0 ? "no such item" : "";
      if (!IsListBox(control)) return "not a list";
      return FindListEntry(control, action.text) < 0 ? "no such entry" : "";
    case Kind::kExpand:
      if (!IsTreeView(control)) return "not a tree";
      return FindVisibleItem(control, action.text) == nullptr ? "no such item" : "";
    case Kind::kHeading:
      if (!IsListView(control)) return "not a list view";
      return FindListViewColumn(control, action.text) < 0 ? "no such column" : "";
    default:
      return "";
  }
}

}  // namespace

// Unless it is refused, the action is sent synchronously, so the dialog may already have ended
// when this returns. The modal loop therefore asks again whether it has ended before it takes the
// next action.
void PerformDialogAction(HWND dialog, const DialogAction& action, std::string_view by) {
  std::vector<ui::EventField> fields = {{"do", std::string(ActionName(action.kind)), false}};
  HWND control = nullptr;
  switch (action.kind) {
    case Kind::kOk:
      control = GetDlgItem(dialog, IDOK);
      break;
    case Kind::kCancel:
      control = GetDlgItem(dialog, IDCANCEL);
      break;
    case Kind::kWait:
      fields.push_back({"ms", std::to_string(action.wait_ms), false});
      break;
    default:
      control = FindControl(dialog, action);
      if (action.control_id) {
        fields.push_back({"id", std::to_string(*action.control_id), false});
      } else {
        fields.push_back({"control", action.control_text, true});
      }
      break;
  }
  // These kinds carry a text besides their control: what to type, or which item or column is
  // meant.
  if (action.kind == Kind::kType || action.kind == Kind::kSelect || action.kind == Kind::kExpand ||
      action.kind == Kind::kHeading) {
    fields.push_back({"text", action.text, true});
  }
  fields.push_back({"by", std::string(by), false});

  std::string refused;
  if (action.kind == Kind::kOk || action.kind == Kind::kCancel) {
    // Without its button, OK is Enter and Cancel is Escape: the command still reaches the dialog.
    if (control != nullptr && !IsWindowEnabled(control)) refused = "disabled";
  } else if (action.kind != Kind::kWait) {
    refused = Refusal(control, action);
  }
  if (!refused.empty()) fields.push_back({"refused", refused, true});
  // Recorded before anything is sent, so that the action's line stands ahead of the lines its
  // messages cause, such as the control line with the new check state.
  RecordWindowEvent("action", dialog, fields);
  if (!refused.empty()) return;

  switch (action.kind) {
    case Kind::kClick:
      SendMessageA(control, BM_CLICK, 0, 0);
      break;
    case Kind::kCheck:
      // A click toggles an automatic check box, so one that is already checked gets none; clicking
      // it would undo what the script asks for.
      if (SendMessageA(control, BM_GETCHECK, 0, 0) != BST_CHECKED)
        SendMessageA(control, BM_CLICK, 0, 0);
      break;
    case Kind::kUncheck:
      if (SendMessageA(control, BM_GETCHECK, 0, 0) != BST_UNCHECKED)
        SendMessageA(control, BM_CLICK, 0, 0);
      break;
    case Kind::kType:
      (void)TypeIntoEdit(control, action.text);
      break;
    case Kind::kSelect:
      if (IsTreeView(control)) {
        (void)SelectTreeItemAsUser(control, FindVisibleItem(control, action.text));
      } else if (IsListView(control)) {
        (void)SelectListViewItemAsUser(control, ListViewItemOf(control, action));
      } else {
        (void)SelectListEntry(control, action.text);
      }
      break;
    case Kind::kExpand:
      // TVE_EXPAND only opens, so an item that is already open stays open.
      SendMessageA(control, TVM_EXPAND, TVE_EXPAND,
                   reinterpret_cast<LPARAM>(FindVisibleItem(control, action.text)));
      break;
    case Kind::kHeading:
      (void)ClickListViewColumnAsUser(control, FindListViewColumn(control, action.text));
      break;
    case Kind::kOk:
    case Kind::kCancel: {
      const int id = action.kind == Kind::kOk ? IDOK : IDCANCEL;
      if (control != nullptr) {
        SendMessageA(control, BM_CLICK, 0, 0);
      } else {
        // With a zero high word in wParam, the dialog procedure sees the same id and BN_CLICKED
        // code as from a real button, but lParam holds no control handle.
        SendMessageA(dialog, WM_COMMAND, static_cast<WPARAM>(id), 0);
      }
      break;
    }
    // Only the record is made here; the modal loop measures the time itself.
    case Kind::kWait:
      break;
  }
}

}  // namespace qv::user
