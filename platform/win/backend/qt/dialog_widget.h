// The Qt window of one modal dialog of the layer.  It holds no state of its own: Show() makes or
// updates a widget for every control from a view of the model, and what the user does becomes a
// pending input (a dialog action, or a toolbar command) that the backend feeds into the layer
// after the event handler has returned; the next view then shows what the layer made of it.
//
// Every widget carries the name "id:<control id>" so that tests find them; the dialog carries its
// template name.  The backend owns each DialogWidget from the first Present of its dialog until
// the dialog ends or its window goes.
#pragma once

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <deque>
#include <functional>
#include <variant>

#include "backend/dialog_view.h"
#include "backend/ui_backend.h"
#include "script/dialog_actions.h"

class QCloseEvent;
class QTabBar;
class QWidget;

namespace qv::qt {

// A click on a toolbar button.
struct ToolbarPress {
  HWND toolbar = nullptr;
  int command = 0;
};
// A click on a property sheet's tab.
struct TabPress {
  HWND sheet = nullptr;
  int index = 0;
};
// A command chosen in a window's menu bar.
struct MenuChoice {
  HWND window = nullptr;
  UINT command = 0;
};
using PendingInput = std::variant<user::DialogAction, ToolbarPress, TabPress, MenuChoice>;

class MenuBarWidget;

class DialogWidget final : public QDialog {
 public:
  // `host` answers the menu bar's popups as they open; it outlives the widget.
  explicit DialogWidget(const user::BackendHost* host);
  DialogWidget(const DialogWidget&) = delete;
  DialogWidget& operator=(const DialogWidget&) = delete;

  // Presents the view: the window's size, caption and font, then each control.
  void Show(const user::DialogView& view);
  // The oldest input the user gave and the layer has not had yet, removed; false for none.
  bool TakeInput(PendingInput* input);

  // Escape and the window's close button are the user's Cancel; the layer decides what ends.
  void reject() override;
  void accept() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Presented {
    QPointer<QWidget> widget;
    QString kind;                           // what the widget was made for: class and button type
    std::vector<user::TreeItemView> items;  // a tree's items when they were last shown
    std::vector<std::string> entries;       // a list's entries when they were last shown
    int toolbar_signature = -1;             // buttons and images when last shown
  };

  void ShowControls(QWidget* parent, const std::vector<user::ControlView>& controls,
                    QHash<HWND, bool>* seen);
  QWidget* Make(QWidget* parent, const user::ControlView& control, const QString& kind);
  void Update(Presented& presented, const user::ControlView& control);
  void Push(PendingInput input);
  void ShowTabs(const user::DialogView& view);
  void ShowMenuBar(const user::DialogView& view);

  QHash<HWND, Presented> presented_;
  std::deque<PendingInput> pending_;
  const user::BackendHost* host_;
  QTabBar* tabs_ = nullptr;            // a property sheet's tab strip; a child of this dialog
  MenuBarWidget* menu_bar_ = nullptr;  // a top-level window's menu bar; a child of this dialog
  int client_top_ = 0;                 // where the client area begins: below the menu bar
  // Qt's signals during Show() are the program's changes, not the user's.
  bool syncing_ = false;
};

}  // namespace qv::qt
