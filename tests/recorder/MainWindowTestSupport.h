#pragma once
// Fixtures of the main window tests: a private program folder, home and videos folder for each
// test, and a watcher that answers modal message boxes and records what they said.

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "recorder/MainWindow.h"

namespace lumo::test {

struct TShownBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers every modal message box that appears with the next queued button (Ok, or the box's
// escape button, when nothing is queued) and records its caption and text.
class TBoxWatcher {
 public:
  TBoxWatcher();
  void Answer(QMessageBox::StandardButton button) { answers_.append(button); }
  const QList<TShownBox> &Shown() const { return shown_; }

 private:
  QTimer timer_;
  QList<QMessageBox::StandardButton> answers_;
  QList<TShownBox> shown_;
};

// What the status line of a running recording shows ("Frame number: N", "Time: N Seconds"), or -1
// while it shows no progress. The waits of the recording tests stand on these: the encoder's
// progress, not the clock, says how far a recording has come.
int ShownFrames(const QLabel &status);
int ShownSeconds(const QLabel &status);

// How long a recording may take on a loaded machine to show its first progress.
constexpr int kProgressTimeoutMs = 20000;

// Runs action once on the next modal dialog other than a message box (the action must close it).
void OnNextModalDialog(std::function<void(QDialog *)> action);

// One test's world: HOME, XDG_CONFIG_HOME and XDG_VIDEOS_DIR in a temporary folder, and the
// settings file in its own program folder (LUMO_SETTINGS_FILE).
class TTestWorld {
 public:
  TTestWorld();
  ~TTestWorld();

  QString Root() const { return dir_.path(); }
  QString VideosFolder() const { return dir_.path() + "/home/Videos"; }
  QString SettingsPath() const { return settingsPath_; }
  void SetSettingsPath(const QString &path);
  void SetVideosFolder(const QString &path);
  QString SettingsText() const;
  TIniFile Settings() const { return TIniFile(settingsPath_.toStdString()); }

  // A shown main window whose start-up has run; its URL opener records instead of opening.
  std::unique_ptr<TfrmMain> ShowWindow();

  TBoxWatcher boxes;
  QList<QUrl> openedUrls;

 private:
  QTemporaryDir dir_;
  QString settingsPath_;
};

}  // namespace lumo::test
