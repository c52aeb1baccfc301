/*
 * Lets the user choose the watermark's position in a small fixed dialog that reads the stored
 * choice on each showing and writes a new one at the click.
 */
#include "recorder/AddImageOptions.h"

#include <QGroupBox>
#include <QPushButton>

#include "recorder/OptionSettings.h"

namespace lumo {

namespace {
constexpr int kDialogWidth = 172;
constexpr int kDialogHeight = 152;
constexpr int kButtonHeight = 23;
// Reading and writing must use the same section and key, or a choice would not come back.
constexpr const char *kSection = "imageoptions";
}  // namespace

TfrmAddImageOptions::TfrmAddImageOptions(QWidget *parent) : QDialog(parent) {
  setObjectName("TfrmAddImageOptions");
  setWindowTitle("Add Watermark Options");
  setFixedSize(kDialogWidth, kDialogHeight);
  // The callback holds this, which works because the dialog owns positions_.
  positions_ =
      std::make_unique<TPositionButtons>(this, "grpImagePosition", 8, 6, [this](int tag) { SpeedButtonClick(tag); });
  grpImagePosition = positions_->Group();
  btnCloseOptions = new QPushButton("Close", this);
  btnCloseOptions->setObjectName("btnCloseOptions");
  // Sits 8 pixels from the right and bottom edges: x = 172 - 8 - 80 = 84, y = 152 - 8 - 23 = 121.
  btnCloseOptions->setGeometry(kDialogWidth - 8 - 80, kDialogHeight - 8 - kButtonHeight, 80, kButtonHeight);
  connect(btnCloseOptions, &QPushButton::clicked, this, [this] { btnCloseOptionsClick(); });
}

TfrmAddImageOptions::~TfrmAddImageOptions() = default;

void TfrmAddImageOptions::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  FormShow();
}

void TfrmAddImageOptions::FormShow() {
  // Passes 1 as the position to use when none is stored.
  RunGuarded(this, [this] { positions_->Press(OptionSettings().ReadInteger(kSection, "position", 1)); });
}

void TfrmAddImageOptions::SpeedButtonClick(int tag) {
  RunGuarded(this, [tag] { OptionSettings().WriteInteger(kSection, "position", tag); });
}

void TfrmAddImageOptions::btnCloseOptionsClick() {
  // Nothing to save here, since each click has already written its tag.
  close();
}

}  // namespace lumo
