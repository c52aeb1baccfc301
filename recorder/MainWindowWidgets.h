#pragma once
// Placing the main window's controls at fixed positions, the way the window was designed. Main
// thread only.

#include <QRect>
#include <QString>
#include <QWidget>

namespace lumo {

// A child of parent of kind T, named and placed.
template <typename T>
T *Place(QWidget *parent, const char *name, const QRect &bounds) {
  T *widget = new T(parent);
  if (name && *name) widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(bounds);
  return widget;
}

// The same with a caption (labels, buttons, boxes).
template <typename T>
T *Place(QWidget *parent, const char *name, const QString &caption, const QRect &bounds) {
  T *widget = Place<T>(parent, name, bounds);
  widget->setText(caption);
  return widget;
}

}  // namespace lumo
