#pragma once
// Making the main window's controls for its layouts: named, captioned, and given the size they were
// designed with as their least size, so that a longer caption, a larger font or a higher scale
// factor makes the window grow instead of cutting a text. Main thread only.

#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <algorithm>

namespace lumo {

// An edit box for a short text (a number of pixels or seconds): it asks for its designed width, not
// for the room of a long line, and grows only when the window gives it more.
class TShortEdit : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;
  QSize sizeHint() const override {
    return {std::max(minimumWidth(), QLineEdit::minimumSizeHint().width()), QLineEdit::sizeHint().height()};
  }
};

// A control of kind T, named, at least minWidth x minHeight (0: no least size of its own).
template <typename T>
T *Make(const char *name, int minWidth = 0, int minHeight = 0) {
  T *widget = new T;
  if (name && *name) widget->setObjectName(QString::fromLatin1(name));
  if (minWidth > 0) widget->setMinimumWidth(minWidth);
  if (minHeight > 0) widget->setMinimumHeight(minHeight);
  return widget;
}

// The same with a caption (labels, buttons, boxes).
template <typename T>
T *Make(const char *name, const QString &caption, int minWidth = 0, int minHeight = 0) {
  T *widget = Make<T>(name, minWidth, minHeight);
  widget->setText(caption);
  return widget;
}

}  // namespace lumo
