// Select Window on the test display: xdotool clicks a plain window as a user would, the region
// boxes take its place and size, and the recording follows it while xdotool moves it, with the
// capture border around it; a window that closes ends the recording with its file finished.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include "MainWindowTestSupport.h"
#include "PlainXWindow.h"
#include "recorder/QtMainThreadCaller.h"

namespace lumo::test {

namespace {

constexpr int kWindowWidth = 320;
constexpr int kWindowHeight = 240;
constexpr uint32_t kWindowColour = 0x2080c0;
// The window's places: right of the main window, which stands at the top left.
constexpr int kFirstX = 1100, kFirstY = 300;
const QList<QPoint> kMoves = {{1300, 250}, {1450, 600}, {1150, 700}, {1500, 400}, {1250, 500},
                              {1400, 300}, {1120, 620}, {1550, 720}, {1300, 350}, {1200, 450}};
// The format list's avi entry: raw video, so every pixel comes back as recorded.
constexpr int kAviFormat = 5;

bool Xdotool(const QStringList &args) {
  QProcess tool;
  tool.start("xdotool", args);
  return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// Every frame of the file as RGB, or nothing when it cannot be decoded.
QList<QByteArray> DecodedFrames(const QString &file) {
  QProcess decode;
  decode.start("ffmpeg", {"-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  if (!decode.waitForFinished(60000) || decode.exitCode() != 0) return {};
  const QByteArray bytes = decode.readAllStandardOutput();
  const int frameBytes = kWindowWidth * kWindowHeight * 3;
  QList<QByteArray> frames;
  for (qsizetype at = 0; at + frameBytes <= bytes.size(); at += frameBytes) frames << bytes.mid(at, frameBytes);
  return frames;
}

// The pixels of frame that are not the window's colour.
int OtherPixels(const QByteArray &frame) {
  int other = 0;
  for (qsizetype at = 0; at + 2 < frame.size(); at += 3) {
    const uint32_t rgb = (static_cast<uint8_t>(frame[at]) << 16) | (static_cast<uint8_t>(frame[at + 1]) << 8) |
                         static_cast<uint8_t>(frame[at + 2]);
    if (rgb != kWindowColour) ++other;
  }
  return other;
}

// What the wrong pixels of frame are: how many, the box they lie in and the first one's colour.
QString OtherPixelsText(const QByteArray &frame) {
  int other = 0, left = kWindowWidth, top = kWindowHeight, right = -1, bottom = -1;
  uint32_t first = 0;
  for (qsizetype at = 0; at + 2 < frame.size(); at += 3) {
    const uint32_t rgb = (static_cast<uint8_t>(frame[at]) << 16) | (static_cast<uint8_t>(frame[at + 1]) << 8) |
                         static_cast<uint8_t>(frame[at + 2]);
    if (rgb == kWindowColour) continue;
    const int x = static_cast<int>(at / 3 % kWindowWidth), y = static_cast<int>(at / 3 / kWindowWidth);
    if (other++ == 0) first = rgb;
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x);
    bottom = std::max(bottom, y);
  }
  return QString("%1 pixels not the window's, within (%2,%3)-(%4,%5), the first %6")
      .arg(other)
      .arg(left)
      .arg(top)
      .arg(right)
      .arg(bottom)
      .arg(first, 6, 16, QChar('0'));
}

}  // namespace

class WindowFollowTest : public QObject {
  Q_OBJECT

  TQtMainThreadCallerScope mainThreadCaller_;

  static void StoreSettings(TTestWorld &world) {
    TIniFile ini = world.Settings();
    ini.WriteInteger("settings", "format", kAviFormat);
    ini.WriteBool("settings", "recordwithaudio", false);
    // The pointer would be drawn into the picture.
    ini.WriteBool("settings", "chkMouse", true);
  }

  // The main window at the top left, away from the picked window's places.
  static std::unique_ptr<TfrmMain> ShowMainWindow(TTestWorld &world) {
    auto window = world.ShowWindow();
    window->move(0, 0);
    // The callers check that it stands clear of the picked window's places.
    if (!QTest::qWaitFor([&] { return window->frameGeometry().topLeft() == QPoint(0, 0); }, 5000))
      qWarning("the main window did not reach the top left");
    return window;
  }

  // Select Window, then a click at (x, y) with the given button.
  static void PickAt(TfrmMain &window, int x, int y, const char *button = "1") {
    QTest::mouseClick(window.btnSelectWindow, Qt::LeftButton);
    QVERIFY(window.PickingWindow());
    QVERIFY(Xdotool({"mousemove", QString::number(x), QString::number(y), "click", button}));
    QTRY_VERIFY_WITH_TIMEOUT(!window.PickingWindow(), 10000);
    // Out of the way of the recorded window.
    QVERIFY(Xdotool({"mousemove", "1910", "1070"}));
  }

 private slots:
  void initTestCase() {
    for (const char *tool : {"ffmpeg", "ffprobe", "xdotool"})
      QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
  }

  // A right click ends the pick with the region as it was; a left click on the window puts its
  // place and size into the boxes (and the settings file) and the recording on the window.
  void clickPicksTheWindowAndShowsItsSize() {
    TTestWorld world;
    StoreSettings(world);
    TPlainXWindow target(kFirstX, kFirstY, kWindowWidth, kWindowHeight, kWindowColour);
    auto window = ShowMainWindow(world);
    QVERIFY(window->frameGeometry().right() < kFirstX - 20);
    const QString widthBefore = window->edtW->text();
    PickAt(*window, kFirstX + 50, kFirstY + 50, "3");
    QCOMPARE(window->FollowedWindow(), uint64_t{0});
    QCOMPARE(window->edtW->text(), widthBefore);

    PickAt(*window, kFirstX + 50, kFirstY + 50);
    QCOMPARE(window->FollowedWindow(), target.id());
    QCOMPARE(window->edtLeft->text(), QString::number(kFirstX));
    QCOMPARE(window->edtTop->text(), QString::number(kFirstY));
    QCOMPARE(window->edtW->text(), QString::number(kWindowWidth));
    QCOMPARE(window->edtH->text(), QString::number(kWindowHeight));
    QCOMPARE(window->cmbPreset->currentIndex(), 0);
    QCOMPARE(world.Settings().ReadString("settings", "width", ""), std::to_string(kWindowWidth));

    // Typing into a box goes back to the region.
    QTest::keyClick(window->edtW, Qt::Key_0);
    QCOMPARE(window->FollowedWindow(), uint64_t{0});
  }

  // While xdotool moves the window about, every recorded frame is the window's colour through
  // and through, and the capture border stands around the window's last place.
  void recordingFollowsAMovedWindow() {
    TTestWorld world;
    StoreSettings(world);
    TPlainXWindow target(kFirstX, kFirstY, kWindowWidth, kWindowHeight, kWindowColour);
    auto window = ShowMainWindow(world);
    QVERIFY(window->frameGeometry().right() < kFirstX - 20);
    PickAt(*window, kFirstX + 10, kFirstY + 10);
    QCOMPARE(window->FollowedWindow(), target.id());

    QTest::mouseClick(window->btnStart, Qt::LeftButton);
    QVERIFY(window->btnStop->isEnabled());
    QVERIFY(!window->btnSelectWindow->isEnabled());
    QTest::qWait(300);
    const QString id = QString::number(target.id());
    for (const QPoint &place : kMoves) {
      QVERIFY(Xdotool({"windowmove", id, QString::number(place.x()), QString::number(place.y())}));
      QTest::qWait(150);
    }
    const QPoint last = kMoves.last();
    QTRY_VERIFY_WITH_TIMEOUT(target.SomeWindowStandsAt(last.x() - 2, last.y() - 2, kWindowWidth + 4, kWindowHeight + 4),
                             5000);
    QTest::mouseClick(window->btnStop, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window->btnStart->isEnabled(), 20000);
    QVERIFY(window->btnSelectWindow->isEnabled());

    const QString file = world.VideosFolder() + "/screenrecorder/VexaScreenRecorder-320-240_(new).avi";
    const QList<QByteArray> frames = DecodedFrames(file);
    // About two seconds at 15 frames a second; a loaded machine may drop some.
    QVERIFY2(frames.size() >= 15, qPrintable(QString::number(frames.size())));
    for (qsizetype i = 0; i < frames.size(); ++i)
      QVERIFY2(OtherPixels(frames[i]) == 0,
               qPrintable(QString("frame %1 of %2: %3").arg(i).arg(frames.size()).arg(OtherPixelsText(frames[i]))));
  }

  // A window closed before Start: Start says so, records nothing and goes back to the region.
  void windowClosedBeforeStartIsReported() {
    TTestWorld world;
    StoreSettings(world);
    TPlainXWindow target(kFirstX, kFirstY, kWindowWidth, kWindowHeight, kWindowColour);
    auto window = ShowMainWindow(world);
    PickAt(*window, kFirstX + 10, kFirstY + 10);
    QCOMPARE(window->FollowedWindow(), target.id());
    target.Destroy();
    QTest::mouseClick(window->btnStart, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(world.boxes.Shown().size(), 1, 5000);
    QCOMPARE(world.boxes.Shown().first().text,
             QString("The selected window is closed. Select Window again, or Start records the region."));
    QVERIFY(window->btnStart->isEnabled() && !window->btnStop->isEnabled());
    QCOMPARE(window->FollowedWindow(), uint64_t{0});
  }

  // The followed window closes: the recording ends by itself, says why, and its file plays.
  void windowThatClosesEndsTheRecording() {
    TTestWorld world;
    StoreSettings(world);
    TPlainXWindow target(kFirstX, kFirstY, kWindowWidth, kWindowHeight, kWindowColour);
    auto window = ShowMainWindow(world);
    PickAt(*window, kFirstX + 10, kFirstY + 10);
    QCOMPARE(window->FollowedWindow(), target.id());
    QTest::mouseClick(window->btnStart, Qt::LeftButton);
    QVERIFY(window->btnStop->isEnabled());
    QTest::qWait(1000);
    target.Destroy();
    QTRY_VERIFY_WITH_TIMEOUT(window->btnStart->isEnabled(), 20000);
    const QString status = window->lblRecorderStatus->text();
    QVERIFY2(status.startsWith("Recorder Status: ") && status.contains("I/O error"), qPrintable(status));
    const QList<QByteArray> frames =
        DecodedFrames(world.VideosFolder() + "/screenrecorder/VexaScreenRecorder-320-240_(new).avi");
    QVERIFY2(frames.size() >= 5, qPrintable(QString::number(frames.size())));
    QCOMPARE(OtherPixels(frames.first()), 0);
  }
};

}  // namespace lumo::test

QTEST_MAIN(lumo::test::WindowFollowTest)
#include "WindowFollowTest.moc"
