// The Screen Region group's selection and outline: Select Region with the frozen-desktop window,
// Show Region, Close Region and leaving a region box; the wiring of the output folder buttons.
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "recorder/Directory.h"
#include "recorder/DrawScreen.h"
#include "recorder/FormatTables.h"
#include "recorder/MainWindow.h"
#include "recorder/QtText.h"
#include "recorder/RegionOutline.h"

namespace lumo {

namespace {

// The frame of the outline Show Region and leaving a box put up.
constexpr int kOutlineFrameWidth = 2;

// Runs onLeave when the focus moves from the watched box to another control of the window; the
// window losing the activation (a message box, another program) is no leaving.
class TFocusLeaveFilter : public QObject {
 public:
  TFocusLeaveFilter(QObject *parent, std::function<void()> onLeave) : QObject(parent), onLeave_(std::move(onLeave)) {}

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::FocusOut) {
      const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason)
        onLeave_();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> onLeave_;
};

}  // namespace

void TfrmMain::SetSelectionWindows(TfmDirectory *directory, TForm2 *selection) {
  fmDirectory_ = directory;
  form2_ = selection;
  if (form2_) connect(form2_, &TForm2::regionDragged, this, &TfrmMain::Form2RegionDragged);
  // However the selection ends, the main window is shown and the stop poll runs again.
  if (form2_)
    connect(form2_, &QDialog::finished, this, [this] {
      show();
      Timer1->start();
    });
}

void TfrmMain::ConnectRegionHandlers() {
  connect(btnSelect, &QPushButton::clicked, this, [this] { btnSelectClick(); });
  connect(btnShow, &QPushButton::clicked, this, [this] { btnShowClick(); });
  connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
  connect(btnBrowse, &QPushButton::clicked, this, [this] { btnBrowseClick(); });
  connect(btnOpen, &QPushButton::clicked, this, [this] { btnOpenClick(); });
  auto *leave = new TFocusLeaveFilter(this, [this] { RegionBoxExit(); });
  for (QLineEdit *box : {edtLeft, edtTop, edtW, edtH}) box->installEventFilter(leave);
}

TForm2 *TfrmMain::SelectionWindow() {
  if (!form2_) SetSelectionWindows(fmDirectory_, new TForm2(this));
  return form2_;
}

int TfrmMain::RegionValue(const QLineEdit *edit) {
  bool ok = false;
  const int value = edit->text().trimmed().toInt(&ok);
  if (!ok) throw EConvertError("'" + ToStd(edit->text()) + "' is not a valid integer value");
  return value;
}

void TfrmMain::btnSelectClick() {
  followedWindow_ = 0;
  btnCloseClick();
  cmbPreset->setCurrentIndex(rpCustomize);
  Timer1->stop();
  SelectionWindow()->exec();
}

void TfrmMain::Form2RegionDragged(int left, int top, int width, int height) {
  TErrorBatch batch(*this);
  AssignText(edtTop, QString::number(top));
  AssignText(edtLeft, QString::number(left));
  AssignText(edtH, QString::number(height));
  AssignText(edtW, QString::number(width));
}

void TfrmMain::btnShowClick() {
  Guarded([this] { ShowOutlineOfBoxes(kOutlineFrameWidth); });
}

void TfrmMain::ShowOutlineOfBoxes(int frameWidth) {
  btnCloseClick();
  // The window exists before the boxes are read: a box that holds no integer leaves it hidden.
  regionOutline_ = new TRegionOutline;
  ShowRegionOutline(regionOutline_, RegionValue(edtLeft), RegionValue(edtTop), RegionValue(edtW), frameWidth,
                    RegionValue(edtH));
}

void TfrmMain::RegionBoxExit() {
  btnShowClick();
  btnStart->setFocus();
}

void TfrmMain::btnCloseClick() {
  if (!regionOutline_) return;
  regionOutline_->close();
  regionOutline_->deleteLater();
  regionOutline_ = nullptr;
}

}  // namespace lumo
