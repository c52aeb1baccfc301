// The Capture Settings tab, the region and folder boxes' storage, the digits-only key filter, the
// stop poll of Timer1 and the Stop action's return to idle.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "recorder/MainWindow.h"
#include "recorder/QtText.h"

namespace lumo {

namespace {

// Lets only the digits 0 to 9 through as typed characters (Backspace included in what it stops);
// keys that type nothing, such as Delete and the arrows, pass.
class TDigitsOnlyFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return false;
    const QString text = key->text();
    if (text.isEmpty() || (text.size() == 1 && text[0] >= '0' && text[0] <= '9')) return false;
    QApplication::beep();
    return true;
  }
};

}  // namespace

void TfrmMain::InstallDigitFilters() {
  auto *filter = new TDigitsOnlyFilter(this);
  for (QLineEdit *edit : {edtDelay, edtLength, edtLeft, edtTop, edtW, edtH}) edit->installEventFilter(filter);
}

void TfrmMain::TabSheet2Show() {
  Guarded([this] {
    TIniFile ini = Settings();
    AssignChecked(chkMouse, ini.ReadBool("settings", "chkMouse", false));
    AssignChecked(chkHide, ini.ReadBool("settings", "chkHide", false));
    AssignChecked(chkDelay, ini.ReadBool("settings", "chkDelay", false));
    AssignChecked(chkLength, ini.ReadBool("settings", "chkLength", false));
    AssignText(edtLength, ToQt(ini.ReadString("settings", "RecLength", "0")));
    AssignText(edtDelay, ToQt(ini.ReadString("settings", "delay", "0")));
  });
}

void TfrmMain::chkMouseClick() {
  Guarded([this] { Settings().WriteBool("settings", "chkMouse", chkMouse->isChecked()); });
}

void TfrmMain::chkHideClick() {
  Guarded([this] { Settings().WriteBool("settings", "chkHide", chkHide->isChecked()); });
}

void TfrmMain::chkDelayClick() {
  edtDelay->setEnabled(chkDelay->isChecked());
  Guarded([this] { Settings().WriteBool("settings", "chkDelay", chkDelay->isChecked()); });
}

void TfrmMain::chkLengthClick() {
  edtLength->setEnabled(chkLength->isChecked());
  Guarded([this] { Settings().WriteBool("settings", "chkLength", chkLength->isChecked()); });
}

void TfrmMain::edtDelayChange() {
  StorePositiveSeconds(edtDelay, "delay");
}

void TfrmMain::edtLengthChange() {
  StorePositiveSeconds(edtLength, "RecLength");
}

void TfrmMain::StorePositiveSeconds(QLineEdit *edit, const char *key) {
  Guarded([this, edit, key] {
    const QString text = edit->text();
    if (text == "0") {
      AssignText(edit, "");
      return;
    }
    if (text.isEmpty()) return;
    int seconds = 0;
    if (!TryParseInteger(ToStd(text), seconds))
      throw EConvertError("'" + ToStd(text) + "' is not a valid integer value");
    if (seconds > 0) Settings().WriteInteger("settings", key, seconds);
  });
}

void TfrmMain::StoreRegionBox(QLineEdit *edit, const char *key) {
  Guarded([this, edit, key] { Settings().WriteString("settings", key, ToStd(edit->text())); });
}

void TfrmMain::edtDirChange() {
  edtDir->setCursorPosition(0);
  Guarded([this] { Settings().WriteString("settings", "OutPutDir", ToStd(edtDir->text())); });
}

void TfrmMain::Timer1Timer() {
  if (stopRequested) btnStopClick();
}

void TfrmMain::btnStopClick() {
  // The wait serves the window's events: Timer1, the hotkeys and the buttons must not start a
  // second Stop or hold the worker the first one waits for.
  if (stopping_) return;
  stopping_ = true;
  btnPause->setEnabled(false);
  btnResume->setEnabled(false);
  btnStop->setEnabled(false);
  FFEncoder.Stop(true);
  stopping_ = false;
  SetIdleButtons();
  for (QWidget *control : std::initializer_list<QWidget *>{
           btnSelect, btnSelectWindow, btnShow, btnClose, btnBrowse, edtW, edtH, edtTop, edtLeft, cmbPreset, cmbFormat,
           cmbBitRate, cmbFrameRate, cmbQuality, chk_audio, cmbSampleRate, rdoStereo, rdoMono, cmbSoundSource})
    control->setEnabled(true);
  resumeOnStart = false;
}

void TfrmMain::SetIdleButtons() {
  btnStart->setEnabled(true);
  btnPause->setEnabled(false);
  btnResume->setEnabled(false);
  btnStop->setEnabled(false);
  btnDefault->setEnabled(true);
  btnExit->setEnabled(true);
}

}  // namespace lumo
