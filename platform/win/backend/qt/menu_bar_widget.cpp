#include "menu_bar_widget.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <string>
#include <utility>

namespace qv::qt {

namespace {

QString Text(const std::string& text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A label as it reads: the "&" that marks a mnemonic left out ("&&" is "&"), and without the
// shortcut after a tab.
QString Plain(const std::string& text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size() && text[i] != '\t'; ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return Text(shown);
}

}  // namespace

MenuBarWidget::MenuBarWidget(QWidget* parent, const user::BackendHost* host, HWND window,
                             std::function<void(UINT)> choose)
    : QMenuBar(parent), host_(host), window_(window), choose_(std::move(choose)) {
  setObjectName("menu bar");
  setNativeMenuBar(false);  // in the window, as every platform shows it
}

// The popups and their items go after this object's own members: what they signal while they go
// (a popup hidden) no longer reaches it.
MenuBarWidget::~MenuBarWidget() {
  for (QObject* part : findChildren<QObject*>()) QObject::disconnect(part, nullptr, this, nullptr);
}

void MenuBarWidget::Show(HMENU menu, const std::vector<user::MenuItemView>& bar) {
  if (menu == menu_ && bar == shown_) return;
  // A popup that is open stays as it was made when it opened (the popups are windows of their
  // own, children of the bar or of the popup above).
  for (QWidget* popup = QApplication::activePopupWidget(); popup != nullptr;
       popup = popup->parentWidget()) {
    if (popup == this) return;
  }
  menu_ = menu;
  shown_ = bar;
  Fill(this, menu, bar);
}

void MenuBarWidget::Fill(QWidget* menu, HMENU handle,
                         const std::vector<user::MenuItemView>& items) {
  for (QAction* action : menu->actions()) {
    menu->removeAction(action);
    if (action->parent() == menu) delete action;
  }
  qDeleteAll(menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly));
  for (std::size_t at = 0; at < items.size(); ++at) {
    const user::MenuItemView& item = items[at];
    const int position = int(at);
    QAction* action = nullptr;
    if ((item.flags & MF_POPUP) != 0) {
      action = MakePopup(menu, handle, position, item)->menuAction();
    } else {
      action = new QAction(Text(item.text), menu);
      if ((item.flags & MF_SEPARATOR) != 0) {
        action->setSeparator(true);
      } else {
        action->setObjectName(QStringLiteral("command:%1").arg(item.id));
        const UINT id = item.id;
        connect(action, &QAction::triggered, this, [this, id] { choose_(id); });
      }
    }
    action->setEnabled((item.flags & (MF_GRAYED | MF_DISABLED)) == 0);
    if ((item.flags & MF_CHECKED) != 0) {
      action->setCheckable(true);
      action->setChecked(true);
    }
    connect(action, &QAction::hovered, this,
            [this, handle, position] { host_->HighlightMenuItem(window_, handle, position); });
    menu->addAction(action);
  }
}

QMenu* MenuBarWidget::MakePopup(QWidget* parent, HMENU above, int position,
                                const user::MenuItemView& item) {
  auto* popup = new QMenu(Text(item.text), parent);
  popup->setObjectName("menu:" + Plain(item.text));
  const HMENU submenu = item.submenu;
  Fill(popup, submenu, item.items);
  connect(popup, &QMenu::aboutToShow, this, [this, popup, submenu, position] {
    Fill(popup, submenu, host_->OpenMenuPopup(window_, submenu, position));
  });
  if (above == menu_) {
    // The bar's own popup closing is the menu closing: the window hears so.
    connect(popup, &QMenu::aboutToHide, this,
            [this] { host_->HighlightMenuItem(window_, nullptr, -1); });
  }
  return popup;
}

}  // namespace qv::qt
