// What the Qt backend's tests share: the Qt backend forced under the offscreen platform, finding
// the window the backend shows for a dialog, and running code while a modal dialog is up.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <string>

namespace qv::testing {

// Asks for the Qt backend before the layer first chooses one; the offscreen platform needs no
// display server.
inline void UseQtOffscreen() {
  ::setenv("QV_UI", "qt", 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// The visible top-level window titled `title` (a dialog of the layer, a message box), or null.
inline QWidget* ShownWindow(const std::string& title) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->windowTitle() == QString::fromStdString(title))
      return widget;
  }
  return nullptr;
}

// Calls `tick` every `ms` milliseconds while the layer's modal loops run Qt's events, until it
// answers true; the timer is the caller's and stops when it goes.
inline void EveryTick(QTimer& timer, int ms, const std::function<bool()>& tick) {
  QObject::connect(&timer, &QTimer::timeout, [&timer, tick] {
    if (tick()) timer.stop();
  });
  timer.start(ms);
}

}  // namespace qv::testing
