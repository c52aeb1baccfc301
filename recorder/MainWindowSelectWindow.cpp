// Select Window: the user clicks a window and the recording follows it. The pick takes the pointer
// over on a display connection of its own; its events are taken from the window's event loop, so
// the window keeps painting meanwhile. The region boxes then show where the window stands and its
// size; editing a box, a preset or Select Region go back to recording the region.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>

#include "platform/WindowPick.h"
#include "recorder/ErrorBox.h"
#include "recorder/FormatTables.h"
#include "recorder/MainWindow.h"

namespace lumo {

void TfrmMain::ConnectWindowSelection() {
  connect(btnSelectWindow, &QPushButton::clicked, this, [this] { btnSelectWindowClick(); });
  for (QLineEdit *box : {edtLeft, edtTop, edtW, edtH})
    connect(box, &QLineEdit::textEdited, this, [this] { followedWindow_ = 0; });
  connect(cmbPreset, &QComboBox::activated, this, [this] { followedWindow_ = 0; });
}

void TfrmMain::btnSelectWindowClick() {
  if (windowPick_) return;  // a pick runs already
  btnCloseClick();
  std::string error;
  windowPick_ = platform::BeginWindowPick(&error);
  if (!windowPick_) {
    ShowApplicationError(this, QString::fromStdString("Cannot select a window: " + error));
    return;
  }
  pickNotifier_ = new QSocketNotifier(windowPick_->EventDescriptor(), QSocketNotifier::Read, this);
  connect(pickNotifier_, &QSocketNotifier::activated, this, [this] { TakePickEvents(); });
  // Events that came with the grab's reply wait in the connection's queue, not on the socket.
  TakePickEvents();
}

void TfrmMain::TakePickEvents() {
  if (!windowPick_) return;
  platform::TPickedWindow picked;
  const platform::TPickState state = windowPick_->Take(&picked);
  if (state == platform::TPickState::Waiting) return;
  // Called from the notifier's own signal: it goes once the signal has returned.
  pickNotifier_->setEnabled(false);
  pickNotifier_->deleteLater();
  pickNotifier_ = nullptr;
  windowPick_.reset();
  if (state == platform::TPickState::Picked) FollowWindow(picked);
}

void TfrmMain::FollowWindow(const platform::TPickedWindow &picked) {
  cmbPreset->setCurrentIndex(rpCustomize);
  {
    TErrorBatch batch(*this);
    AssignText(edtLeft, QString::number(picked.rect.x));
    AssignText(edtTop, QString::number(picked.rect.y));
    AssignText(edtW, QString::number(picked.rect.width));
    AssignText(edtH, QString::number(picked.rect.height));
  }
  followedWindow_ = picked.window;
}

}  // namespace lumo
