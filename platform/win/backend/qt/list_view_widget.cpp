/*
 * Builds a QTreeWidget once and later edits it in place to match a ControlView. MakeListView
 * connects header clicks and selection changes to `push`; UpdateListView silences the list while
 * it works, so its own edits never come back through that path. Rows are matched by position, and
 * a cell or selection is touched only where it differs from the view.
 */
#include "list_view_widget.h"

#include <QHeaderView>
#include <QSignalBlocker>

namespace qv::qt {

namespace {

using Kind = user::DialogAction::Kind;

QString Text(const std::string& text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

user::DialogAction ActionOn(Kind kind, int id, const QString& text) {
  user::DialogAction action;
  action.kind = kind;
  action.control_id = id;
  action.text = text.toStdString();
  return action;
}

}  // namespace

QTreeWidget* MakeListView(QWidget* parent, int id,
                          const std::function<void(user::DialogAction)>& push) {
  auto* list = new QTreeWidget(parent);
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  list->setUniformRowHeights(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->header()->setSectionsClickable(true);
  list->header()->setSortIndicatorShown(false);
  list->header()->setStretchLastSection(false);
  // The lambdas hold their own copy of `push`, since the caller's reference may be gone by the
  // time of a click. With `list` as context, the connections end with the widget.
  QObject::connect(list->header(), &QHeaderView::sectionClicked, list, [list, id, push](int at) {
    push(ActionOn(Kind::kHeading, id, list->headerItem()->text(at)));
  });
  QObject::connect(list, &QTreeWidget::itemSelectionChanged, list, [list, id, push] {
    const auto selected = list->selectedItems();
    // The signal also comes when the selection is cleared; there is no item to name then, so
    // nothing is pushed.
    if (selected.isEmpty()) return;
    user::DialogAction action = ActionOn(Kind::kSelect, id, selected.first()->text(0));
    // The row's index tells apart rows whose first column reads the same.
    action.item_index = list->indexOfTopLevelItem(selected.first());
    push(action);
  });
  return list;
}

void UpdateListView(QTreeWidget* list, const user::ControlView& control) {
  const QSignalBlocker quiet(list);  // what the program changed is not the user's selection
  // At least one column is kept even when the view has none, so that a row's first text still has
  // a place.
  const int columns = int(std::max<std::size_t>(1, control.columns.size()));
  QStringList headings;
  for (const auto& column : control.columns) headings << Text(column.heading);
  if (list->columnCount() != columns) list->setColumnCount(columns);
  list->setHeaderLabels(headings);
  for (int at = 0; at < int(control.columns.size()); ++at) {
    const auto& column = control.columns[std::size_t(at)];
    list->setColumnWidth(at, column.width);
    list->headerItem()->setTextAlignment(at, column.format == LVCFMT_RIGHT    ? Qt::AlignRight
                                             : column.format == LVCFMT_CENTER ? Qt::AlignHCenter
                                                                              : Qt::AlignLeft);
  }
  // Surplus rows go from the end, so the others keep their index: with 5 items and 3 rows, items 4
  // and 3 go. Taking an item hands over its ownership, hence the delete.
  while (list->topLevelItemCount() > int(control.rows.size()))
    delete list->takeTopLevelItem(list->topLevelItemCount() - 1);
  for (int at = 0; at < int(control.rows.size()); ++at) {
    const auto& row = control.rows[std::size_t(at)];
    QTreeWidgetItem* item = list->topLevelItem(at);
    // The constructor appends the item to the list, and as `at` rises without gaps the new item
    // lands at exactly that index.
    if (item == nullptr) item = new QTreeWidgetItem(list);
    for (int column = 0; column < columns; ++column) {
      // A row with fewer texts than columns gets empty cells, which also clears what an earlier
      // view left there.
      const QString text =
          std::size_t(column) < row.texts.size() ? Text(row.texts[std::size_t(column)]) : "";
      if (item->text(column) != text) item->setText(column, text);
    }
    if (item->isSelected() != row.selected) item->setSelected(row.selected);
  }
}

}  // namespace qv::qt
