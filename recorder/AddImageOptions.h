#pragma once
// TfrmAddImageOptions, "Add Watermark Options": where the image watermark goes (section
// "imageoptions"). It keeps nothing itself: a position button writes at once and each showing
// reloads the choice. Created by the program entry or on first use, owned by the main window,
// shown modally. Main thread only.

#include <QDialog>
#include <memory>

#include "recorder/PositionButtons.h"

class QGroupBox;
class QPushButton;

namespace lumo {

class TfrmAddImageOptions : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmAddImageOptions(QWidget *parent = nullptr);
  ~TfrmAddImageOptions() override;

  TPositionButtons &Positions() { return *positions_; }

  QGroupBox *grpImagePosition = nullptr;
  QPushButton *btnCloseOptions = nullptr;

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  void FormShow();
  void SpeedButtonClick(int tag);
  void btnCloseOptionsClick();

  std::unique_ptr<TPositionButtons> positions_;
};

}  // namespace lumo
