// How the Qt backend presents a report-style list view (SysListView32): a QTreeWidget without
// branches whose header holds the columns' headings at their widths and whose rows are the
// items, the selected ones selected.  A click on a row is the user's selection of that item and a
// click on a heading the user's click on the column's heading, both given to `push` as dialog
// actions; the widget's own changes while it is brought up to date are not input.
#pragma once

#include <QTreeWidget>
#include <functional>

#include "backend/dialog_view.h"
#include "script/dialog_actions.h"

namespace qv::qt {

// A new list view widget for control `id` under `parent`; `push` takes the user's actions.
QTreeWidget* MakeListView(QWidget* parent, int id,
                          const std::function<void(user::DialogAction)>& push);
// Brings the widget up to the control's columns, rows and selection.
void UpdateListView(QTreeWidget* list, const user::ControlView& control);

}  // namespace qv::qt
