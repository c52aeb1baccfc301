// Recording from the main window on the test display and the test sound server: Start, Pause,
// Resume, Stop, the length limit and the delay, and the files they leave, read back with ffprobe
// and ffmpeg.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <fstream>

#include "MainWindowTestSupport.h"
#include "TonePlayer.h"
#include "recorder/QtMainThreadCaller.h"

namespace lumo::test {

namespace {

constexpr int kRegionWidth = 640;
constexpr int kRegionHeight = 480;
// The known picture under the recorded region.
const QColor kPictureColour(0, 160, 0);

// A plain window in one colour over the recorded region.
class TKnownPicture : public QWidget {
 public:
  TKnownPicture() {
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setGeometry(0, 0, kRegionWidth, kRegionHeight);
  }

 protected:
  void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), kPictureColour); }
};

bool Near(QRgb pixel, const QColor &colour, int tolerance) {
  return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
         std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

int CountNear(const QImage &image, const QRect &rect, const QColor &colour, int tolerance) {
  int count = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x)
      if (Near(image.pixel(x, y), colour, tolerance)) ++count;
  return count;
}

QJsonObject Probe(const QString &file) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-show_streams", "-show_format", "-of", "json", file});
  if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
    qWarning("ffprobe failed: %s", probe.readAllStandardError().constData());
    return {};
  }
  return QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
}

QJsonObject StreamOfType(const QJsonObject &probe, const QString &type) {
  for (const QJsonValue &stream : probe["streams"].toArray())
    if (stream.toObject()["codec_type"].toString() == type) return stream.toObject();
  return {};
}

// One decoded video frame at a time into the file, as RGB.
QImage DecodedFrame(const QString &file, double seconds) {
  QProcess decode;
  decode.start("ffmpeg", {"-v", "error", "-ss", QString::number(seconds), "-i", file, "-frames:v", "1", "-f",
                          "rawvideo", "-pix_fmt", "rgb24", "-"});
  if (!decode.waitForFinished(30000) || decode.exitCode() != 0) return {};
  const QByteArray bytes = decode.readAllStandardOutput();
  if (bytes.size() != kRegionWidth * kRegionHeight * 3) return {};
  return QImage(reinterpret_cast<const uchar *>(bytes.constData()), kRegionWidth, kRegionHeight, kRegionWidth * 3,
                QImage::Format_RGB888)
      .copy();
}

// A picture file the "movie" filter opens by its extension.
void WritePpm(const QString &path, int size, const QColor &colour) {
  std::ofstream out(path.toStdString(), std::ios::binary);
  out << "P6\n" << size << " " << size << "\n255\n";
  for (int i = 0; i < size * size; ++i)
    out << static_cast<char>(colour.red()) << static_cast<char>(colour.green()) << static_cast<char>(colour.blue());
}

struct TButtonStates {
  bool start, pause, resume, stop, defaults, exit;
  bool operator==(const TButtonStates &) const = default;
};

TButtonStates States(const TfrmMain &window) {
  return {window.btnStart->isEnabled(), window.btnPause->isEnabled(),   window.btnResume->isEnabled(),
          window.btnStop->isEnabled(),  window.btnDefault->isEnabled(), window.btnExit->isEnabled()};
}

constexpr TButtonStates kIdle{true, false, false, false, true, true};
constexpr TButtonStates kRecording{false, true, false, true, false, false};
constexpr TButtonStates kPaused{false, false, true, true, false, false};

// The hotkey recording: its length, and how far the file's picture and sound may be off the time
// between the keys (the start with sound takes some milliseconds; the window adds none).
constexpr int kHotkeyRecordingMs = 5000;
constexpr double kHotkeyRecordingLonger = 0.3;
constexpr double kHotkeyRecordingShorter = 0.3;

// A close during the start delay ends it within this (the delay itself is 3 s).
constexpr qint64 kPromptCloseMs = 1500;

// A key pressed on the display as a user would (it reaches the window through its global grab).
bool Key(const char *keys) {
  QProcess key;
  key.start("xdotool", {"key", keys});
  return key.waitForFinished(10000) && key.exitCode() == 0;
}

}  // namespace

class RecordingTest : public QObject {
  Q_OBJECT

  qint64 pressedFor = 0;

  // Worker events reach the window through the event loop, as in the application.
  TQtMainThreadCallerScope mainThreadCaller_;

  // Settings of a recording of the known picture's region with sound.
  static void StoreRegion(TTestWorld &world, int format) {
    TIniFile ini = world.Settings();
    ini.WriteString("settings", "left", "0");
    ini.WriteString("settings", "top", "0");
    ini.WriteString("settings", "width", QString::number(kRegionWidth).toStdString());
    ini.WriteString("settings", "height", QString::number(kRegionHeight).toStdString());
    ini.WriteInteger("settings", "format", format);
    ini.WriteBool("settings", "recordwithaudio", true);
  }

  static QString OutputFolder(const TTestWorld &world) { return world.VideosFolder() + "/screenrecorder"; }

  static void Click(QPushButton *button) {
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
  }

 private slots:
  void initTestCase() {
    for (const char *tool : {"ffprobe", "ffmpeg"}) QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
    QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"), "these tests need the test sound server (scripts/test-env)");
  }

  // Start with a caption, two seconds of recording, Stop: an mp4 file with MPEG-4 video of the
  // region's size and AAC sound, the known picture with the caption in its frames.
  void recordsTheRegionWithSoundAndCaption() {
    TTestWorld world;
    StoreRegion(world, 0);
    {
      TIniFile ini = world.Settings();
      ini.WriteBool("settings", "chkAddText", true);
      ini.WriteString("settings", "edtAddText", "LUMO");
      ini.WriteString("fontoptions", "textcolor", "clRed");
      ini.WriteBool("fontoptions", "baddtextbkcolor", true);
      ini.WriteString("fontoptions", "backgroundcolor", "clWhite");
      ini.WriteInteger("fontoptions", "font-size", 40);
      ini.WriteString("fontoptions", "font-name", "DejaVu Sans");
      WriteFontStyles(ini, "fontoptions", TFontStyles{true, false, false, false});
      ini.WriteInteger("fontoptions", "position", 5);
    }
    TKnownPicture picture;
    picture.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picture));
    auto window = world.ShowWindow();
    QVERIFY(window->chk_audio->isChecked());
    QCOMPARE(window->edtW->text(), QString("640"));

    Click(window->btnStart);
    QVERIFY(States(*window) == kRecording);
    for (QWidget *control : {static_cast<QWidget *>(window->cmbFormat), static_cast<QWidget *>(window->edtW),
                             static_cast<QWidget *>(window->chk_audio), static_cast<QWidget *>(window->rdoMono)})
      QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    // Two seconds in the file: the frame read back at 1 s is past the start.
    QTRY_VERIFY_WITH_TIMEOUT(ShownSeconds(*window->lblRecorderStatus) >= 2, kProgressTimeoutMs);
    const QRegularExpression status(
        "^Recorder Status: Frame number: (\\d+); FPS: -?\\d+; Size: (\\d+); Time: (\\d+) Seconds"
        "(; Duplicated: \\d+; Dropped: \\d+)?$");
    const QRegularExpressionMatch shown = status.match(window->lblRecorderStatus->text());
    QVERIFY2(shown.hasMatch(), qPrintable(window->lblRecorderStatus->text()));
    QVERIFY(shown.captured(1).toInt() > 0);
    Click(window->btnStop);
    QVERIFY(States(*window) == kIdle);
    QVERIFY(window->cmbQuality->isEnabled() && window->rdoMono->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(world.openedUrls.size(), 1, 10000);
    QCOMPARE(world.openedUrls[0], QUrl::fromLocalFile(OutputFolder(world)));

    const QString file = OutputFolder(world) + "/LumoScreenRecorder-640-480_(new).mp4";
    QVERIFY2(QFile::exists(file), qPrintable(QDir(OutputFolder(world)).entryList().join(", ")));
    const QJsonObject probe = Probe(file);
    const QJsonObject video = StreamOfType(probe, "video");
    const QJsonObject audio = StreamOfType(probe, "audio");
    QCOMPARE(video["codec_name"].toString(), QString("mpeg4"));
    QCOMPARE(video["width"].toInt(), kRegionWidth);
    QCOMPARE(video["height"].toInt(), kRegionHeight);
    QCOMPARE(audio["codec_name"].toString(), QString("aac"));
    QCOMPARE(audio["sample_rate"].toString(), QString("44100"));
    QCOMPARE(audio["channels"].toInt(), 2);
    const double duration = probe["format"].toObject()["duration"].toString().toDouble();
    QVERIFY2(duration > 1.0 && duration < 10.0, qPrintable(QString::number(duration)));
    QVERIFY(QFileInfo(file).size() > 1000);

    const QImage frame = DecodedFrame(file, 1.0);
    QVERIFY(!frame.isNull());
    const int tolerance = 60;
    QVERIFY(Near(frame.pixel(40, 40), kPictureColour, tolerance));
    QVERIFY(Near(frame.pixel(600, 440), kPictureColour, tolerance));
    const QRect middle(kRegionWidth / 2 - 60, kRegionHeight / 2 - 25, 120, 50);
    const int white = CountNear(frame, middle, Qt::white, tolerance);
    const int red = CountNear(frame, middle, Qt::red, 90);
    QVERIFY2(white > 500, qPrintable(QString::number(white)));
    QVERIFY2(red > 200, qPrintable(QString::number(red)));
    QCOMPARE(CountNear(frame, QRect(0, 0, 200, 150), Qt::white, tolerance), 0);
  }

  // A watermark image at the bottom right and a length limit of one second: the recording ends by
  // itself and the image is in the frames.
  void lengthLimitEndsTheRecordingWithTheWatermarkInIt() {
    TTestWorld world;
    StoreRegion(world, 5);
    const QString image = world.Root() + "/mark [1];x.ppm";
    WritePpm(image, 40, QColor(0, 0, 255));
    {
      TIniFile ini = world.Settings();
      ini.WriteBool("settings", "chkAddWatermark", true);
      ini.WriteString("imageoptions", "path", image.toStdString());
      ini.WriteInteger("imageoptions", "position", 9);
      ini.WriteBool("settings", "chkLength", true);
      ini.WriteInteger("settings", "RecLength", 1);
    }
    TKnownPicture picture;
    picture.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picture));
    auto window = world.ShowWindow();

    Click(window->btnStart);
    QVERIFY(States(*window) == kRecording);
    QTRY_VERIFY_WITH_TIMEOUT(window->btnStart->isEnabled(), 20000);
    QVERIFY(States(*window) == kIdle);
    QTRY_COMPARE_WITH_TIMEOUT(world.openedUrls.size(), 1, 10000);
    // Timer1 keeps repeating the Stop on the idle encoder; the folder is not opened again. Nothing
    // marks a folder not opened: a wait for time, forty of Timer1's ticks.
    QTest::qWait(200);
    QCOMPARE(world.openedUrls.size(), 1);

    const QString file = OutputFolder(world) + "/VexaScreenRecorder-640-480_(new).avi";
    const QJsonObject probe = Probe(file);
    QCOMPARE(StreamOfType(probe, "video")["codec_name"].toString(), QString("rawvideo"));
    QVERIFY(!StreamOfType(probe, "audio").isEmpty());
    const double duration = probe["format"].toObject()["duration"].toString().toDouble();
    QVERIFY2(duration >= 0.9 && duration < 8.0, qPrintable(QString::number(duration)));
    const QImage frame = DecodedFrame(file, 0.5);
    QVERIFY(!frame.isNull());
    QVERIFY(Near(frame.pixel(kRegionWidth - 25, kRegionHeight - 25), QColor(0, 0, 255), 10));
    QVERIFY(Near(frame.pixel(kRegionWidth - 60, kRegionHeight - 25), kPictureColour, 10));
    QVERIFY(Near(frame.pixel(25, 25), kPictureColour, 10));
  }

  // Pause, Resume and Stop by buttons and hotkeys, each state's buttons; a second recording takes
  // the next free name.
  void pauseResumeStopAndTheNextName() {
    TTestWorld world;
    StoreRegion(world, 2);
    world.Settings().WriteBool("settings", "recordwithaudio", false);
    auto window = world.ShowWindow();
    const auto ids = window->HotkeyIds();

    Click(window->btnStart);
    QVERIFY(States(*window) == kRecording);
    QTRY_VERIFY_WITH_TIMEOUT(ShownFrames(*window->lblRecorderStatus) > 0, kProgressTimeoutMs);
    window->hotkey(ids[1]);
    QVERIFY(States(*window) == kPaused);
    window->hotkey(ids[1]);  // Pause is disabled while paused: a beep, nothing else
    QVERIFY(States(*window) == kPaused);
    window->hotkey(ids[0]);  // so is Start
    QVERIFY(States(*window) == kPaused);
    const int framesPaused = ShownFrames(*window->lblRecorderStatus);
    Click(window->btnResume);
    QVERIFY(States(*window) == kRecording);
    QTRY_VERIFY_WITH_TIMEOUT(ShownFrames(*window->lblRecorderStatus) > framesPaused, kProgressTimeoutMs);
    window->hotkey(ids[3]);
    QVERIFY(States(*window) == kIdle);
    QTRY_COMPARE_WITH_TIMEOUT(world.openedUrls.size(), 1, 10000);

    window->lblRecorderStatus->setText("");  // the first recording's last progress
    Click(window->btnStart);
    QTRY_VERIFY_WITH_TIMEOUT(ShownFrames(*window->lblRecorderStatus) > 0, kProgressTimeoutMs);
    Click(window->btnStop);
    QTRY_COMPARE_WITH_TIMEOUT(world.openedUrls.size(), 2, 10000);
    const QStringList files = QDir(OutputFolder(world)).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files, QStringList({"LumoScreenRecorder-640-480_(new).flv", "LumoScreenRecorder-640-480_(new_1).flv"}));
    const QJsonObject probe = Probe(OutputFolder(world) + "/" + files[0]);
    QVERIFY(!StreamOfType(probe, "video").isEmpty());
    QVERIFY2(StreamOfType(probe, "audio").isEmpty(), "recorded without sound");
  }

  // Settings that hold no number or no colour end Start with the application's error box; nothing
  // records and the window stays idle.
  void conversionErrorsEndStart() {
    const struct {
      const char *section, *key, *value, *shown;
    } cases[] = {
        {"fontoptions", "backgroundcolor", "notacolour", "notacolour"},
        {"timestampoptions", "backgroundcolor", "$12345678Z", "$12345678Z"},
        {"settings", "width", "wide", "wide"},
        {"settings", "framerate", "15 -f x11grab", "15 -f x11grab"},
    };
    for (const auto &c : cases) {
      TTestWorld world;
      StoreRegion(world, 0);
      world.Settings().WriteString(c.section, c.key, c.value);
      auto window = world.ShowWindow();
      if (std::string(c.key) == "width") world.Settings().WriteString("settings", "width", c.value);
      Click(window->btnStart);
      QCOMPARE(world.boxes.Shown().size(), 1);
      QVERIFY2(world.boxes.Shown()[0].text.contains(c.shown), qPrintable(world.boxes.Shown()[0].text));
      QVERIFY(States(*window) == kIdle);
      QVERIFY(!window->FFEncoder.Working());
      // Nothing was opened, or it was closed again: no capture input stays behind.
      QCOMPARE(window->FFEncoder.TaskCount(), 0);
    }
    // A region box without a number, as a pasted text leaves it.
    TTestWorld world;
    StoreRegion(world, 0);
    auto window = world.ShowWindow();
    window->edtLeft->setText("");
    Click(window->btnStart);
    QCOMPARE(world.boxes.Shown().size(), 1);
    QVERIFY(States(*window) == kIdle);
  }

  // Without a sound device the question comes up: No ends Start, Yes records the screen alone.
  void missingSoundDeviceAsksAndRecordsWithoutSound() {
    const QByteArray server = qgetenv("PULSE_SERVER");
    TTestWorld world;
    StoreRegion(world, 0);
    auto window = world.ShowWindow();
    qputenv("PULSE_SERVER", "unix:" + world.Root().toUtf8() + "/no-sound-server");
    world.boxes.Answer(QMessageBox::No);
    Click(window->btnStart);
    QCOMPARE(world.boxes.Shown().size(), 1);
    QCOMPARE(world.boxes.Shown()[0].title, QString("Warning"));
    QCOMPARE(world.boxes.Shown()[0].text,
             QString("No audio capture device fund.Audio can't been record!\nDo you want to continue running it?"));
    QVERIFY(States(*window) == kIdle);
    QVERIFY(window->chk_audio->isChecked());

    world.boxes.Answer(QMessageBox::Yes);
    Click(window->btnStart);
    qputenv("PULSE_SERVER", server);
    QCOMPARE(world.boxes.Shown().size(), 2);
    QVERIFY(!window->chk_audio->isChecked());
    QCOMPARE(world.Settings().ReadBool("settings", "recordwithaudio", true), false);
    QVERIFY(States(*window) == kRecording);
    QTRY_VERIFY_WITH_TIMEOUT(ShownFrames(*window->lblRecorderStatus) > 0, kProgressTimeoutMs);
    Click(window->btnStop);
    const QJsonObject probe = Probe(OutputFolder(world) + "/LumoScreenRecorder-640-480_(new).mp4");
    QVERIFY(!StreamOfType(probe, "video").isEmpty());
    QVERIFY(StreamOfType(probe, "audio").isEmpty());
  }

  // An output folder that cannot be created: the warning, then the fallback in the home folder is
  // created, stored and recorded into.
  void uncreatableOutputFolderFallsBack() {
    TTestWorld world;
    StoreRegion(world, 0);
    world.Settings().WriteBool("settings", "recordwithaudio", false);
    auto window = world.ShowWindow();
    const QString blocker = world.Root() + "/a-file";
    QFile(blocker).open(QIODevice::WriteOnly);
    world.Settings().WriteString("settings", "OutPutDir", (blocker + "/sub").toStdString());
    const QString fallback = world.Root() + "/home/videoconverter";

    Click(window->btnStart);
    QCOMPARE(world.boxes.Shown().size(), 1);
    QCOMPARE(world.boxes.Shown()[0].title, QString("Warning"));
    QCOMPARE(world.boxes.Shown()[0].text,
             "Cannot create output directory:" + blocker + "/sub.It will create default directory " + fallback + "!");
    QCOMPARE(QString::fromStdString(world.Settings().ReadString("settings", "OutPutDir", "")), fallback);
    QVERIFY(States(*window) == kRecording);
    QTRY_VERIFY_WITH_TIMEOUT(ShownFrames(*window->lblRecorderStatus) > 0, kProgressTimeoutMs);
    Click(window->btnStop);
    QVERIFY(QFile::exists(fallback + "/LumoScreenRecorder-640-480_(new).mp4"));
  }

  // A job that fails on its own: the final event restores Start and opens the folder, while the
  // controls only Stop enables stay disabled.
  void recordingThatEndsByItselfLeavesQualityDisabled() {
    TTestWorld world;
    StoreRegion(world, 0);
    // No AAC encoder takes one sample a second, so the job ends as it starts.
    world.Settings().WriteString("mp4settings", "samplerate", "1");
    auto window = world.ShowWindow();
    Click(window->btnStart);
    QTRY_VERIFY_WITH_TIMEOUT(window->btnStart->isEnabled(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(world.openedUrls.size(), 1, 10000);
    QVERIFY(!window->btnPause->isEnabled() && !window->btnStop->isEnabled() && window->btnExit->isEnabled());
    QVERIFY(window->cmbFormat->isEnabled() && window->edtW->isEnabled());
    QVERIFY(!window->cmbQuality->isEnabled() && !window->btnDefault->isEnabled() && !window->chk_audio->isEnabled());
    // Why it ended is in the status line.
    const QString status = window->lblRecorderStatus->text();
    QVERIFY2(status.startsWith("Recorder Status: ") && !status.contains("Frame number:") &&
                 status.size() > QString("Recorder Status: ").size() + 5,
             qPrintable(status));
  }

  // An output file that cannot be created ends Start with the encoder's reason in the error box,
  // and the capture input is closed again.
  void outputThatCannotBeCreatedIsShown() {
    TTestWorld world;
    StoreRegion(world, 0);
    world.Settings().WriteBool("settings", "recordwithaudio", false);
    auto window = world.ShowWindow();
    // A folder that exists but takes no files, even for the superuser.
    world.Settings().WriteString("settings", "OutPutDir", "/proc/self");
    Click(window->btnStart);
    QCOMPARE(world.boxes.Shown().size(), 1);
    QVERIFY2(world.boxes.Shown()[0].text.contains("/proc/self/LumoScreenRecorder-640-480_(new).mp4"),
             qPrintable(world.boxes.Shown()[0].text));
    QCOMPARE(world.boxes.Shown()[0].title, QString("Lumo Screen Recorder"));
    QVERIFY(States(*window) == kIdle);
    QCOMPARE(window->FFEncoder.TaskCount(), 0);
  }

  // A hand-edited watermark position outside the grid falls back to the top left corner.
  void watermarkPositionOutsideTheGridFallsBack() {
    TTestWorld world;
    StoreRegion(world, 5);
    const QString image = world.Root() + "/mark.ppm";
    WritePpm(image, 40, QColor(0, 0, 255));
    {
      TIniFile ini = world.Settings();
      ini.WriteBool("settings", "recordwithaudio", false);
      ini.WriteBool("settings", "chkAddWatermark", true);
      ini.WriteString("imageoptions", "path", image.toStdString());
      ini.WriteInteger("imageoptions", "position", 12);
    }
    TKnownPicture picture;
    picture.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picture));
    auto window = world.ShowWindow();
    Click(window->btnStart);
    QVERIFY(States(*window) == kRecording);
    QTRY_VERIFY_WITH_TIMEOUT(window->lblRecorderStatus->text().contains("Time: 1 Seconds"), 15000);
    Click(window->btnStop);
    QVERIFY(world.boxes.Shown().isEmpty());
    const QImage frame = DecodedFrame(OutputFolder(world) + "/VexaScreenRecorder-640-480_(new).avi", 0.5);
    QVERIFY(!frame.isNull());
    QVERIFY(Near(frame.pixel(25, 25), QColor(0, 0, 255), 10));
    QVERIFY(Near(frame.pixel(kRegionWidth - 25, kRegionHeight - 25), kPictureColour, 10));
  }

  // One Stop at a time: while the length limit's Stop waits for the file to be finished, Pause,
  // Resume and Stop are disabled, so neither Timer1 nor a hotkey starts another Stop or holds the
  // worker; the recording ends once.
  void stopWaitsAloneWithPauseAndStopDisabled() {
    TTestWorld world;
    StoreRegion(world, 0);
    {
      TIniFile ini = world.Settings();
      ini.WriteBool("settings", "chkLength", true);
      ini.WriteInteger("settings", "RecLength", 1);
    }
    auto window = world.ShowWindow();
    const auto ids = window->HotkeyIds();
    int pauses = 0, stopClicks = 0;
    connect(window->btnPause, &QPushButton::clicked, [&] { ++pauses; });
    connect(window->btnStop, &QPushButton::clicked, [&] { ++stopClicks; });
    int samples = 0;
    QStringList faults;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, [&] {
      if (!window->Stopping()) return;
      ++samples;
      if (window->btnPause->isEnabled() || window->btnStop->isEnabled() || window->btnResume->isEnabled())
        faults << "a control button is enabled while stopping";
      window->hotkey(ids[1]);
      window->hotkey(ids[3]);
      window->btnStart->click();
    });
    sampler.start(1);
    Click(window->btnStart);
    QTRY_VERIFY_WITH_TIMEOUT(window->btnStart->isEnabled() && !window->Stopping(), 20000);
    sampler.stop();
    QVERIFY2(samples > 0, "the Stop was never seen waiting");
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
    QCOMPARE(pauses, 0);
    QCOMPARE(stopClicks, 0);
    QVERIFY(States(*window) == kIdle);
    QVERIFY(!window->FFEncoder.Paused());
    QTRY_COMPARE_WITH_TIMEOUT(world.openedUrls.size(), 1, 10000);
    const QJsonObject probe = Probe(OutputFolder(world) + "/LumoScreenRecorder-640-480_(new).mp4");
    QVERIFY(!StreamOfType(probe, "video").isEmpty());
  }

  // Closing the window while the start delay counts down ends the countdown at once and closes the
  // capture input it had opened; nothing is recorded.
  void closingDuringTheDelayEndsItAtOnce() {
    TTestWorld world;
    StoreRegion(world, 0);
    {
      TIniFile ini = world.Settings();
      ini.WriteBool("settings", "chkDelay", true);
      ini.WriteInteger("settings", "delay", 3);
    }
    auto window = world.ShowWindow();
    QElapsedTimer sinceClose;
    QTimer::singleShot(300, [&] {
      world.boxes.Answer(QMessageBox::Yes);
      sinceClose.start();
      window->close();
    });
    Click(window->btnStart);
    QVERIFY(sinceClose.isValid());
    QVERIFY2(sinceClose.elapsed() < kPromptCloseMs, qPrintable(QString::number(sinceClose.elapsed())));
    QVERIFY(!window->isVisible());
    QCOMPARE(window->FFEncoder.TaskCount(), 0);
    QVERIFY(!window->FFEncoder.Working());
    QCOMPARE(window->btnStart->text(), QString("&Start"));
    // No recording starts later either: nothing marks that, so a wait for time.
    QTest::qWait(300);
    QVERIFY(QDir(OutputFolder(world)).entryList(QDir::Files).isEmpty());
  }

  // Alt+S, then Alt+T five seconds later: the file holds five seconds of picture and of sound,
  // give or take a little, as the keys were pressed.
  void hotkeyRecordingHoldsTheTimeBetweenTheKeys() {
    TTestWorld world;
    StoreRegion(world, 0);
    TTonePlayer tone;
    auto window = world.ShowWindow();
    QSignalSpy received(window.get(), &TfrmMain::hotkeyReceived);
    QElapsedTimer between;
    connect(window.get(), &TfrmMain::hotkeyReceived, [&](uint32_t id) {
      if (id == window->HotkeyIds()[0]) between.start();
      if (id == window->HotkeyIds()[3]) pressedFor = between.elapsed();
    });
    QVERIFY(Key("alt+s"));
    QTRY_VERIFY_WITH_TIMEOUT(States(*window) == kRecording, 10000);
    qInfo("recording %lld ms after Alt+S", between.elapsed());
    // The time between the keys is what the test holds the file to: a wait for time.
    QTest::qWait(kHotkeyRecordingMs - static_cast<int>(between.elapsed()));
    QVERIFY(Key("alt+t"));
    QTRY_VERIFY_WITH_TIMEOUT(States(*window) == kIdle, 10000);
    QCOMPARE(received.size(), 2);
    const double pressed = pressedFor / 1000.0;
    QVERIFY2(pressed >= kHotkeyRecordingMs / 1000.0 && pressed < kHotkeyRecordingMs / 1000.0 + 1,
             qPrintable(QString::number(pressed)));

    const QJsonObject probe = Probe(OutputFolder(world) + "/LumoScreenRecorder-640-480_(new).mp4");
    const double video = StreamOfType(probe, "video")["duration"].toString().toDouble();
    const double audio = StreamOfType(probe, "audio")["duration"].toString().toDouble();
    qInfo("keys %.3f s apart: picture %.3f s, sound %.3f s", pressed, video, audio);
    for (const double held : {video, audio})
      QVERIFY2(held <= pressed + kHotkeyRecordingLonger && held >= pressed - kHotkeyRecordingShorter,
               qPrintable(QString("picture %1 s, sound %2 s").arg(video).arg(audio)));
  }

  // The video hook is installed only when an overlay is to be drawn.
  void videoHookOnlyForAnOverlay() {
    const struct {
      bool text;
      const char *caption;
      bool clock;
      bool hooked;
    } cases[] = {
        {true, "", false, false}, {false, "Caption", false, false}, {true, "Caption", false, true},
        {false, "", true, true},  {true, "", true, true},
    };
    for (const auto &c : cases) {
      TTestWorld world;
      StoreRegion(world, 0);
      {
        TIniFile ini = world.Settings();
        ini.WriteBool("settings", "recordwithaudio", false);
        ini.WriteBool("settings", "chkAddText", c.text);
        ini.WriteString("settings", "edtAddText", c.caption);
        ini.WriteBool("settings", "chkAddTimestamp", c.clock);
      }
      auto window = world.ShowWindow();
      Click(window->btnStart);
      QVERIFY2(States(*window) == kRecording, c.caption);
      // The hook notes the first frame's size; without it that stays 0 while frames are written.
      QTRY_VERIFY_WITH_TIMEOUT(window->lblRecorderStatus->text().contains("Frame number: ") &&
                                   !window->lblRecorderStatus->text().contains("Frame number: 0;") &&
                                   !window->lblRecorderStatus->text().contains("Frame number: -1;"),
                               10000);
      QCOMPARE(window->overlayPlacements.frameWidth, c.hooked ? kRegionWidth : 0);
      Click(window->btnStop);
    }
  }

  // Closing the window while recording: No keeps it recording; Yes stops the encoder before the
  // window goes, no terminate event reaches it, and the file is complete.
  void closingWhileRecordingStopsFirst() {
    TTestWorld world;
    StoreRegion(world, 0);
    auto window = world.ShowWindow();
    Click(window->btnStart);
    // Sound reaches the file some way into a recording.
    QTRY_VERIFY_WITH_TIMEOUT(ShownSeconds(*window->lblRecorderStatus) >= 2, kProgressTimeoutMs);
    world.boxes.Answer(QMessageBox::No);
    window->close();
    QVERIFY(window->isVisible());
    QVERIFY(window->FFEncoder.Working() && !window->FFEncoder.AllDone());
    const int framesAtNo = ShownFrames(*window->lblRecorderStatus);
    QTRY_VERIFY_WITH_TIMEOUT(ShownFrames(*window->lblRecorderStatus) > framesAtNo, kProgressTimeoutMs);
    world.boxes.Answer(QMessageBox::Yes);
    window->close();
    QVERIFY(!window->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(window->FFEncoder.AllDone(), 5000);
    // A terminate event would come through the main thread's queue soon after: a wait for time.
    QTest::qWait(300);
    QCOMPARE(world.openedUrls.size(), 0);
    const QJsonObject probe = Probe(OutputFolder(world) + "/LumoScreenRecorder-640-480_(new).mp4");
    QVERIFY(!StreamOfType(probe, "video").isEmpty());
    QVERIFY(!StreamOfType(probe, "audio").isEmpty());
    QVERIFY(probe["format"].toObject()["duration"].toString().toDouble() > 0.5);
  }

  // The start delay counts down on the Start button and in the status line, then records.
  void delayCountsDownBeforeTheRecording() {
    TTestWorld world;
    StoreRegion(world, 0);
    {
      TIniFile ini = world.Settings();
      ini.WriteBool("settings", "recordwithaudio", false);
      ini.WriteBool("settings", "chkDelay", true);
      ini.WriteInteger("settings", "delay", 1);
    }
    auto window = world.ShowWindow();
    QStringList captions, statuses;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, [&] {
      if (captions.isEmpty() || captions.last() != window->btnStart->text()) captions << window->btnStart->text();
      if (statuses.isEmpty() || statuses.last() != window->lblRecorderStatus->text())
        statuses << window->lblRecorderStatus->text();
    });
    sampler.start(1);
    Click(window->btnStart);
    sampler.stop();
    QVERIFY(States(*window) == kRecording);
    QCOMPARE(window->btnStart->text(), QString("&Start"));
    QVERIFY2(captions.size() > 5, qPrintable(captions.join(" ")));
    int last = 1000;
    for (const QString &caption : captions.mid(1)) {
      QVERIFY2(caption.endsWith("ms"), qPrintable(caption));
      const int ms = caption.chopped(2).toInt();
      QVERIFY2(ms < last && ms >= 20 && ms % 10 == 0, qPrintable(caption));
      last = ms;
    }
    QVERIFY(statuses.contains("Recorder Status: Delay 0 seconds"));
    Click(window->btnStop);
    QTRY_COMPARE_WITH_TIMEOUT(world.openedUrls.size(), 1, 10000);
  }
};

}  // namespace lumo::test

QTEST_MAIN(lumo::test::RecordingTest)
#include "RecordingTest.moc"
