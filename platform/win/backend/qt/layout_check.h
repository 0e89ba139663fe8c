// What the tests ask of a window the Qt backend shows: its controls inside it, no two of them
// overlapping (but for what a group box or a property page holds), and every text visible in
// its control's rectangle with the control's font.  And the screenshots the tests make of it.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QWidget>
#include <cstdlib>
#include <string>
#include <vector>

namespace qv::testing {

inline std::string Describe(const QWidget* widget) {
  return widget->objectName().toStdString() + " \"" +
         (qobject_cast<const QAbstractButton*>(widget) != nullptr
              ? qobject_cast<const QAbstractButton*>(widget)->text().toStdString()
          : qobject_cast<const QLabel*>(widget) != nullptr
              ? qobject_cast<const QLabel*>(widget)->text().toStdString()
              : std::string()) +
         "\"";
}

inline bool HoldsOthers(const QWidget* widget) {
  return qobject_cast<const QGroupBox*>(widget) != nullptr ||
         QString(widget->metaObject()->className()) == "QWidget";  // a property page
}

// The width a button's text needs beside what the style draws around it.
inline int ButtonTextRoom(const QAbstractButton* button) {
  const QStyle* style = button->style();
  if (qobject_cast<const QCheckBox*>(button) != nullptr) {
    return button->width() - style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button) -
           style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button);
  }
  if (qobject_cast<const QRadioButton*>(button) != nullptr) {
    return button->width() -
           style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, button) -
           style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, button);
  }
  return button->width() - style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
}

inline QString Shown(QString text) {
  text.replace("&&", QString(QChar(0x1)));
  text.remove('&');
  text.replace(QChar(0x1), "&");
  return text;
}

// The faults of one text control, none when its text is visible.
inline void TextFaults(const QWidget* widget, std::vector<std::string>* faults) {
  const QFontMetrics metrics(widget->font());
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    const QString text = Shown(button->text());
    if (metrics.horizontalAdvance(text) > ButtonTextRoom(button) ||
        metrics.height() > button->height()) {
      faults->push_back(Describe(widget) + ": text does not fit (needs " +
                        std::to_string(metrics.horizontalAdvance(text)) + "x" +
                        std::to_string(metrics.height()) + ", has " +
                        std::to_string(ButtonTextRoom(button)) + "x" +
                        std::to_string(button->height()) + ")");
    }
  } else if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
    if (metrics.horizontalAdvance(Shown(group->title())) > group->width() - 8) {
      faults->push_back(Describe(widget) + ": title does not fit");
    }
  } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, label->width(), 100000),
                             Qt::TextWordWrap | int(label->alignment()), label->text());
    if (needed.height() > label->height() || needed.width() > label->width()) {
      faults->push_back(Describe(widget) + ": text does not fit (needs " +
                        std::to_string(needed.width()) + "x" + std::to_string(needed.height()) +
                        ", has " + std::to_string(label->width()) + "x" +
                        std::to_string(label->height()) + ")");
    }
  }
}

// The faults of the controls inside `parent` (the backend's widgets, named "id:N").
inline void LayoutFaults(const QWidget* parent, std::vector<std::string>* faults) {
  std::vector<const QWidget*> controls;
  for (const QObject* child : parent->children()) {
    const auto* widget = qobject_cast<const QWidget*>(child);
    if (widget != nullptr && widget->objectName().startsWith("id:") && widget->isVisible())
      controls.push_back(widget);
  }
  const QRect inside = parent->rect();
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const QWidget* a = controls[i];
    if (!inside.contains(a->geometry())) faults->push_back(Describe(a) + ": outside its window");
    TextFaults(a, faults);
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      const QWidget* b = controls[j];
      if (!a->geometry().intersects(b->geometry())) continue;
      const bool held = (HoldsOthers(a) && a->geometry().contains(b->geometry())) ||
                        (HoldsOthers(b) && b->geometry().contains(a->geometry()));
      if (!held) faults->push_back(Describe(a) + " overlaps " + Describe(b));
    }
    if (HoldsOthers(a)) LayoutFaults(a, faults);
  }
}

inline std::vector<std::string> LayoutFaults(const QWidget* window) {
  std::vector<std::string> faults;
  LayoutFaults(window, &faults);
  return faults;
}

// Writes the window's picture to <build>/screenshots/<name>.png (`./qv screenshots` copies them
// to docs/screenshots/); answers whether it was written.
inline bool SaveScreenshot(const QPixmap& picture, const std::string& name) {
  const char* build = std::getenv("QV_BUILD_DIR");
  const QString folder = QString(build != nullptr ? build : ".") + "/screenshots";
  QDir().mkpath(folder);
  return picture.save(folder + "/" + QString::fromStdString(name) + ".png", "PNG");
}
inline bool SaveScreenshot(QWidget* window, const std::string& name) {
  return SaveScreenshot(window->grab(), name);
}

}  // namespace qv::testing
