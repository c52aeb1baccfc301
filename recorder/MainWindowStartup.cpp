// The main window's life: creation, the first showing with the settings restored and the output
// folder decided, and the confirmed close.
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdlib>
#include <stdexcept>

#include "platform/Thread.h"
#include "recorder/AddImageOptions.h"
#include "recorder/AddTextOptions.h"
#include "recorder/AddTimestampOptions.h"
#include "recorder/ErrorBox.h"
#include "recorder/FormatTables.h"
#include "recorder/GlobalHotkeys.h"
#include "recorder/MainWindow.h"
#include "recorder/ProgramFiles.h"
#include "recorder/QtText.h"
#include "recorder/UserFolders.h"
#include "recorder/WebAddresses.h"

namespace lumo {

namespace {

// When this environment variable is set and not empty, its value replaces the computed settings
// path.
constexpr const char *kSettingsOverride = "LUMO_SETTINGS_FILE";

}  // namespace

TfrmMain::TfrmMain(QWidget *parent) : QMainWindow(parent) {
  processorCount_ = [] { return platform::ProcessorCount(); };
  // FormCreate configures the file dialog and starts the timer through their member pointers, so
  // the widgets must exist before it runs.
  CreateComponents();
  ConnectHandlers();
  FormCreate();
}

TfrmMain::~TfrmMain() {
  // An outline still shown goes with the application.
  delete regionOutline_;
  // After a confirmed close globalObject_ is already null. The comparison keeps a global object
  // installed by someone else in place.
  if (GlobalObject() == globalObject_.get()) SetGlobalObject(nullptr);
}

void TfrmMain::SetOptionDialogs(TfrmAddTextOptions *text, TfrmAddTimestampOptions *timestamp,
                                TfrmAddImageOptions *image) {
  frmAddTextOptions_ = text;
  frmAddTimestampOptions_ = timestamp;
  frmAddImageOptions_ = image;
}

void TfrmMain::FormCreate() {
  globalObject_ = std::make_unique<TGlobalObject>();
  // Only a raw pointer is published and ownership stays with globalObject_, so the pointer has to
  // be withdrawn before the object is destroyed.
  SetGlobalObject(globalObject_.get());

  const char *overridePath = std::getenv(kSettingsOverride);
  if (overridePath && *overridePath)
    globalObject_->SetiniFileName(overridePath);
  else
    globalObject_->SetiniFileName(SettingsFilePath(ToStd(QCoreApplication::applicationDirPath())));

  globalObject_->SetappName("Lumo Screen Recorder");
  globalObject_->SetversionText(ProgramVersionText());
  globalObject_->SetproductUrl(std::string(web::kProductPage));
  globalObject_->SethelpUrl(std::string(web::kHelpPage));

  OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  OpenDialog1->setSizeGripEnabled(true);
  OpenDialog1->setNameFilters({"All (*.png)", "Portable Network Graphics (*.png)"});

  // StartRecording assigns through these pointers, so both fonts must exist before the first
  // recording.
  textFont = std::make_unique<QFont>();
  timestampFont = std::make_unique<QFont>();
  Timer1->start();
}

void TfrmMain::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  // Set before FormShow, because a message box in there runs its own event loop, and a further
  // show event must not restore the settings again.
  shown_ = true;
  FormShow();
}

void TfrmMain::FormShow() {
  // Each step runs even when an earlier one could not write the settings file; the first failure
  // is shown once at the end.
  TErrorBatch batch(*this);
  BuildLanguageMenu();
  PageControl1->setCurrentWidget(TabSheet1);
  // The lists come before the stored choices, since SelectStoredIndex checks an index against the
  // entries already present.
  Guarded([this] { FillChoiceLists(Settings()); });

  btnStart->setEnabled(true);
  btnDefault->setEnabled(true);
  btnPause->setEnabled(false);
  btnResume->setEnabled(false);
  btnStop->setEnabled(false);
  btnExit->setEnabled(true);

  Guarded([this] {
    TIniFile ini = Settings();
    DecideOutputFolder(ini);
  });

  Guarded([this] {
    const TIniFile ini = Settings();
    SelectStoredIndex(cmbPreset, ini.ReadInteger("settings", "preset", 0));
    SelectStoredIndex(cmbFormat, ini.ReadInteger("settings", "format", 0));
    // The sample rate index is kept per format, so the format has to be selected first.
    SelectStoredIndex(cmbSampleRate, ini.ReadInteger(FormatSection(cmbFormat->currentIndex()), "samplerateindex", 0));

    AssignText(edtLeft, ToQt(ini.ReadString("settings", "left", "10")));
    AssignText(edtTop, ToQt(ini.ReadString("settings", "top", "10")));
    AssignText(edtW, ToQt(ini.ReadString("settings", "width", "800")));
    AssignText(edtH, ToQt(ini.ReadString("settings", "height", "600")));

    AssignChecked(chk_audio, ini.ReadBool("settings", "recordwithaudio", true));
    cmbSampleRate->setEnabled(chk_audio->isChecked());
    rdoStereo->setEnabled(chk_audio->isChecked());
    rdoMono->setEnabled(chk_audio->isChecked());
    cmbSoundSource->setEnabled(chk_audio->isChecked());
    if (ini.ReadBool("settings", "stereo", true))
      rdoStereo->setChecked(true);
    else
      rdoMono->setChecked(true);
  });

  RegisterHotkeys();
  setWindowTitle(ToQt(globalObject_->appName() + " free version" + globalObject_->versionText()));
}

// Uses the stored folder only if firstrun reads false and the folder exists; a missing firstrun
// key reads true, so the default is taken. Whichever folder is chosen is then created if absent.
void TfrmMain::DecideOutputFolder(TIniFile &ini) {
  bool shown = false;
  if (!ini.ReadBool("settings", "firstrun", true)) {
    const std::string stored = ini.ReadString("settings", "OutPutDir", "");
    if (FolderExists(stored)) {
      AssignText(edtDir, ToQt(stored));
      shown = true;
    }
  }
  if (!shown) {
    const std::string folder = DefaultOutputFolder();
    AssignText(edtDir, ToQt(folder));
    // The folder is still created below when the settings file cannot take it.
    Guarded([&] {
      ini.WriteString("settings", "OutPutDir", folder);
      // Written after the folder: if storing the folder throws, firstrun stays as it was and the
      // next start decides again.
      ini.WriteBool("settings", "firstrun", false);
    });
  }

  edtDir->setEnabled(false);
  const std::string folder = ToStd(edtDir->text());
  if (!FolderExists(folder) && !ForceFolders(folder)) {
    const std::string fallback = DefaultOutputFolder();
    QMessageBox box(QMessageBox::Warning, "Warning",
                    ToQt("Can not create output directory:" + folder + ".It will create default directory" + fallback),
                    QMessageBox::Ok, this);
    box.exec();
    ForceFolders(fallback);
    AssignText(edtDir, ToQt(fallback));
    Guarded([&] { ini.WriteString("settings", "OutPutDir", fallback); });
  }
}

void TfrmMain::closeEvent(QCloseEvent *event) {
  if (FormCloseQuery())
    event->accept();
  else
    event->ignore();
}

// Answering anything but Yes returns false with nothing changed. After Yes the teardown can't be
// undone, and its order matters: the encoder stops before the objects its callbacks use are
// released.
bool TfrmMain::FormCloseQuery() {
  QMessageBox box(QMessageBox::Question, "Warning", "Do you really want to exit?", QMessageBox::Yes | QMessageBox::No,
                  this);
  box.setObjectName("ExitQuestion");
  if (box.exec() != QMessageBox::Yes) return false;

  // No callback of a running task may reach the window once it starts to go: the encoder takes
  // its handlers off under their lock, and the Stop joins a hook the worker is in.
  FFEncoder.DetachEvents();
  FFEncoder.Stop(true);
  Timer1->stop();
  // A countdown in progress ends now, and Start then closes the capture input it opened.
  if (delayLoop_) {
    // delayLoop_ is set only while CountDown waits. quit() merely lets that wait end later;
    // CountDown then sees this flag and returns false, and StartRecording leaves without starting
    // the task.
    delayCancelled_ = true;
    delayLoop_->quit();
  }

  if (GlobalObject() == globalObject_.get()) SetGlobalObject(nullptr);
  // From here on Settings() throws instead of opening a file.
  globalObject_.reset();
  // FFEncoderVideoInputHook reads both fonts on the worker thread, so they may go only after the
  // encoder has stopped.
  textFont.reset();
  timestampFont.reset();
  UnregisterHotkeys();
  return true;
}

void TfrmMain::btnExitClick() {
  // Going through close() makes the button ask the same question as closing the window.
  close();
}

TIniFile TfrmMain::Settings() const {
  if (!globalObject_) throw std::logic_error("The settings file is closed.");
  return TIniFile(globalObject_->iniFileName());
}

// Runs body and turns a std::exception into a message; other exception types pass through. Inside
// a TErrorBatch only the first text is kept, so if three steps fail, the first one's message is
// shown.
void TfrmMain::Guarded(const std::function<void()> &body) {
  try {
    body();
  } catch (const std::exception &error) {
    const QString text = QString::fromUtf8(error.what());
    if (errorBatchDepth_ > 0) {
      if (batchedError_.isEmpty()) batchedError_ = text;
    } else {
      ShowApplicationError(this, text);
    }
  }
}

TfrmMain::TErrorBatch::TErrorBatch(TfrmMain &window) : window_(window) {
  ++window_.errorBatchDepth_;
}

TfrmMain::TErrorBatch::~TErrorBatch() {
  // Batches nest: leaving an inner one takes the depth from 2 to 1 and reports nothing, and the
  // outermost shows the kept text when it reaches 0.
  if (--window_.errorBatchDepth_ > 0 || window_.batchedError_.isEmpty()) return;
  const QString text = window_.batchedError_;
  // Cleared before the message appears, so that a batch ending meanwhile doesn't report the same
  // error again.
  window_.batchedError_.clear();
  ShowApplicationError(&window_, text);
}

// QLineEdit::setText emits no textChanged when the text is unchanged, so the signal is emitted by
// hand and connected handlers run either way.
void TfrmMain::AssignText(QLineEdit *edit, const QString &text) {
  if (edit->text() == text)
    emit edit->textChanged(text);
  else
    edit->setText(text);
}

void TfrmMain::AssignChecked(QCheckBox *box, bool checked) {
  box->setChecked(checked);
}

// An index outside the list selects the first entry: with 3 entries, both 3 and -1 become 0. An
// empty list stays without a selection.
void TfrmMain::SelectStoredIndex(QComboBox *combo, int index) {
  combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : 0);
}

}  // namespace lumo
