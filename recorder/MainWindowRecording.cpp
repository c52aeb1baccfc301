// Recording from the window: Start builds the task from the settings and starts it; Pause, Resume,
// the status line, the length limit and the end of a recording. All on the main thread except
// FFEncoderVideoInputHook, which runs on the encoder's worker.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <initializer_list>

#include "capture/GDICapture.h"
#include "platform/Thread.h"
#include "recorder/CommandBuilder.h"
#include "recorder/FormatTables.h"
#include "recorder/MainWindow.h"
#include "recorder/OverlayFont.h"
#include "recorder/QtText.h"
#include "recorder/UserFolders.h"

namespace lumo {

namespace {

// Steps of the start delay's countdown, and the rest below which it ends.
constexpr int kDelayStepMs = 10;
constexpr int kDelayEndMs = 20;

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
  // A second Start while one still counts down its delay would build a second task.
  if (starting_) return;
  starting_ = true;
  Guarded([this] { StartRecording(); });
  starting_ = false;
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
    if (!FFEncoder.LoadLibraries(ToStd(QCoreApplication::applicationDirPath()) + "/LibAV")) return;
    RegisterGDICapture();
  }
  FFEncoder.ClearTasks();

  const int format = cmbFormat->currentIndex();
  const std::string outputPath =
      BuildOutputPath(OutputBaseName(format, ToStd(edtW->text()), ToStd(edtH->text())), OutputExtension(format));

  TIniFile ini = Settings();
  TInputOptions inputOptions;
  InitInputOptions(&inputOptions);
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
  inputOptions.FileOptions = BuildInputOptions(capture);
  int taskIndex = FFEncoder.AddTask(CaptureInputName(capture.audioOn), &inputOptions);
  if (taskIndex < 0) {
    QMessageBox box(QMessageBox::Warning, "Warning",
                    "No audio capture device fund.Audio can't been record!\nDo you want to continue running it?",
                    QMessageBox::Yes | QMessageBox::No, this);
    if (box.exec() != QMessageBox::Yes) return;
    // A screen input that failed on its own must not switch sound on.
    if (chk_audio->isChecked()) chk_audio->click();
    // Without sound the screen alone is recorded.
    capture.audioOn = false;
    InitInputOptions(&inputOptions);
    inputOptions.FileOptions = BuildInputOptions(capture);
    taskIndex = FFEncoder.AddTask(CaptureInputName(false), &inputOptions);
    if (taskIndex < 0) return;
  }

  TOutputOptions outputOptions;
  InitOutputOptions(&outputOptions);
  addTextOn = ini.ReadBool("settings", "chkAddText", false);
  overlayText = ini.ReadString("settings", "edtAddText", "");
  TOutputChoices output;
  output.formatIndex = format;
  output.width = ini.ReadString("settings", "width", "320");
  output.height = ini.ReadString("settings", "height", "240");
  output.channels = ini.ReadBool("settings", "stereo", true) ? 2 : 1;
  output.audioOn = capture.audioOn;
  output.sampleRate = ini.ReadInteger(FormatSection(format), "samplerate", 44100);
  output.bitRate = ini.ReadInteger("settings", "bitrate", 768);
  if (ini.ReadBool("settings", "chkAddWatermark", false))
    output.watermarkFilter = BuildWatermarkFilter(ini.ReadString("imageoptions", "path", ""),
                                                  ini.ReadInteger("imageoptions", "position", 1));
  output.quality = cmbQuality->currentIndex();
  output.processors = processorCount_();
  outputOptions.FileOptions = BuildOutputOptions(output);

  addTimestampOn = ini.ReadBool("settings", "chkAddTimestamp", false);
  textBkOn = ini.ReadBool("fontoptions", "baddtextbkcolor", false);
  textBkColor = StringToColor(ini.ReadString("fontoptions", "backgroundcolor", "ClBlack"));
  timestampBkOn = ini.ReadBool("timestampoptions", "baddtimestampbkcolor", false);
  timestampBkColor = StringToColor(ini.ReadString("timestampoptions", "backgroundcolor", "ClBlack"));
  if ((addTextOn && !overlayText.empty()) || addTimestampOn) {
    textColor = StringToColor(ini.ReadString("fontoptions", "textcolor", "ClBlack"));
    *textFont = ReadOverlayFont(ini, "fontoptions");
    overlayText = ini.ReadString("settings", "edtAddText", "");
    textPosition = ini.ReadInteger("fontoptions", "position", 1);
    timestampColor = StringToColor(ini.ReadString("timestampoptions", "textcolor", "ClBlack"));
    *timestampFont = ReadOverlayFont(ini, "timestampoptions");
    timestampText = ini.ReadString("settings", "edtAddTimestamp", "");
    timestampPosition = ini.ReadInteger("timestampoptions", "position", 1);
    outputOptions.VideoInputHook = true;
  }

  if (FFEncoder.SetOutput(taskIndex, outputPath, &outputOptions) < 0) {
    FFEncoder.RemoveTask(taskIndex);
    return;
  }

  const int delay = ini.ReadInteger("settings", "delay", 0);
  if (delay > 0 && ini.ReadBool("settings", "chkDelay", false)) {
    const QString caption = btnStart->text();
    int remaining = delay * 1000;
    while (remaining > kDelayEndMs) {
      remaining -= kDelayStepMs;
      platform::SleepMs(kDelayStepMs);
      btnStart->setEnabled(false);
      btnStart->setText(QString::number(remaining) + "ms");
      lblRecorderStatus->setText("Recorder Status: Delay " + QString::number(remaining / 1000) + " seconds");
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    btnStart->setText(caption);
    // The window was closed while the countdown ran: nothing is recorded.
    if (!isVisible()) {
      FFEncoder.ClearTasks();
      SetIdleButtons();
      return;
    }
  }
  if (ini.ReadBool("settings", "chkHide", false)) showMinimized();
  recLengthLimit = ini.ReadInteger("settings", "RecLength", 0);
  lengthLimitOn = ini.ReadBool("settings", "chkLength", false);

  FFEncoder.StartTask(1);
  if (!FFEncoder.Working()) {
    btnStart->setEnabled(true);
    return;
  }
  SetRecordingButtons();
  btnExit->setEnabled(false);
  for (QWidget *control : std::initializer_list<QWidget *>{
           btnSelect, btnShow, btnClose, btnBrowse, edtW, edtH, edtTop, edtLeft, edtDir, cmbPreset, cmbFormat,
           cmbBitRate, cmbFrameRate, cmbQuality, chk_audio, cmbSampleRate, rdoStereo, rdoMono})
    control->setEnabled(false);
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
  lblRecorderStatus->setText(
      QString::asprintf("Recorder Status: Frame number: %d; FPS: %d; Size: %lld; Time: %lld Seconds", info.FrameNumber,
                        info.FPS, static_cast<long long>(info.CurrentSize), static_cast<long long>(seconds)));
  if (lengthLimitOn && recLengthLimit > 0 && recLengthLimit <= seconds) stopRequested = true;
}

void TfrmMain::FFEncoderTerminate(const TTerminateInfo &info) {
  if (info.TaskIndex >= 0) return;
  btnStart->setEnabled(true);
  btnPause->setEnabled(false);
  btnStop->setEnabled(false);
  resumeOnStart = false;
  btnExit->setEnabled(true);
  for (QWidget *control : std::initializer_list<QWidget *>{btnSelect, btnShow, btnClose, btnBrowse, edtW, edtH, edtTop,
                                                           edtLeft, cmbPreset, cmbFormat})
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
