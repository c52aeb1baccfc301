// Pause and Resume from the main window keep picture and sound in step: lumo_flash_beep flashes a
// square and beeps at the same instant once a second while a test tone plays beside it; twenty
// times the recording is paused between two flashes and resumed before the next. In the file every
// beep lies within 20 ms of its flash, every flash lies at its unpaused wall time, both streams end
// at the unpaused wall time of the Stop, and the tone is there right after each Resume.

#include <time.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "MainWindowTestSupport.h"
#include "SyncAnalysis.h"
#include "SyncRun.h"
#include "TonePlayer.h"
#include "recorder/QtMainThreadCaller.h"

namespace lumo::test {

namespace {

constexpr int kCycles = 20;
// The square and the recorded region, away from the main window in the top left corner.
constexpr int kSquareLeft = 1500, kSquareTop = 800;
constexpr int kRegionLeft = 1400, kRegionTop = 700, kRegionW = 320, kRegionH = 240;
// Each cycle: Pause this long after a flash began (the flash and its beep last 100 ms), Resume
// this long later, before the next flash a second after the last.
constexpr double kPauseAfterFlash = 0.4;
constexpr double kPausedSeconds = 0.4;
constexpr double kSyncToleranceMs = 20;
// How far a flash or a stream's end may lie from its unpaused wall time.
constexpr double kWallToleranceSeconds = 0.04;
// The tone's loudness (ffmpeg's sine, an eighth of full scale: RMS 0.088) is at least half this
// in every 10 ms from 10 to 60 ms after a Resume (its place in the file is known to a few ms).
constexpr double kToneRms = 0.125 / M_SQRT2;
constexpr double kAfterResumeFrom = 0.01, kAfterResumeTo = 0.06;

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void WaitUntil(double at) {
  while (Now() < at) {
    const int ms = static_cast<int>((at - Now()) * 1000) - 2;
    if (ms > 0)
      QTest::qWait(ms);
    else
      QCoreApplication::processEvents();
  }
}

// The flash times the client prints, read on a thread of their own.
class TFlashTimes {
 public:
  explicit TFlashTimes(TFlashBeepClient &client)
      : reader_([this, &client] {
          for (double at = client.NextFlash(); !std::isnan(at); at = client.NextFlash()) {
            std::lock_guard guard(timesLock_);
            times_.push_back(at);
          }
          std::lock_guard guard(timesLock_);
          ended_ = true;
        }) {}
  // Returns once the client ended.
  ~TFlashTimes() { reader_.join(); }
  TFlashTimes(const TFlashTimes &) = delete;
  TFlashTimes &operator=(const TFlashTimes &) = delete;

  // The first flash at or after from, waiting with the event loop running; NAN when the client
  // ended or none came within 5 s.
  double After(double from) {
    const double until = Now() + 5;
    while (Now() < until) {
      {
        std::lock_guard guard(timesLock_);
        for (double at : times_)
          if (at >= from) return at;
        if (ended_) return NAN;
      }
      QTest::qWait(5);
    }
    return NAN;
  }

 private:
  std::mutex timesLock_;
  std::vector<double> times_;  // guarded by timesLock_
  bool ended_ = false;         // guarded by timesLock_
  std::thread reader_;
};

void Click(QPushButton *button) {
  QVERIFY(button->isEnabled());
  QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace

class PauseSyncTest : public QObject {
  Q_OBJECT
  // The worker's calls reach the window as in the application.
  TQtMainThreadCallerScope mainThreadCaller_;

 private slots:
  void twentyPausesKeepPictureAndSoundAtTheirWallTimes() {
    QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"), "this test needs the test sound server (scripts/test-env)");
    TTestWorld world;
    {
      TIniFile ini = world.Settings();
      ini.WriteString("settings", "left", std::to_string(kRegionLeft));
      ini.WriteString("settings", "top", std::to_string(kRegionTop));
      ini.WriteString("settings", "width", std::to_string(kRegionW));
      ini.WriteString("settings", "height", std::to_string(kRegionH));
      ini.WriteInteger("settings", "format", 0);  // mp4: the muxer needs constant rate
      ini.WriteString("settings", "framerate", "25");
      ini.WriteBool("settings", "recordwithaudio", true);
    }
    // The client plays a little longer than the recording and then ends.
    const double seconds = 6 + kCycles;
    TTonePlayer tone(static_cast<int>(seconds) + 10, 440);
    TFlashBeepClient client(LUMO_FLASH_BEEP, seconds, kSquareLeft, kSquareTop);
    QVERIFY2(client.Ready(), "lumo_flash_beep did not start");
    auto window = world.ShowWindow();

    // The client's flashes as they come, read beside the main thread, which must go on serving
    // the recording's calls.
    TFlashTimes flashes(client);
    const double startClick = Now();
    Click(window->btnStart);
    // The first flash well after the recording began gives the file's zero on the wall clock.
    double flash = flashes.After(startClick + 1);
    QVERIFY(!std::isnan(flash));
    std::vector<double> flashWall{flash}, pauses, resumes;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      WaitUntil(flash + kPauseAfterFlash);
      pauses.push_back(Now());
      Click(window->btnPause);
      WaitUntil(flash + kPauseAfterFlash + kPausedSeconds);
      resumes.push_back(Now());
      Click(window->btnResume);
      flash = flashes.After(flash + 0.5);
      QVERIFY(!std::isnan(flash));
      flashWall.push_back(flash);
    }
    WaitUntil(flash + kPauseAfterFlash);
    const double stopClick = Now();
    Click(window->btnStop);
    QTRY_VERIFY_WITH_TIMEOUT(window->btnStart->isEnabled() && window->FFEncoder.AllDone(), 20000);

    const QDir folder(world.VideosFolder() + "/screenrecorder");
    const QStringList files = folder.entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    TSyncAnalysis sync;
    std::string error;
    QVERIFY2(AnalyseSync(folder.filePath(files[0]).toStdString(), kSquareLeft - kRegionLeft + kSquareSize / 2,
                         kSquareTop - kRegionTop + kSquareSize / 2, &sync, &error),
             error.c_str());
    QVERIFY2(sync.flashes.size() >= flashWall.size(), qPrintable(QString::number(sync.flashes.size())));
    QCOMPARE(sync.offsets.size(), sync.flashes.size());

    // The flashes in the file are those the test saw, and the paused time is left out of each.
    const size_t firstSeen = sync.flashes.size() - flashWall.size();
    const double zero = flashWall[0] - sync.flashes[firstSeen];
    double paused = 0;
    QString listed;
    int outOfSync = 0, misplaced = 0;
    for (size_t k = 0; k < flashWall.size(); ++k) {
      if (k > 0) paused += resumes[k - 1] - pauses[k - 1];
      const double offset = sync.offsets[firstSeen + k];
      const double placeMs = (sync.flashes[firstSeen + k] - (flashWall[k] - zero - paused)) * 1000;
      if (std::fabs(offset) > kSyncToleranceMs) ++outOfSync;
      if (std::fabs(placeMs) > kWallToleranceSeconds * 1000) ++misplaced;
      listed += QString(" %1/%2").arg(offset, 0, 'f', 1).arg(placeMs, 0, 'f', 1);
    }
    qInfo("beep minus flash / flash minus its unpaused wall time, ms:%s", qPrintable(listed));
    QVERIFY2(outOfSync == 0, qPrintable("beep minus flash / place, ms:" + listed));
    QVERIFY2(misplaced == 0, qPrintable("beep minus flash / place, ms:" + listed));

    const double end = stopClick - zero - paused;
    qInfo("unpaused wall time %.3f s; picture ends %.3f s, sound ends %.3f s", end, sync.videoEnd, sync.audioEnd);
    QVERIFY2(std::fabs(sync.videoEnd - end) <= kWallToleranceSeconds, qPrintable(QString::number(sync.videoEnd)));
    QVERIFY2(std::fabs(sync.audioEnd - end) <= kWallToleranceSeconds, qPrintable(QString::number(sync.audioEnd)));

    // The tone right after each Resume: the sound of the resumed recording starts at once.
    QString quiet;
    double pausedBefore = 0;
    for (size_t k = 0; k < resumes.size(); ++k) {
      pausedBefore += resumes[k] - pauses[k];
      const double at = resumes[k] - zero - pausedBefore;
      for (double t = at + kAfterResumeFrom; t < at + kAfterResumeTo; t += 0.01) {
        const auto window10 = static_cast<size_t>(t / 0.01);
        const double rms = window10 < sync.loudness.size() ? sync.loudness[window10] : 0;
        if (rms < kToneRms / 2) quiet += QString(" %1 s: %2").arg(t, 0, 'f', 2).arg(rms, 0, 'f', 3);
      }
    }
    QVERIFY2(quiet.isEmpty(), qPrintable("no tone after a Resume at" + quiet));
  }
};

}  // namespace lumo::test

QTEST_MAIN(lumo::test::PauseSyncTest)
#include "PauseSyncTest.moc"
