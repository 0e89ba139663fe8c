// The actions a UI script gives for a dialog: the answer of a "dialog" rule, a list of actions
// separated by ";", for instance
//
//   click 1003; type 1004 "Weekly sales"; check "Landscape"; ok
//
// A control is named by its id (a number) or by its text (quoted).  docs/ui-scripts.md gives the
// actions for users.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::user {

struct DialogAction {
  enum class Kind {
    kClick,    // click a button
    kCheck,    // click a check box or radio button that is not checked
    kUncheck,  // click a check box that is checked
    kType,     // type `text` into an edit, in place of its text
    kSelect,   // select the entry of a list, the item of a tree or of a list view, by `text`
    kExpand,   // click the expand button of the tree item whose text is `text`
    kHeading,  // click the heading `text` of a list view's column
    kOk,       // press the OK button
    kCancel,   // press the Cancel button (or Escape)
    kWait,     // keep the dialog open, serving messages, until it ends or `wait_ms` pass
  };
  Kind kind = Kind::kOk;
  std::optional<int> control_id;  // the control named by id ...
  std::string control_text;       // ... or, without an id, by its text
  std::string text;               // what kType types, the entry kSelect selects
  // kSelect on a list view: the item clicked, whose text must be `text`; -1 (a script's) the
  // first item with that text.
  int item_index = -1;
  int wait_ms = 30000;
};

// The actions of an answer, or std::nullopt with *error saying what is wrong.
std::optional<std::vector<DialogAction>> ParseDialogActions(std::string_view text,
                                                            std::string* error);

// The action's name in the transcript ("click", "type", ...).
std::string_view ActionName(DialogAction::Kind kind);

}  // namespace qv::user
