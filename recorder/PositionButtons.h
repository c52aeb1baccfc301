#pragma once
// The nine anchor buttons of an option dialog, SpeedButton1 ... SpeedButton9, in a group captioned
// "Position": 1 2 3 on the top row, 4 5 6 in the middle, 7 8 9 at the bottom, one of them down at
// most. Each button's tag is its position. Main thread only.

#include <QObject>
#include <array>
#include <functional>

class QAbstractButton;
class QButtonGroup;
class QGroupBox;
class QToolButton;
class QWidget;

namespace lumo {

class TPositionButtons {
 public:
  static constexpr int kCount = 9;

  // Creates the group box named groupName at (left, top) of parent; onClick runs with the tag of a
  // button the user presses (not for Press from code).
  TPositionButtons(QWidget *parent, const char *groupName, int left, int top, std::function<void(int)> onClick);

  // Puts the button of that position down; a position outside 1..9 leaves every button up.
  void Press(int position);
  // The position of the button that is down, or 0 when none is.
  int Pressed() const;

  QGroupBox *Group() const { return group_; }
  QToolButton *Button(int position) const { return buttons_.at(static_cast<size_t>(position - 1)); }

 private:
  QGroupBox *group_ = nullptr;
  QButtonGroup *exclusive_ = nullptr;
  std::array<QToolButton *, kCount> buttons_{};
};

// The tag of a position button (its position), 0 for any other button.
int PositionTag(const QAbstractButton *button);

}  // namespace lumo
