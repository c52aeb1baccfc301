// Recording from the window: Start builds the task from the settings and starts it; Pause, Resume,
// the status line, the length limit and the end of a recording. All on the main thread except
// FFEncoderVideoInputHook, which runs on the encoder's worker.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <initializer_list>

#include "capture/GDICapture.h"
#include "recorder/CommandBuilder.h"
#include "recorder/ErrorBox.h"
#include "recorder/FormatTables.h"
#include "recorder/MainWindow.h"
#include "recorder/OverlayFont.h"
#include "recorder/QtText.h"
#include "recorder/SoundSourceChoice.h"
#include "recorder/UserFolders.h"

namespace lumo {

namespace {

// Steps of the start delay's countdown, and the rest below which it ends.
constexpr int kDelayStepMs = 10;
constexpr int kDelayEndMs = 20;
// The anchor a stored position outside the grid falls back to, as a missing key reads.
constexpr int kDefaultPosition = 1;
constexpr int kLastPosition = 9;

int ValidPosition(int position) {
  return position >= kDefaultPosition && position <= kLastPosition ? position : kDefaultPosition;
}

// Clears the encoder's tasks, closing their inputs, unless dismissed.
class TTaskRelease {
 public:
  explicit TTaskRelease(TFFEncoder &encoder) : encoder_(encoder) {}
  ~TTaskRelease() {
    if (armed_) encoder_.ClearTasks();
  }
  TTaskRelease(const TTaskRelease &) = delete;
  TTaskRelease &operator=(const TTaskRelease &) = delete;
  void Dismiss() { armed_ = false; }

 private:
  TFFEncoder &encoder_;
  bool armed_ = true;
};

// The output folder Start falls back to (the home folder stands for drive C:).
std::string FallbackOutputFolder() {
  return HomeFolder() + "/videoconverter";
}

}  // namespace

void TfrmMain::ConnectRecording() {
  connect(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
  connect(btnPause, &QPushButton::clicked, this, [this] { btnPauseClick(); });
  connect(btnResume, &QPushButton::clicked, this, [this] { btnResumeClick(); });
  FFEncoder.OnProgress = [this](void *, PProgressInfo info) { FFEncoderProgress(*info); };
  FFEncoder.OnTerminate = [this](void *, const TTerminateInfo &info) { FFEncoderTerminate(info); };
  FFEncoder.OnVideoInputHook = [this](void *, PHookInfo info) { FFEncoderVideoInputHook(info); };
}

std::string TfrmMain::BuildOutputPath(const std::string &baseName, const std::string &extension) {
  TIniFile ini = Settings();
  std::string folder = ini.ReadString("settings", "OutPutDir", FallbackOutputFolder());
  if (!FolderExists(folder) && !ForceFolders(folder)) {
    const std::string fallback = FallbackOutputFolder();
    QMessageBox box(
        QMessageBox::Warning, "Warning",
        ToQt("Cannot create output directory:" + folder + ".It will create default directory " + fallback + "!"),
        QMessageBox::Ok, this);
    box.exec();
    ForceFolders(fallback);
    ini.WriteString("settings", "OutPutDir", fallback);
    // The recording goes where the setting now points.
    folder = fallback;
  }
  return FreeOutputPath(folder, baseName, extension, FileExists);
}

void TfrmMain::btnStartClick() {
  // A second Start while one still counts down its delay would build a second task, and one while
  // a Stop waits would clear the task list the Stop walks.
  if (starting_ || stopping_) return;
  starting_ = true;
  Guarded([this] { StartRecording(); });
  starting_ = false;
}

bool TfrmMain::LoadMediaLibraries() {
  if (libraryLoader_) return libraryLoader_();
  return FFEncoder.LoadLibraries(ToStd(QCoreApplication::applicationDirPath()) + "/LibAV");
}

void TfrmMain::ShowEncoderError() {
  ShowApplicationError(this, ToQt(FFEncoder.LastErrorMessage));
}

void TfrmMain::StartRecording() {
  stopRequested = false;
  if (resumeOnStart) {
    FFEncoder.Resume();
    resumeOnStart = false;
    SetRecordingButtons();
    btnExit->setEnabled(false);
    return;
  }
  if (!FFEncoder.LibrariesLoaded()) {
    if (!LoadMediaLibraries()) {
      ShowEncoderError();
      return;
    }
    RegisterGDICapture();
  }
  FFEncoder.ClearTasks();
  // Else the capture input's failure would first ask about the sound device.
  if (followedWindow_ != 0 && !platform::PickedWindowExists(followedWindow_)) {
    followedWindow_ = 0;
    ShowApplicationError(this, "The selected window is closed. Select Window again, or Start records the region.");
    return;
  }

  // Every text, number and colour is worked out before the capture input opens, so that a setting
  // that holds none ends Start with nothing open.
  const int format = cmbFormat->currentIndex();
  const std::string outputPath =
      BuildOutputPath(OutputBaseName(format, ToStd(edtW->text()), ToStd(edtH->text())), OutputExtension(format));

  TIniFile ini = Settings();
  TCaptureChoices capture;
  capture.left = ToStd(edtLeft->text());
  capture.top = ToStd(edtTop->text());
  capture.width = ToStd(edtW->text());
  capture.height = ToStd(edtH->text());
  capture.frameRate = ini.ReadString("settings", "framerate", "15");
  capture.noMouse = ini.ReadBool("settings", "chkMouse", false);
  capture.audioOn = chk_audio->isChecked();
  capture.sampleRate = ToStd(cmbSampleRate->currentText());
  capture.channels = rdoStereo->isChecked() ? 2 : 1;
  capture.window = followedWindow_;
  TInputOptions inputOptions;
  InitInputOptions(&inputOptions);
  inputOptions.FileOptions = BuildInputOptions(capture);

  TOutputChoices output;
  output.formatIndex = format;
  output.width = ini.ReadString("settings", "width", "320");
  output.height = ini.ReadString("settings", "height", "240");
  output.channels = ini.ReadBool("settings", "stereo", true) ? 2 : 1;
  output.audioOn = capture.audioOn;
  output.sampleRate = ini.ReadInteger(FormatSection(format), "samplerate", 44100);
  output.bitRate = ini.ReadInteger("settings", "bitrate", 768);
  if (ini.ReadBool("settings", "chkAddWatermark", false))
    output.watermarkFilter =
        BuildWatermarkFilter(ini.ReadString("imageoptions", "path", ""),
                             ValidPosition(ini.ReadInteger("imageoptions", "position", kDefaultPosition)));
  output.quality = cmbQuality->currentIndex();
  output.processors = processorCount_();
  TOutputOptions outputOptions;
  InitOutputOptions(&outputOptions);
  outputOptions.FileOptions = BuildOutputOptions(output);

  addTextOn = ini.ReadBool("settings", "chkAddText", false);
  overlayText = ini.ReadString("settings", "edtAddText", "");
  addTimestampOn = ini.ReadBool("settings", "chkAddTimestamp", false);
  textBkOn = ini.ReadBool("fontoptions", "baddtextbkcolor", false);
  textBkColor = StringToColor(ini.ReadString("fontoptions", "backgroundcolor", "ClBlack"));
  timestampBkOn = ini.ReadBool("timestampoptions", "baddtimestampbkcolor", false);
  timestampBkColor = StringToColor(ini.ReadString("timestampoptions", "backgroundcolor", "ClBlack"));
  if ((addTextOn && !overlayText.empty()) || addTimestampOn) {
    textColor = StringToColor(ini.ReadString("fontoptions", "textcolor", "ClBlack"));
    *textFont = ReadOverlayFont(ini, "fontoptions");
    textPosition = ini.ReadInteger("fontoptions", "position", kDefaultPosition);
    timestampColor = StringToColor(ini.ReadString("timestampoptions", "textcolor", "ClBlack"));
    *timestampFont = ReadOverlayFont(ini, "timestampoptions");
    timestampText = ini.ReadString("settings", "edtAddTimestamp", "");
    timestampPosition = ini.ReadInteger("timestampoptions", "position", kDefaultPosition);
    outputOptions.VideoInputHook = true;
  }
  const int delay = ini.ReadInteger("settings", "delay", 0);
  const bool delayOn = delay > 0 && ini.ReadBool("settings", "chkDelay", false);
  const bool hide = ini.ReadBool("settings", "chkHide", false);
  recLengthLimit = ini.ReadInteger("settings", "RecLength", 0);
  lengthLimitOn = ini.ReadBool("settings", "chkLength", false);

  int taskIndex =
      FFEncoder.AddTask(CaptureInputName(capture.audioOn, StoredAudioDevice(ini), capture.window), &inputOptions);
  if (taskIndex < 0) {
    QMessageBox box(QMessageBox::Warning, "Warning",
                    "No audio capture device fund.Audio can't been record!\nDo you want to continue running it?",
                    QMessageBox::Yes | QMessageBox::No, this);
    if (box.exec() != QMessageBox::Yes) return;
    // A screen input that failed on its own must not switch sound on.
    if (chk_audio->isChecked()) chk_audio->click();
    // Without sound the screen alone is recorded.
    capture.audioOn = false;
    output.audioOn = false;
    InitInputOptions(&inputOptions);
    inputOptions.FileOptions = BuildInputOptions(capture);
    outputOptions.FileOptions = BuildOutputOptions(output);
    taskIndex = FFEncoder.AddTask(CaptureInputName(false, "-1", capture.window), &inputOptions);
    if (taskIndex < 0) {
      ShowEncoderError();
      return;
    }
  }
  // From here on the capture input is open: whatever ends Start early closes it again.
  TTaskRelease release(FFEncoder);

  if (FFEncoder.SetOutput(taskIndex, outputPath, &outputOptions) < 0) {
    const std::string why = FFEncoder.LastErrorMessage;
    FFEncoder.RemoveTask(taskIndex);
    release.Dismiss();
    ShowApplicationError(this, ToQt(why));
    return;
  }

  if (delayOn && !CountDown(delay)) return;
  if (hide) showMinimized();

  FFEncoder.StartTask(1);
  release.Dismiss();
  if (!FFEncoder.Working()) {
    btnStart->setEnabled(true);
    return;
  }
  lastTaskError_.clear();
  SetRecordingButtons();
  btnExit->setEnabled(false);
  for (QWidget *control : std::initializer_list<QWidget *>{
           btnSelect,  btnSelectWindow, btnShow,       btnClose,  btnBrowse, edtW,          edtH,
           edtTop,     edtLeft,         edtDir,        cmbPreset, cmbFormat, cmbBitRate,    cmbFrameRate,
           cmbQuality, chk_audio,       cmbSampleRate, rdoStereo, rdoMono,   cmbSoundSource})
    control->setEnabled(false);
}

bool TfrmMain::CountDown(int seconds) {
  const QString caption = btnStart->text();
  int remaining = seconds * 1000;
  QEventLoop loop;
  QTimer step;
  step.setInterval(kDelayStepMs);
  connect(&step, &QTimer::timeout, &loop, [&] {
    remaining -= kDelayStepMs;
    btnStart->setEnabled(false);
    btnStart->setText(QString::number(remaining) + "ms");
    lblRecorderStatus->setText("Recorder Status: Delay " + QString::number(remaining / 1000) + " seconds");
    if (remaining <= kDelayEndMs) loop.quit();
  });
  delayLoop_ = &loop;
  step.start();
  loop.exec();
  delayLoop_ = nullptr;
  btnStart->setText(caption);
  if (!delayCancelled_) return true;
  // The window was closed while the countdown ran: nothing is recorded.
  delayCancelled_ = false;
  SetIdleButtons();
  return false;
}

void TfrmMain::SetRecordingButtons() {
  btnStart->setEnabled(false);
  btnDefault->setEnabled(false);
  btnPause->setEnabled(true);
  btnResume->setEnabled(false);
  btnStop->setEnabled(true);
}

void TfrmMain::btnPauseClick() {
  FFEncoder.Pause();
  btnStart->setEnabled(false);
  btnDefault->setEnabled(false);
  btnPause->setEnabled(false);
  btnResume->setEnabled(true);
  btnStop->setEnabled(true);
  resumeOnStart = true;
}

void TfrmMain::btnResumeClick() {
  FFEncoder.Resume();
  SetRecordingButtons();
  resumeOnStart = true;
}

void TfrmMain::FFEncoderProgress(const TProgressInfo &info) {
  const int64_t seconds = info.CurrentDuration / 1000000;
  QString status =
      QString::asprintf("Recorder Status: Frame number: %d; FPS: %d; Size: %lld; Time: %lld Seconds", info.FrameNumber,
                        info.FPS, static_cast<long long>(info.CurrentSize), static_cast<long long>(seconds));
  // Pictures repeated for frames that never came, or left out: the user learns that the picture
  // is not all there, while a recording without them keeps its usual line.
  if (info.DupFrames != 0 || info.DropFrames != 0)
    status += QString::asprintf("; Duplicated: %d; Dropped: %d", info.DupFrames, info.DropFrames);
  lblRecorderStatus->setText(status);
  if (lengthLimitOn && recLengthLimit > 0 && recLengthLimit <= seconds) stopRequested = true;
}

void TfrmMain::FFEncoderTerminate(const TTerminateInfo &info) {
  if (info.TaskIndex >= 0) {
    // Shown when all tasks have ended, so that the user learns why the file is short or missing.
    if (info.Exception) lastTaskError_ = ToQt(info.ExceptionMsg);
    return;
  }
  // While a Stop waits, Start and Exit come back when it returns.
  if (!stopping_) {
    btnStart->setEnabled(true);
    btnExit->setEnabled(true);
  }
  btnPause->setEnabled(false);
  btnStop->setEnabled(false);
  resumeOnStart = false;
  if (!lastTaskError_.isEmpty()) lblRecorderStatus->setText("Recorder Status: " + lastTaskError_);
  for (QWidget *control : std::initializer_list<QWidget *>{btnSelect, btnSelectWindow, btnShow, btnClose, btnBrowse,
                                                           edtW, edtH, edtTop, edtLeft, cmbPreset, cmbFormat})
    control->setEnabled(true);
  btnOpenClick();
}

void TfrmMain::FFEncoderVideoInputHook(PHookInfo info) {
  const TOverlayView caption{addTextOn, &overlayText, textFont.get(), textColor, textBkOn, textBkColor, textPosition};
  const TOverlayView clock{addTimestampOn, &timestampText,   timestampFont.get(), timestampColor,
                           timestampBkOn,  timestampBkColor, timestampPosition};
  DrawVideoOverlays(*info->Bitmap, info->FrameNumber, caption, clock, overlayPlacements,
                    [] { return QTime::currentTime(); });
}

}  // namespace lumo
