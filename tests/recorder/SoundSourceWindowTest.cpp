// The Audio Option group's sound source choice on the test display and the test sound server, with
// a microphone of the test's own beside the default sink: its entries, what it stores, and that a
// recording takes the chosen source.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <vector>

#include "MainWindowTestSupport.h"
#include "TestMicrophone.h"
#include "ToneAmplitude.h"
#include "TonePlayer.h"
#include "platform/pulse/SoundSources.h"
#include "recorder/QtMainThreadCaller.h"
#include "recorder/QtText.h"
#include "recorder/SoundSourceChoice.h"

namespace lumo::test {

namespace {

constexpr int kSystemHz = 440;      // played into the default sink
constexpr int kMicrophoneHz = 660;  // played into the microphone's sink
constexpr int kDecodeRate = 44100;
// ffmpeg's sine source plays at 1/8; the recording goes through AAC, so 1 dB is the margin.
constexpr double kPlayedAmplitude = 0.125;
// The other source, were it recorded, would be at the played level; a dropout's clicks spread a
// little over every frequency, well below this.
constexpr double kOtherSourceRatio = 0.05;
constexpr int kRecordingMs = 3500;
// What is measured starts this long after the start of the file.
constexpr double kStartSkipSeconds = 0.2;
// A tenth of a second this far below the played level has lost sound.
constexpr double kDropoutDb = 3.0;

void Choose(QComboBox *combo, int index) {
  combo->setCurrentIndex(index);
  emit combo->activated(index);
}

QStringList Entries(const QComboBox *combo) {
  QStringList entries;
  for (int i = 0; i < combo->count(); ++i) entries << combo->itemText(i);
  return entries;
}

std::string Stored(const TTestWorld &world) {
  return world.Settings().ReadString(kSoundSourceSection, kSoundSourceKey, "(none)");
}

// The file's sound from kStartSkipSeconds on to its last tenth of a second, mono, as values in -1..1.
std::vector<double> SoundAfterTheStart(const QString &file) {
  QProcess decode;
  decode.start("ffmpeg",
               {"-v", "error", "-i", file, "-vn", "-ac", "1", "-ar", QString::number(kDecodeRate), "-f", "s16le", "-"});
  if (!decode.waitForFinished(30000) || decode.exitCode() != 0) return {};
  const QByteArray bytes = decode.readAllStandardOutput();
  std::vector<double> samples;
  for (qsizetype at = 0; at + 1 < bytes.size(); at += 2)
    samples.push_back(
        static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8)) / 32768.0);
  // The encoder's first and last frames fade in and out.
  const auto head = static_cast<size_t>(kStartSkipSeconds * kDecodeRate);
  const size_t tail = kDecodeRate / 10;
  if (samples.size() < head + tail) return {};
  return {samples.begin() + static_cast<std::ptrdiff_t>(head), samples.end() - static_cast<std::ptrdiff_t>(tail)};
}

}  // namespace

class SoundSourceWindowTest : public QObject {
  Q_OBJECT

  // Worker events reach the window through the event loop, as in the application.
  TQtMainThreadCallerScope mainThreadCaller_;

 private slots:
  void initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"), "these tests need the test sound server (scripts/test-env)");
  }

  void entriesStoreTheSourceByName() {
    TTestMicrophone microphone;
    QVERIFY(microphone.Ok());
    std::vector<platform::pulse::TSoundSource> sources;
    int errorCode = 0;
    QVERIFY(platform::pulse::ListSoundSources(&sources, &errorCode));
    QStringList expected{"Default input", "System sound", "Microphone and system sound"};
    for (const platform::pulse::TSoundSource &source : sources) expected << ToQt(source.description);
    QVERIFY(expected.contains(TTestMicrophone::kDescription));

    TTestWorld world;
    auto window = world.ShowWindow();
    QComboBox *box = window->cmbSoundSource;
    QCOMPARE(Entries(box), expected);
    // Left alone, the choice is the default input and nothing is stored.
    QCOMPARE(box->currentIndex(), 0);
    QCOMPARE(Stored(world), std::string("(none)"));
    QCOMPARE(StoredAudioDevice(world.Settings()), std::string("-1"));

    Choose(box, 1);
    QCOMPARE(Stored(world), std::string("monitor"));
    QCOMPARE(StoredAudioDevice(world.Settings()), std::string("monitor"));
    const int mic = static_cast<int>(expected.indexOf(TTestMicrophone::kDescription));
    Choose(box, mic);
    QCOMPARE(Stored(world), std::string(TTestMicrophone::kSource));
    QCOMPARE(StoredAudioDevice(world.Settings()), std::to_string(mic - 3));
    Choose(box, 2);
    QCOMPARE(Stored(world), std::string("-1+monitor"));
    QCOMPARE(StoredAudioDevice(world.Settings()), std::string("-1+monitor"));
    Choose(box, 0);
    QCOMPARE(Stored(world), std::string(""));
    QCOMPARE(StoredAudioDevice(world.Settings()), std::string("-1"));

    // Restored at the next start; the box follows "Record with audio".
    Choose(box, mic);
    window.reset();
    window = world.ShowWindow();
    QCOMPARE(window->cmbSoundSource->currentText(), QString(TTestMicrophone::kDescription));
    window->chk_audio->setChecked(false);
    QVERIFY(!window->cmbSoundSource->isEnabled());
    window->chk_audio->setChecked(true);
    QVERIFY(window->cmbSoundSource->isEnabled());

    // A source that has gone shows and records as the default input, and its name stays stored.
    window.reset();
    world.Settings().WriteString(kSoundSourceSection, kSoundSourceKey, "lumo_gone");
    window = world.ShowWindow();
    QCOMPARE(window->cmbSoundSource->currentIndex(), 0);
    QCOMPARE(Stored(world), std::string("lumo_gone"));
    QCOMPARE(StoredAudioDevice(world.Settings()), std::string("-1"));
  }

  void recordingTakesTheChosenSource_data() {
    QTest::addColumn<int>("choice");
    QTest::addColumn<QList<int>>("heardHz");
    QTest::addColumn<QList<int>>("silentHz");
    // Tones checked in every tenth of a second. In the sum the system sink is woken a second time at
    // the start, which shortens the queue of its tone player (a real-time writer): that player may
    // run short for some milliseconds about 2 s in, so there the system tone is checked over the
    // whole recording only.
    QTest::addColumn<QList<int>>("steadyHz");
    QTest::newRow("System sound") << 1 << QList<int>{kSystemHz} << QList<int>{kMicrophoneHz} << QList<int>{kSystemHz};
    QTest::newRow("Default input (the microphone)")
        << 0 << QList<int>{kMicrophoneHz} << QList<int>{kSystemHz} << QList<int>{kMicrophoneHz};
    QTest::newRow("Microphone and system sound")
        << 2 << QList<int>{kMicrophoneHz, kSystemHz} << QList<int>{} << QList<int>{kMicrophoneHz};
  }
  void recordingTakesTheChosenSource() {
    QFETCH(int, choice);
    QFETCH(QList<int>, heardHz);
    QFETCH(QList<int>, silentHz);
    QFETCH(QList<int>, steadyHz);
    TTestMicrophone microphone;
    QVERIFY(microphone.Ok());
    TTonePlayer system(60, kSystemHz);
    TTonePlayer mic(60, kMicrophoneHz, TTestMicrophone::kSink);
    TTestWorld world;
    {
      TIniFile ini = world.Settings();
      ini.WriteString("settings", "width", "320");
      ini.WriteString("settings", "height", "240");
      ini.WriteBool("settings", "recordwithaudio", true);
    }
    auto window = world.ShowWindow();
    Choose(window->cmbSoundSource, choice);
    QTest::mouseClick(window->btnStart, Qt::LeftButton);
    QVERIFY(window->btnStop->isEnabled());
    // Recording from the first progress on, for the length the sound is read from: the length is
    // a wait for time.
    QTRY_VERIFY_WITH_TIMEOUT(ShownFrames(*window->lblRecorderStatus) > 0, kProgressTimeoutMs);
    QTest::qWait(kRecordingMs);
    QTest::mouseClick(window->btnStop, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(window->btnStart->isEnabled(), 10000);

    const QString folder = world.VideosFolder() + "/screenrecorder";
    const QStringList files = QDir(folder).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    const std::vector<double> samples = SoundAfterTheStart(folder + "/" + files[0]);
    QVERIFY(samples.size() >= static_cast<size_t>(kDecodeRate));
    // Each chosen source's tone is there at its level in every tenth of a second from the start on
    // (a source starting late or losing sound shows), the other's nowhere.
    for (int hz : heardHz) {
      const std::vector<double> levels = ToneLevels(samples, hz, kDecodeRate);
      const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
      qInfo("%d Hz from %.4f (tenth %d) to %.4f (median %.4f)", hz, *low, static_cast<int>(low - levels.begin()), *high,
            ToneLevel(samples, hz, kDecodeRate));
      QVERIFY2(std::abs(20 * std::log10(*high / kPlayedAmplitude)) < 1.0, qPrintable(QString::number(*high)));
      QVERIFY2(std::abs(20 * std::log10(ToneLevel(samples, hz, kDecodeRate) / kPlayedAmplitude)) < 1.0,
               qPrintable(QString::number(ToneLevel(samples, hz, kDecodeRate))));
      if (steadyHz.contains(hz))
        QVERIFY2(20 * std::log10(*low / kPlayedAmplitude) > -kDropoutDb, qPrintable(QString::number(*low)));
    }
    for (int hz : silentHz) {
      const std::vector<double> levels = ToneLevels(samples, hz, kDecodeRate);
      const double silent = *std::max_element(levels.begin(), levels.end());
      qInfo("%d Hz at most %.6f", hz, silent);
      QVERIFY2(silent < kPlayedAmplitude * kOtherSourceRatio, qPrintable(QString::number(silent)));
    }
  }
};

}  // namespace lumo::test

QTEST_MAIN(lumo::test::SoundSourceWindowTest)
#include "SoundSourceWindowTest.moc"
