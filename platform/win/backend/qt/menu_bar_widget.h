// The menu bar of a top-level window the Qt backend presents, made from the layer's menu objects
// and from nothing else: Show() rebuilds the bar when the model's items changed, and each popup
// is rebuilt from the model just before it opens, after the window had WM_INITMENUPOPUP (so the
// greyed and checked items are those the program set then).  A highlighted item is told to the
// window at once (WM_MENUSELECT: the program shows its status text); a chosen command is handed
// to `choose`, which the dialog keeps as pending input for the layer.
//
// Every popup carries the name "menu:<label without &>", every command "command:<id>".  The
// dialog widget owns the bar; the host is the layer's and outlives it.
#pragma once

#include <QMenuBar>
#include <functional>
#include <vector>

#include "backend/ui_backend.h"

class QMenu;

namespace qv::qt {

class MenuBarWidget final : public QMenuBar {
 public:
  MenuBarWidget(QWidget* parent, const user::BackendHost* host, HWND window,
                std::function<void(UINT)> choose);
  ~MenuBarWidget() override;

  // Brings the bar up to the model's items; while one of its popups is open the bar is left as
  // it is (the popup is rebuilt when it opens again).
  void Show(HMENU menu, const std::vector<user::MenuItemView>& bar);

 private:
  void Fill(QWidget* menu, HMENU handle, const std::vector<user::MenuItemView>& items);
  QMenu* MakePopup(QWidget* parent, HMENU above, int position, const user::MenuItemView& item);

  const user::BackendHost* host_;
  HWND window_;
  std::function<void(UINT)> choose_;
  HMENU menu_ = nullptr;  // the bar's menu object
  std::vector<user::MenuItemView> shown_;
};

}  // namespace qv::qt
