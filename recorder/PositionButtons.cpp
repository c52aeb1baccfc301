/*
 * Builds a 3 x 3 grid of checkable tool buttons and reports which one is down. The position serves
 * as button group id, tag property and, less one, array index, so Press, Pressed and PositionTag
 * need no lookup table. The button group releases the previous button when another goes down.
 */
#include "recorder/PositionButtons.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QVariant>

namespace lumo {

namespace {

constexpr const char *kTagProperty = "tag";
constexpr int kButtonSize = 26;
constexpr int kButtonStep = 28;
constexpr int kIconSize = 18;
constexpr int kMarkSize = 6;
// Room for the group's caption above the buttons and its frame around them.
constexpr int kGroupTop = 18;
constexpr int kGroupSide = 8;

// A frame with a mark where the overlay goes, so the buttons read as the nine anchors.
QIcon AnchorIcon(int position) {
  QPixmap picture(kIconSize, kIconSize);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setPen(QPen(Qt::darkGray, 1));
  painter.drawRect(0, 0, kIconSize - 1, kIconSize - 1);
  const int column = (position - 1) % 3, row = (position - 1) / 3;
  // The mark can move 18 - 4 - 6 = 8 pixels, so columns and rows start at 2, 6 or 10; position 6
  // puts it at (10, 6).
  const int span = kIconSize - 2 * 2 - kMarkSize;
  painter.fillRect(2 + column * span / 2, 2 + row * span / 2, kMarkSize, kMarkSize, Qt::black);
  return QIcon(picture);
}

}  // namespace

TPositionButtons::TPositionButtons(QWidget *parent, const char *groupName, int left, int top,
                                   std::function<void(int)> onClick) {
  // The Qt parent owns the group box, which owns the buttons and the button group; this class only
  // keeps pointers and deletes nothing.
  group_ = new QGroupBox("Position", parent);
  group_->setObjectName(groupName);
  const int width = 2 * kGroupSide + 2 * kButtonStep + kButtonSize;
  group_->setGeometry(left, top, width, kGroupTop + 2 * kButtonStep + kButtonSize + kGroupSide);
  exclusive_ = new QButtonGroup(group_);
  exclusive_->setExclusive(true);
  for (int position = 1; position <= kCount; ++position) {
    auto *button = new QToolButton(group_);
    button->setObjectName(QString("SpeedButton%1").arg(position));
    button->setProperty(kTagProperty, position);
    button->setCheckable(true);
    button->setIcon(AnchorIcon(position));
    button->setIconSize(QSize(kIconSize, kIconSize));
    // Position 6 lands at x = 8 + 2 * 28 = 64 and y = 18 + 28 = 46.
    button->setGeometry(kGroupSide + (position - 1) % 3 * kButtonStep, kGroupTop + (position - 1) / 3 * kButtonStep,
                        kButtonSize, kButtonSize);
    exclusive_->addButton(button, position);
    buttons_[static_cast<size_t>(position - 1)] = button;
    // setChecked does not emit clicked, which keeps Press silent. The lambda holds its own copy of
    // onClick and is tied to group_, so it does not depend on this object's lifetime.
    QObject::connect(button, &QToolButton::clicked, group_, [onClick, position] { onClick(position); });
  }
}

void TPositionButtons::Press(int position) {
  if (position >= 1 && position <= kCount) {
    Button(position)->setChecked(true);
    return;
  }
  // An exclusive group keeps one button down; lifting the last one needs it relaxed for a moment.
  exclusive_->setExclusive(false);
  for (QToolButton *button : buttons_) button->setChecked(false);
  exclusive_->setExclusive(true);
}

int TPositionButtons::Pressed() const {
  // checkedId gives -1 when no button is down.
  const int id = exclusive_->checkedId();
  return id > 0 ? id : 0;
}

int PositionTag(const QAbstractButton *button) {
  // A button without the property yields an invalid QVariant, which converts to 0.
  return button ? button->property(kTagProperty).toInt() : 0;
}

}  // namespace lumo
