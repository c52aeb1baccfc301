/*
 * Polls with timers for modal windows, so a test can answer a dialog whose nested event loop is
 * blocking the test's own code. TBoxWatcher takes message boxes and OnNextModalDialog takes the
 * other dialogs, so both can run at once. TTestWorld sets the environment variables before
 * ShowWindow builds a window, and must outlive that window, whose URL opener writes into
 * openedUrls.
 */
#include "MainWindowTestSupport.h"

#include <QAbstractButton>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace lumo::test {

namespace {

constexpr int kBoxPollMs = 20;

int ShownNumber(const QLabel &status, const QString &pattern) {
  const QRegularExpressionMatch match = QRegularExpression(pattern).match(status.text());
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

}  // namespace

TBoxWatcher::TBoxWatcher() {
  timer_.setInterval(kBoxPollMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    // Recorded before the click, which closes the box and may end its life.
    shown_.append({box->windowTitle(), box->text(), box->icon()});
    QAbstractButton *button = nullptr;
    // A queued answer is used up even if the box lacks that button: with No queued, a box having
    // only Ok consumes No and gets Ok clicked.
    if (!answers_.isEmpty()) button = box->button(answers_.takeFirst());
    if (!button) button = box->button(QMessageBox::Ok);
    if (!button) button = box->escapeButton();
    if (button)
      button->click();
    else
      box->reject();
  });
  timer_.start();
}

int ShownFrames(const QLabel &status) {
  return ShownNumber(status, "^Recorder Status: Frame number: (\\d+);");
}

int ShownSeconds(const QLabel &status) {
  return ShownNumber(status, "^Recorder Status: Frame number: .*; Time: (\\d+) Seconds$");
}

void OnNextModalDialog(std::function<void(QDialog *)> action) {
  auto *timer = new QTimer;
  timer->setInterval(kBoxPollMs);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    if (!dialog || qobject_cast<QMessageBox *>(dialog) || !dialog->isVisible()) return;
    // Stopped before action runs, since an event loop inside action would let the timer fire again
    // on the same dialog. Deletion is deferred because this code runs inside the timer's own
    // signal.
    timer->stop();
    timer->deleteLater();
    action(dialog);
  });
  timer->start();
}

TTestWorld::TTestWorld() {
  const QString home = dir_.path() + "/home";
  QDir().mkpath(home);
  QDir().mkpath(dir_.path() + "/program");
  qputenv("HOME", home.toUtf8());
  qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
  SetVideosFolder(home + "/Videos");
  SetSettingsPath(dir_.path() + "/program/lumoscreenrecorder.ini");
}

TTestWorld::~TTestWorld() {
  qunsetenv("LUMO_SETTINGS_FILE");
  qunsetenv("XDG_VIDEOS_DIR");
}

void TTestWorld::SetSettingsPath(const QString &path) {
  settingsPath_ = path;
  qputenv("LUMO_SETTINGS_FILE", path.toUtf8());
}

void TTestWorld::SetVideosFolder(const QString &path) {
  qputenv("XDG_VIDEOS_DIR", path.toUtf8());
}

QString TTestWorld::SettingsText() const {
  QFile file(settingsPath_);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

std::unique_ptr<TfrmMain> TTestWorld::ShowWindow() {
  auto window = std::make_unique<TfrmMain>();
  window->SetUrlOpener([this](const QUrl &url) { openedUrls.append(url); });
  window->show();
  if (!QTest::qWaitForWindowExposed(window.get())) qWarning("the main window was not exposed");
  return window;
}

}  // namespace lumo::test
