// The main window against the test display: start-up, composition, the stored choices of the
// Settings and Watermark tabs, the Default button, a failing settings file, the exit question and
// the system-wide hotkeys.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>
#include <cstdlib>

#include "MainWindowTestSupport.h"
#include "SplitMonitors.h"
#include "recorder/FormatTables.h"

namespace lumo::test {

namespace {

// A selection as the user makes it, which runs the combo's handlers.
void Choose(QComboBox *combo, int index) {
  // setCurrentIndex alone does not emit activated, which Qt keeps for a choice made by the user,
  // so the signal is emitted by hand. It is emitted even when the index was already selected.
  combo->setCurrentIndex(index);
  emit combo->activated(index);
}

// The entries come in list order, so a comparison with the result checks order and number as well
// as texts.
QStringList Entries(const QComboBox *combo) {
  QStringList entries;
  for (int i = 0; i < combo->count(); ++i) entries << combo->itemText(i);
  return entries;
}

// A click on a box's indicator (its middle may lie beyond its caption, where a click does nothing).
void Click(QAbstractButton *box) {
  // The point is in the box's own coordinates: 6 pixels in from the left edge, at half the height.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// The marker tells a key that was never written from one stored with an empty value. Values come
// back as their stored text, so a boolean is compared with "0" or "1".
std::string Read(const TIniFile &ini, const char *section, const char *key) {
  return ini.ReadString(section, key, "<missing>");
}

}  // namespace

// QTest runs each private slot as a test of its own, and a slot ending in _data supplies the rows
// for the slot it is named after. Each test builds its own TTestWorld before its window, so the
// window is destroyed first, while the world it runs in still exists. Tests drive the controls,
// then compare both the controls and the settings file.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // With nothing stored, start-up must pick the folder below the videos folder, create it, show it
  // and store it, all without a message box.
  void firstRunShowsVideosFolderAndStoresIt() {
    TTestWorld world;
    auto window = world.ShowWindow();
    QCOMPARE(window->windowTitle(), QString("Lumo Screen Recorder free version 3.6017 "));
    const QString folder = world.VideosFolder() + "/screenrecorder";
    QCOMPARE(window->edtDir->text(), folder);
    QVERIFY(!window->edtDir->isEnabled());
    QVERIFY(QDir(folder).exists());
    const TIniFile ini = world.Settings();
    QCOMPARE(Read(ini, "settings", "OutPutDir"), folder.toStdString());
    // The raw text is searched here, so the line's exact form in the file is checked and not only
    // the value a reader would make of it.
    QVERIFY(world.SettingsText().contains("firstrun=0\n"));
    QVERIFY(world.boxes.Shown().isEmpty());
    // Idle buttons.
    QVERIFY(window->btnStart->isEnabled() && window->btnDefault->isEnabled() && window->btnExit->isEnabled());
    QVERIFY(!window->btnPause->isEnabled() && !window->btnResume->isEnabled() && !window->btnStop->isEnabled());
    QCOMPARE(window->PageControl1->currentWidget(), window->TabSheet1);
    // Before any choice is stored the frame-rate box shows the rate Start records at.
    QCOMPARE(window->cmbFrameRate->currentText(), QString("15"));
  }

  // The stored frame-rate choice wins over the default text once there is one.
  void storedFrameRateChoiceIsShown() {
    TTestWorld world;
    {
      // Index and text agree here: "8" is the first entry of the frame-rate list, index 0.
      TIniFile ini = world.Settings();
      ini.WriteInteger("settings", "framerateindex", 0);
      ini.WriteString("settings", "framerate", "8");
    }
    // The window is a temporary that is gone at the end of this statement, so the next ShowWindow
    // is a fresh start that reads the file again.
    QCOMPARE(world.ShowWindow()->cmbFrameRate->currentText(), QString("8"));
    // With the index emptied, only the text names the choice. 29.97 is entry 9 of the list, so
    // neither the earlier index 0 nor the default 15 can give the expected result.
    world.Settings().WriteString("settings", "framerateindex", "");
    world.Settings().WriteString("settings", "framerate", "29.97");
    QCOMPARE(world.ShowWindow()->cmbFrameRate->currentText(), QString("29.97"));
  }

  // The program's own window on the X display bears the caption alone, with nothing appended.
  void programCaptionOnTheDisplayIsTheCaptionAlone() {
    TTestWorld world;
    QProcess program;
    program.setProgram(LUMO_PROGRAM);
    // The environment is taken after the world was built, so the child process runs with the
    // variables as they stand at this point of the test.
    program.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    program.start();
    QVERIFY(program.waitForStarted(10000));
    QProcess search;
    // With --sync xdotool itself waits for a matching window, so no polling is needed here; the 20
    // second limit below ends the wait if none appears.
    search.start("xdotool", {"search", "--sync", "--onlyvisible", "--pid", QString::number(program.processId()),
                             "--name", "^Lumo Screen Recorder"});
    const bool found = search.waitForFinished(20000) && search.exitCode() == 0;
    // xdotool prints one window id per line; the first is used.
    const QString id = QString::fromLatin1(search.readAllStandardOutput()).split('\n').first();
    QString caption;
    if (found) {
      QProcess name;
      name.start("xdotool", {"getwindowname", id});
      // Only the line end that xdotool adds is cut off. Trimming the text would also remove the
      // blank that ends the caption, and the comparison below expects that blank.
      if (name.waitForFinished(10000)) caption = QString::fromUtf8(name.readAllStandardOutput()).chopped(1);
    }
    // QVERIFY2 and QCOMPARE leave the function when they fail, so the results are gathered first
    // and the program is ended before either is checked.
    program.kill();
    program.waitForFinished(10000);
    QVERIFY2(found, "the program's window did not appear");
    QCOMPARE(caption, QString("Lumo Screen Recorder free version 3.6017 "));
  }

  // Libraries that cannot be loaded end Start with the reason in the error box.
  void failedLibraryLoadIsShown() {
    TTestWorld world;
    auto window = world.ShowWindow();
    // The replaced loader fails the way a real one would: it leaves its reason in the encoder's
    // LastErrorMessage and returns false. The test can then run the failure whatever libraries are
    // installed.
    window->SetLibraryLoader([&] {
      window->FFEncoder.LastErrorMessage = "Load library avcodec error: major version 58 instead of 59";
      return false;
    });
    QTest::mouseClick(window->btnStart, Qt::LeftButton);
    QCOMPARE(world.boxes.Shown().size(), 1);
    QCOMPARE(world.boxes.Shown()[0].text, QString("Load library avcodec error: major version 58 instead of 59"));
    QCOMPARE(world.boxes.Shown()[0].title, QString("Lumo Screen Recorder"));
    // After the failure the window must be idle again, so that Start can be tried once more.
    QVERIFY(window->btnStart->isEnabled() && !window->FFEncoder.Working());
  }

  // The status line: the usual progress text, with the repeated and left-out pictures after it
  // once there are any.
  void progressStatusShowsDuplicatesAndDropsOnceThereAreAny() {
    // The encoder's progress callback is called directly, so the status text is tested with chosen
    // numbers and without a recording.
    TTestWorld world;
    auto window = world.ShowWindow();
    const QString usual = "Recorder Status: Frame number: 250; FPS: 25; Size: 123456; Time: 10 Seconds";
    // One count above zero is enough to bring in both parts, the zero one included: 3 and 0 give
    // "Duplicated: 3; Dropped: 0". With both at zero the text ends after the seconds.
    const struct {
      int Dups, Drops;
      QString Shown;
    } cases[] = {{0, 0, usual},
                 {3, 0, usual + "; Duplicated: 3; Dropped: 0"},
                 {0, 2, usual + "; Duplicated: 0; Dropped: 2"},
                 {12, 7, usual + "; Duplicated: 12; Dropped: 7"}};
    for (const auto &c : cases) {
      TProgressInfo info;
      info.FrameNumber = 250;
      info.FPS = 25;
      info.CurrentSize = 123456;
      // The duration is in microseconds and the status shows whole seconds, cut and not rounded:
      // 10500000 is 10.5 seconds and is shown as 10.
      info.CurrentDuration = 10500000;
      info.DupFrames = c.Dups;
      info.DropFrames = c.Drops;
      window->FFEncoder.OnProgress(nullptr, &info);
      // The label is read straight after the call, without running events, so the handler has to
      // set the text before it returns.
      QCOMPARE(window->lblRecorderStatus->text(), c.Shown);
    }
  }

  void storedFolderKeptOrReplaced_data() {
    QTest::addColumn<bool>("exists");
    QTest::newRow("existing folder kept") << true;
    QTest::newRow("deleted folder replaced") << false;
  }
  void storedFolderKeptOrReplaced() {
    QFETCH(bool, exists);
    TTestWorld world;
    const QString stored = world.Root() + "/my recordings";
    // In the other row the folder is never made, which for the start-up is the same as one deleted
    // since it was stored.
    if (exists) QDir().mkpath(stored);
    TIniFile ini = world.Settings();
    // With firstrun off, start-up takes the path of a later run, where the stored folder counts if
    // it still exists.
    ini.WriteBool("settings", "firstrun", false);
    ini.WriteString("settings", "OutPutDir", stored.toStdString());

    auto window = world.ShowWindow();
    // A missing folder is not created again; the default below the videos folder takes its place,
    // both in the box and in the file.
    const QString expected = exists ? stored : world.VideosFolder() + "/screenrecorder";
    QCOMPARE(window->edtDir->text(), expected);
    // ini was made before the window started, yet this read must give what start-up has stored
    // since.
    QCOMPARE(Read(ini, "settings", "OutPutDir"), expected.toStdString());
    QVERIFY(QDir(expected).exists());
    QCOMPARE(Read(ini, "settings", "firstrun"), std::string("0"));
  }

  void uncreatableOutputFolderWarns() {
    TTestWorld world;
    // A videos folder below a regular file cannot be created, even by root.
    const QString blocker = world.Root() + "/blocker";
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The folder has to be changed before ShowWindow, because start-up is what tries to create the
    // output directory.
    world.SetVideosFolder(blocker + "/Videos");
    auto window = world.ShowWindow();
    QCOMPARE(world.boxes.Shown().size(), 1);
    QCOMPARE(world.boxes.Shown()[0].title, QString("Warning"));
    // The folder that failed and the default to fall back on are the same path here, so the
    // message names it twice.
    const QString folder = blocker + "/Videos/screenrecorder";
    QCOMPARE(world.boxes.Shown()[0].text,
             "Can not create output directory:" + folder + ".It will create default directory" + folder);
    // The rest of the start-up still ran.
    QCOMPARE(window->windowTitle(), QString("Lumo Screen Recorder free version 3.6017 "));
  }

  void compositionNamesCaptionsAndHints() {
    TTestWorld world;
    auto window = world.ShowWindow();
    // The keys are object names, and each & is part of the text that text() returns: it marks the
    // Alt key of the button, so "S&top" answers to Alt+T while "&Start" has Alt+S.
    const QMap<QString, QString> captions = {
        {"btnStart", "&Start"},
        {"btnResume", "&Resume"},
        {"btnPause", "&Pause"},
        {"btnStop", "S&top"},
        {"btnExit", "&Exit"},
        {"btnDefault", "Default"},
        {"lblRecorderStatus", "Recorder Status:"},
        {"btnSelect", "Select Region"},
        {"btnShow", "Show Region"},
        {"btnClose", "Close Region"},
        {"btnBrowse", "Browse"},
        {"btnOpen", "Open"},
        {"chk_audio", "Record with audio"},
        {"rdoStereo", "Stereo"},
        {"rdoMono", "Mono"},
        {"chkMouse", "Doesn't capture the mouse."},
        {"chkLength", "Record length"},
        {"chkHide", "Start recording,hide this window."},
        {"chkDelay", "Click Start, delay seconds to start recording."},
        {"lblDelay", "Seconds"},
        {"chkAddText", "Add Text"},
        {"btnAddTextOptions", "Options"},
        {"chkAddTimestamp", "Add Timestamp"},
        {"btnAddTimeStamp", "Options"},
        {"chkAddWatermark", "Add Image Watermark"},
        {"btnImagePath", "Browse"},
        {"btnAddWatermarkOptions", "Options"},
        {"lblAppNameVer", "Lumo Screen Recorder Free Version"},
    };
    for (auto it = captions.begin(); it != captions.end(); ++it) {
      // The lookup goes by object name, so a control whose name is changed fails here as missing
      // even if its field still exists. A widget that is neither a button nor a label leaves the
      // text empty and fails the comparison.
      QWidget *widget = window->findChild<QWidget *>(it.key());
      QVERIFY2(widget, qPrintable("missing " + it.key()));
      QString text;
      if (auto *button = qobject_cast<QAbstractButton *>(widget)) text = button->text();
      if (auto *label = qobject_cast<QLabel *>(widget)) text = label->text();
      QCOMPARE(text, it.value());
    }
    QCOMPARE(window->btnStart->toolTip(), QString("Hotkey:press key Alt+s.Hold down the key 'Alt' and press 'S' ."));
    QCOMPARE(window->btnStop->toolTip(), QString("Hotkey:press key Alt+t.Hold down the key 'Alt' and press 'T' ."));
    QCOMPARE(window->grpScreenRegion->title(), QString("Screen Region"));
    QCOMPARE(window->grpvideo->title(), QString("Video Option"));
    QCOMPARE(window->grpaudio->title(), QString("Audio Option"));
    const QStringList tabs = {"Settings", "Capture Settings", "Watermark", "About"};
    for (int i = 0; i < tabs.size(); ++i) QCOMPARE(window->PageControl1->tabText(i), tabs[i]);
    QStringList hints;
    // findChildren gives the buttons in the order they were added to their parent, so this list
    // fixes their order as well as their hints.
    for (QToolButton *button : window->TabSheet4->findChildren<QToolButton *>()) hints << button->toolTip();
    QCOMPARE(hints, QStringList({"Google", "Facebook", "Twitter", "Delicious", "Digg", "Stumbleupon", "Reddit"}));
    QStringList menus;
    // Hidden menus are passed over, so the list holds what the user sees in the bar. The blanks
    // around some captions are part of them.
    for (QAction *action : window->menuBar()->actions())
      if (action->isVisible()) menus << action->text();
    QCOMPARE(menus, QStringList({"Related free software", " Free Download ", " Help ", "Language"}));

    // Hidden and disabled controls, the client area.
    QVERIFY(!window->cmbBitRate->isVisibleTo(window.get()));
    QVERIFY(!window->chkHide->isVisibleTo(window.get()) && !window->chkDelay->isVisibleTo(window.get()));
    QVERIFY(!window->edtLength->isEnabled());
    QVERIFY(window->edtIamgepath->isReadOnly() && !window->edtIamgepath->isEnabled());
    // The designed client area is the least the layouts take; the banner spans it.
    QVERIFY(window->centralWidget()->width() >= 427 && window->centralWidget()->height() >= 371);
    QCOMPARE(window->img1->width(), window->centralWidget()->width());
    QCOMPARE(window->img1->height(), 60);
    // The window's logger is the process's logger.
    QCOMPARE(&FFLogger(), &window->RORuvodo);
    QVERIFY(!window->RORuvodo.AutoCreated());
    QCOMPARE(window->Timer1->interval(), 5);
    QVERIFY(window->Timer1->isActive());

    // The fixed lists, filled at start-up.
    // The fixed presets, then the display's one monitor.
    QCOMPARE(Entries(window->cmbPreset), QStringList({"Customize", "Full Screen", "Center", "screen: 1920x1080+0+0"}));
    // The order matters beyond this test, since the format is stored as an index: 0 is mp4, 3 wmv,
    // 5 avi and 6 webm, and other tests choose formats by these numbers.
    QCOMPARE(Entries(window->cmbFormat), QStringList({"mp4", "swf", "flv", "wmv", "mkv", "avi", "webm"}));
    // Frame rates are stored both as index and as text, so a new entry in the middle would shift
    // the meaning of indexes already stored: today 3 is 15 and 7 is 24.
    QCOMPARE(Entries(window->cmbFrameRate),
             QStringList({"8", "10", "12", "15", "16", "20", "23.97", "24", "25", "29.97", "30", "Auto"}));
    QCOMPARE(window->cmbQuality->count(), 11);
    // The addition in brackets belongs to the entry's text and is stored with it, so the text is
    // not a plain number for this one quality.
    QCOMPARE(window->cmbQuality->itemText(6), QString("6 (Recommend)"));
    QCOMPARE(Entries(window->cmbBitRate),
             QStringList({"192", "256", "384", "512", "640", "768", "900", "1200", "1500"}));
    // This is the list for mp4, the format selected on a first start; choosing another format can
    // replace it.
    QCOMPARE(Entries(window->cmbSampleRate), QStringList({"44100", "32000", "22050"}));
    // Region boxes from the start-up defaults, stored by their change handlers.
    QCOMPARE(window->edtW->text(), QString("800"));
    QCOMPARE(window->edtH->text(), QString("600"));
    QCOMPARE(Read(world.Settings(), "settings", "width"), std::string("800"));
  }

  void designTextsAndSettingsBesideTheProgram() {
    TTestWorld world;
    // Without this variable the settings file falls back to the one beside the executable. That is
    // why the window below is only constructed: showing it would run the start-up, which writes
    // settings.
    qunsetenv("LUMO_SETTINGS_FILE");
    // Not shown: nothing is written beside the test program.
    TfrmMain window;
    QCOMPARE(QString::fromStdString(GlobalObject()->iniFileName()),
             QCoreApplication::applicationDirPath() + "/lumoscreenrecorder.ini");
    QCOMPARE(GlobalObject()->appName(), std::string("Lumo Screen Recorder"));
    QCOMPARE(GlobalObject()->versionText(), std::string(" 3.6017 "));
    // These are the values set by construction alone. Start-up replaces the size when the window
    // is shown, which is why the composition test finds 800 by 600 instead of 320 by 240.
    QCOMPARE(window.edtLeft->text(), QString("10"));
    QCOMPARE(window.edtTop->text(), QString("10"));
    QCOMPARE(window.edtW->text(), QString("320"));
    QCOMPARE(window.edtH->text(), QString("240"));
    QCOMPARE(window.edtTimestamp->text(), QString("Recording "));
    QCOMPARE(window.OpenDialog1->nameFilters(), QStringList({"All (*.png)", "Portable Network Graphics (*.png)"}));
    QCOMPARE(window.OpenDialog1->fileMode(), QFileDialog::ExistingFile);
    QVERIFY(window.textFont && window.timestampFont);
  }

  void imagePathFromTheOpenDialogIsStored() {
    TTestWorld world;
    const QString picture = world.Root() + "/logo.png";
    // The dialog takes existing files only, so a real picture has to be on disk before its path is
    // typed in.
    QVERIFY(QImage(8, 8, QImage::Format_RGB32).save(picture));
    auto window = world.ShowWindow();
    window->PageControl1->setCurrentWidget(window->TabSheet3);
    // The Browse button for the picture is enabled only while this box is ticked.
    Click(window->chkAddWatermark);
    // The handler has to be in place before the click: the click opens the dialog's own event loop
    // and returns only when the dialog has closed.
    OnNextModalDialog([picture](QDialog *dialog) {
      auto *files = qobject_cast<QFileDialog *>(dialog);
      if (!files) {
        dialog->reject();
        // QFAIL returns from this lambda and not from the test function, so the dialog is rejected
        // first; otherwise the click that opened it would never return.
        QFAIL("the image path dialog is not a file dialog");
      }
      // Typed into the name box, as a user would; the folder view may still be loading.
      auto *name = files->findChild<QLineEdit *>("fileNameEdit");
      if (name) name->setText(picture);
      // QFileDialog declares accept as protected, while in QDialog it is public. The call through
      // the base is virtual, so it still runs the file dialog's own checks.
      static_cast<QDialog *>(files)->accept();
      // A dialog that refused the choice fails the test instead of waiting for ever.
      if (files->isVisible()) files->reject();
    });
    QTest::mouseClick(window->btnImagePath, Qt::LeftButton);
    QCOMPARE(window->edtIamgepath->text(), picture);
    // The box and the file must agree, and the path is kept in the imageoptions section, apart
    // from the tick boxes in settings.
    QCOMPARE(QString::fromStdString(Read(world.Settings(), "imageoptions", "path")), picture);

    // Cancel keeps the path.
    OnNextModalDialog([](QDialog *dialog) { dialog->reject(); });
    QTest::mouseClick(window->btnImagePath, Qt::LeftButton);
    QCOMPARE(window->edtIamgepath->text(), picture);
  }

  void optionButtonsShowTheirDialogsModally() {
    TTestWorld world;
    auto window = world.ShowWindow();
    window->PageControl1->setCurrentWidget(window->TabSheet3);
    // Each options button is enabled by the box it belongs to, so all three are ticked before any
    // button is clicked.
    Click(window->chkAddText);
    Click(window->chkAddTimestamp);
    Click(window->chkAddWatermark);
    // A map with pointer keys is ordered by address, so the dialogs come in no fixed order; no
    // check depends on it.
    const QMap<QPushButton *, QString> dialogs = {{window->btnAddTextOptions, "TfrmAddTextOptions"},
                                                  {window->btnAddTimeStamp, "TfrmAddTimestampOptions"},
                                                  {window->btnAddWatermarkOptions, "TfrmAddImageOptions"}};
    for (auto it = dialogs.begin(); it != dialogs.end(); ++it) {
      // The second showing proves that closing a dialog does not destroy it and that the next
      // click does not build another.
      for (int showing = 0; showing < 2; ++showing) {
        // Both variables start anew in each round, so a click that opens no dialog leaves them
        // empty and fails instead of passing on the last round's values.
        QString shown;
        QObject *owner = nullptr;
        // Capturing by reference is sound because the dialog runs inside the click below, while
        // these variables are alive.
        OnNextModalDialog([&](QDialog *dialog) {
          shown = dialog->objectName();
          owner = dialog->parent();
          dialog->reject();
        });
        QTest::mouseClick(it.key(), Qt::LeftButton);
        QCOMPARE(shown, it.value());
        QCOMPARE(owner, window.get());
      }
      // Created once and reused.
      QCOMPARE(window->findChildren<QDialog *>(it.value()).size(), 1);
    }
  }

  void lengthBoxTakesDigitsAndStoresPositiveSeconds() {
    TTestWorld world;
    auto window = world.ShowWindow();
    window->PageControl1->setCurrentWidget(window->TabSheet2);
    QCOMPARE(window->edtLength->text(), QString());
    Click(window->chkLength);
    QVERIFY(window->edtLength->isEnabled());
    // The length must be positive, so a lone 0 is cleared as soon as it is typed and never reaches
    // the file, which still lacks the key.
    QTest::keyClicks(window->edtLength, "0");
    QCOMPARE(window->edtLength->text(), QString());
    QCOMPARE(Read(world.Settings(), "settings", "RecLength"), std::string("<missing>"));
    QTest::keyClick(window->edtLength, '1');
    QCOMPARE(Read(world.Settings(), "settings", "RecLength"), std::string("1"));
    // The rule is about the value and not the digit: 0 after 1 makes 10, which is kept and stored
    // at once, like the 1 before it.
    QTest::keyClick(window->edtLength, '0');
    QCOMPARE(Read(world.Settings(), "settings", "RecLength"), std::string("10"));
    // Letters and Backspace are stopped; Delete works.
    QTest::keyClicks(window->edtLength, "x-");
    QTest::keyClick(window->edtLength, Qt::Key_Backspace);
    QCOMPARE(window->edtLength->text(), QString("10"));
    // With the cursor at the start, Delete takes the 1 out of "10". The "0" left over is no valid
    // length, so the box empties itself.
    QTest::keyClick(window->edtLength, Qt::Key_Home);
    QTest::keyClick(window->edtLength, Qt::Key_Delete);
    // "0" is cleared at once and nothing is stored.
    QCOMPARE(window->edtLength->text(), QString());
    // An emptied box does not clear the stored length. The last valid value, 10, stays in the file
    // and comes back when the page is opened again.
    QCOMPARE(Read(world.Settings(), "settings", "RecLength"), std::string("10"));
    // The region boxes refuse letters as well, so the 800 from start-up is unchanged.
    QTest::keyClicks(window->edtW, "a");
    QCOMPARE(window->edtW->text(), QString("800"));
    // The tab restores what is stored.
    window->PageControl1->setCurrentWidget(window->TabSheet1);
    window->PageControl1->setCurrentWidget(window->TabSheet2);
    // The box was empty when the page was left, so the 10 can only have come from the file.
    QCOMPARE(window->edtLength->text(), QString("10"));
    QVERIFY(window->chkLength->isChecked());
  }

  void monoIsStoredAndRestored() {
    TTestWorld world;
    {
      // The inner block destroys this window before the second one starts, so the choice can pass
      // between them through the settings file alone.
      auto window = world.ShowWindow();
      QVERIFY(window->rdoStereo->isChecked());
      Click(window->rdoMono);
      const TIniFile ini = world.Settings();
      // The two radio buttons have a key each, and one click has to rewrite both, or a restart
      // would read two choices at once.
      QCOMPARE(Read(ini, "settings", "mono"), std::string("1"));
      QCOMPARE(Read(ini, "settings", "stereo"), std::string("0"));
    }
    auto restarted = world.ShowWindow();
    QVERIFY(restarted->rdoMono->isChecked());
    QVERIFY(!restarted->rdoStereo->isChecked());
  }

  void audioBoxStoresAndGovernsItsControls() {
    TTestWorld world;
    {
      auto window = world.ShowWindow();
      Click(window->chk_audio);
      QCOMPARE(Read(world.Settings(), "settings", "recordwithaudio"), std::string("0"));
      // Without audio its sample rate and both channel choices are useless, so all three are
      // disabled together.
      QVERIFY(!window->cmbSampleRate->isEnabled() && !window->rdoStereo->isEnabled() && !window->rdoMono->isEnabled());
    }
    auto restarted = world.ShowWindow();
    QVERIFY(!restarted->chk_audio->isChecked());
    // The restored state must carry over to the dependent controls, and not just to the tick box.
    QVERIFY(!restarted->cmbSampleRate->isEnabled());
  }

  void everyKeystrokeOfTheCaptionIsStored() {
    TTestWorld world;
    auto window = world.ShowWindow();
    window->PageControl1->setCurrentWidget(window->TabSheet3);
    Click(window->chkAddText);
    QVERIFY(window->edtAddText->isEnabled() && window->btnAddTextOptions->isEnabled());
    QCOMPARE(Read(world.Settings(), "settings", "chkAddText"), std::string("1"));
    QString typed;
    // The text is chosen for what an INI line can spoil. After three keys the value is "Hi " with
    // a blank at its end, after four it is "Hi =", so blanks at the end and a second equals sign
    // must both survive a write and a read.
    for (QChar c : QString("Hi = ok")) {
      QTest::keyClick(window->edtAddText, c.toLatin1());
      typed += c;
      QCOMPARE(QString::fromStdString(Read(world.Settings(), "settings", "edtAddText")), typed);
    }
    QTest::keyClick(window->edtAddText, Qt::Key_Backspace);
    QCOMPARE(Read(world.Settings(), "settings", "edtAddText"), std::string("Hi = o"));
    // The box is still disabled, so these keys must have no effect. Had they been taken, the last
    // check would find "RecRec" and not "Rec".
    QTest::keyClicks(window->edtTimestamp, "Rec");
    QVERIFY(!window->edtTimestamp->isEnabled());
    Click(window->chkAddTimestamp);
    QTest::keyClicks(window->edtTimestamp, "Rec");
    QCOMPARE(Read(world.Settings(), "settings", "edtAddTimestamp"), std::string("Rec"));
  }

  void watermarkTabRestoresFromTheFile() {
    TTestWorld world;
    auto window = world.ShowWindow();
    // The values are written after the window has started, so they can only show up if the page
    // reads the file when it is opened.
    TIniFile ini = world.Settings();
    ini.WriteBool("settings", "chkAddText", true);
    ini.WriteString("settings", "edtAddText", "caption text");
    ini.WriteString("settings", "edtAddTimestamp", "Clock:");
    ini.WriteBool("settings", "chkAddWatermark", true);
    ini.WriteString("imageoptions", "path", "/pictures/logo.png");
    window->PageControl1->setCurrentWidget(window->TabSheet3);
    QVERIFY(window->chkAddText->isChecked() && window->edtAddText->isEnabled());
    QCOMPARE(window->edtAddText->text(), QString("caption text"));
    QCOMPARE(window->edtTimestamp->text(), QString("Clock:"));
    // chkAddTimestamp was not written and so takes its default, off, while the text stored for it
    // is still restored.
    QVERIFY(!window->chkAddTimestamp->isChecked() && !window->btnAddTimeStamp->isEnabled());
    QVERIFY(window->chkAddWatermark->isChecked());
    QVERIFY(window->btnImagePath->isEnabled() && window->btnAddWatermarkOptions->isEnabled());
    // The test creates no such picture: the path is shown as stored.
    QCOMPARE(window->edtIamgepath->text(), QString("/pictures/logo.png"));

    // Shown again after a change on disk, it follows the file.
    window->PageControl1->setCurrentWidget(window->TabSheet1);
    // The change alone does not reach the window. Leaving the page and coming back is what makes
    // it read the file again.
    ini.WriteBool("settings", "chkAddWatermark", false);
    window->PageControl1->setCurrentWidget(window->TabSheet3);
    QVERIFY(!window->chkAddWatermark->isChecked() && !window->btnImagePath->isEnabled());
  }

  void settingsFileDeletedWhileRunning() {
    TTestWorld world;
    auto window = world.ShowWindow();
    // The tick is stored first, so finding the box clear after the deletion shows that the page
    // took its state from the missing file and not from memory.
    Click(window->chkAddText);
    QVERIFY(QFile::remove(world.SettingsPath()));
    // The next read gives the defaults...
    window->PageControl1->setCurrentWidget(window->TabSheet3);
    QVERIFY(!window->chkAddText->isChecked());
    // ...and the next write recreates the file.
    QFile::remove(world.SettingsPath());
    window->PageControl1->setCurrentWidget(window->TabSheet2);
    // The file is removed again after the page change, so the click on chkMouse is the only write
    // it can contain. The comparison below then covers the whole file: one section with one key.
    QFile::remove(world.SettingsPath());
    Click(window->chkMouse);
    QCOMPARE(world.SettingsText(), QString("[settings]\nchkMouse=1\n"));
    // A missing settings file is no error: reads give defaults and writes create it, without a
    // message.
    QVERIFY(world.boxes.Shown().isEmpty());
  }

  void wmvLeavesOneSampleRate() {
    TTestWorld world;
    auto window = world.ShowWindow();
    // Index 3 is wmv, for which the sample-rate list shrinks to a single entry. The file stores
    // this index and not the format's name.
    Choose(window->cmbFormat, 3);
    QCOMPARE(Entries(window->cmbSampleRate), QStringList({"44100"}));
    QCOMPARE(Read(world.Settings(), "settings", "format"), std::string("3"));
  }

  void formatSwapRestoresEachFormatsChoices() {
    TTestWorld world;
    auto window = world.ShowWindow();
    const TIniFile ini = world.Settings();
    // mp4: sample rate 22050, frame rate 24, quality 3, bit rate 512.
    Choose(window->cmbSampleRate, 2);
    Choose(window->cmbFrameRate, 7);
    Choose(window->cmbQuality, 3);
    Choose(window->cmbBitRate, 3);
    // A choice is stored twice: in the section of the current format, from which it is restored
    // when that format returns, and in settings, which holds the latest choice whatever the
    // format.
    QCOMPARE(Read(ini, "mp4settings", "samplerateindex"), std::string("2"));
    QCOMPARE(Read(ini, "mp4settings", "samplerate"), std::string("22050"));
    QCOMPARE(Read(ini, "mp4settings", "framerate"), std::string("24"));
    QCOMPARE(Read(ini, "mp4settings", "quality"), std::string("3"));
    QCOMPARE(Read(ini, "mp4settings", "bitrate"), std::string("512"));
    QCOMPARE(Read(ini, "settings", "framerate"), std::string("24"));
    QCOMPARE(Read(ini, "settings", "framerateindex"), std::string("7"));
    QCOMPARE(Read(ini, "settings", "qualityindex"), std::string("3"));
    QCOMPARE(Read(ini, "settings", "samplerate"), std::string("22050"));
    QCOMPARE(Read(ini, "settings", "bitrate"), std::string("512"));

    // Nothing has been stored for avi yet, so each list falls back to its first entry, although
    // mp4's choices were different.
    Choose(window->cmbFormat, 5);
    QCOMPARE(Entries(window->cmbSampleRate), QStringList({"44100", "32000", "22050", "11025", "8000"}));
    QCOMPARE(window->cmbSampleRate->currentIndex(), 0);
    QCOMPARE(window->cmbFrameRate->currentIndex(), 0);
    QCOMPARE(window->cmbQuality->currentIndex(), 0);
    QCOMPARE(window->cmbBitRate->currentIndex(), 0);
    // Restored selections write nothing: Start still uses the frame rate last chosen.
    QCOMPARE(Read(ini, "settings", "framerate"), std::string("24"));
    // avi: 8000, 10 fps, quality 9.
    Choose(window->cmbSampleRate, 4);
    Choose(window->cmbFrameRate, 1);
    Choose(window->cmbQuality, 9);

    // Going back to mp4 has to refill the sample rates before selecting one: avi's index 4 is
    // 8000, and the mp4 list ends at index 2, which is 22050.
    Choose(window->cmbFormat, 0);
    QCOMPARE(Entries(window->cmbSampleRate), QStringList({"44100", "32000", "22050"}));
    QCOMPARE(window->cmbSampleRate->currentIndex(), 2);
    QCOMPARE(window->cmbFrameRate->currentIndex(), 7);
    QCOMPARE(window->cmbQuality->currentIndex(), 3);
    QCOMPARE(window->cmbBitRate->currentIndex(), 3);
    // The box shows mp4's 24 again, while settings still holds the 10 picked under avi, since
    // restoring a selection does not store it.
    QCOMPARE(Read(ini, "settings", "framerate"), std::string("10"));

    Choose(window->cmbFormat, 5);
    QCOMPARE(window->cmbSampleRate->currentText(), QString("8000"));
    QCOMPARE(window->cmbFrameRate->currentText(), QString("10"));
    QCOMPARE(window->cmbQuality->currentIndex(), 9);

    // A restart restores the format and that format's choices.
    window.reset();
    auto restarted = world.ShowWindow();
    QCOMPARE(restarted->cmbFormat->currentText(), QString("avi"));
    QCOMPARE(restarted->cmbSampleRate->currentText(), QString("8000"));
    QCOMPARE(restarted->cmbQuality->currentIndex(), 9);
    QCOMPARE(restarted->cmbFrameRate->currentText(), QString("10"));
  }

  void regionPresetsOnTheDisplaysSize() {
    TTestWorld world;
    auto window = world.ShowWindow();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // The expected positions below are worked out for this screen size, so the test stops here on
    // a display of another size.
    QCOMPARE(screen, QSize(1920, 1080));
    const TIniFile ini = world.Settings();

    // Centred on 1920 by 1080, an 800 by 600 region starts at 960 - 400 = 560 and 540 - 300 = 240.
    Choose(window->cmbPreset, rpCenter);  // 800 x 600 from the start-up defaults
    QCOMPARE(window->edtLeft->text(), QString("560"));
    QCOMPARE(window->edtTop->text(), QString("240"));
    QCOMPARE(window->edtW->text(), QString("800"));
    QCOMPARE(Read(ini, "settings", "left"), std::string("560"));
    // The preset is stored as its index in the list, where Center is entry 2.
    QCOMPARE(Read(ini, "settings", "preset"), std::string("2"));
    // Choosing a preset moves the keyboard focus to Start.
    QCOMPARE(window->focusWidget(), window->btnStart);

    Choose(window->cmbPreset, rpFullScreen);
    QCOMPARE(window->edtLeft->text(), QString("0"));
    QCOMPARE(window->edtTop->text(), QString("0"));
    QCOMPARE(window->edtW->text(), QString("1920"));
    QCOMPARE(window->edtH->text(), QString("1080"));
    QCOMPARE(Read(ini, "settings", "width"), std::string("1920"));
    QCOMPARE(Read(ini, "settings", "height"), std::string("1080"));

    // A region as large as the screen centres at 0, 0; an odd size truncates.
    window->edtLeft->setText("7");
    Choose(window->cmbPreset, rpCenter);
    QCOMPARE(window->edtLeft->text(), QString("0"));
    QCOMPARE(window->edtTop->text(), QString("0"));
    // Each half is cut before the subtraction: 960 - 160 = 800 across and 540 - 120 = 420 down.
    // Subtracting first and then halving would give 1599 / 2 = 799 and 839 / 2 = 419, so the order
    // of the two steps is fixed by this check.
    window->edtW->setText("321");
    window->edtH->setText("241");
    Choose(window->cmbPreset, rpCenter);
    QCOMPARE(window->edtLeft->text(), QString("800"));
    QCOMPARE(window->edtTop->text(), QString("420"));

    // Customize stores itself as the preset but leaves the region as it stands.
    Choose(window->cmbPreset, rpCustomize);
    QCOMPARE(window->edtLeft->text(), QString("800"));
    QCOMPARE(Read(ini, "settings", "preset"), std::string("0"));

    // A box that holds no integer fails as a conversion and changes nothing.
    window->edtW->setText("");
    Choose(window->cmbPreset, rpCenter);
    // The message quotes what the box held, here nothing. The conversion has to come before any
    // box is written, so the left edge keeps its 800.
    QCOMPARE(world.boxes.Shown().size(), 1);
    QCOMPARE(world.boxes.Shown()[0].text, QString("'' is not a valid integer value"));
    QCOMPARE(window->edtLeft->text(), QString("800"));
  }

  void monitorPresetsSetTheRegionToTheirMonitor() {
    // The monitors are split before the window is made, because the preset list is filled at
    // start-up. Being declared first, the split is also undone last, after the window and the
    // world.
    TSplitMonitors split(1920, 1080);
    QVERIFY(split.Ok());
    TTestWorld world;
    auto window = world.ShowWindow();
    QCOMPARE(Entries(window->cmbPreset), QStringList({"Customize", "Full Screen", "Center", "lumo-left: 960x1080+0+0",
                                                      "lumo-right: 960x1080+960+0"}));
    const TIniFile ini = world.Settings();
    struct TCase {
      int index;
      const char *left, *top, *width, *height;
    };
    // The right monitor comes first, so the left edge has to go to 960 and then back to 0; a
    // preset that changed only the size would fail.
    for (const TCase &c : {TCase{4, "960", "0", "960", "1080"}, TCase{3, "0", "0", "960", "1080"}}) {
      Choose(window->cmbPreset, c.index);
      QCOMPARE(window->edtLeft->text(), QString(c.left));
      QCOMPARE(window->edtTop->text(), QString(c.top));
      QCOMPARE(window->edtW->text(), QString(c.width));
      QCOMPARE(window->edtH->text(), QString(c.height));
      QCOMPARE(Read(ini, "settings", "left"), std::string(c.left));
      QCOMPARE(Read(ini, "settings", "width"), std::string(c.width));
      // Monitors follow the three fixed presets, so index 3 is the first monitor and index 4 the
      // second, and that index is what gets stored.
      QCOMPARE(Read(ini, "settings", "preset"), std::to_string(c.index));
      QCOMPARE(window->focusWidget(), window->btnStart);
    }
  }

  // The rows cover both things the defaults depend on. One or two processors give 15 frames a
  // second, four or eight give 20. The sample rate follows the format: 22050 for mp4 and avi,
  // 44100 for wmv, whose list has no other entry, and 32000 for webm.
  void defaultButton_data() {
    QTest::addColumn<int>("processors");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("frameRate");
    QTest::addColumn<QString>("sampleRate");
    QTest::newRow("2 processors, mp4") << 2 << 0 << "15"
                                       << "22050";
    QTest::newRow("8 processors, mp4") << 8 << 0 << "20"
                                       << "22050";
    QTest::newRow("4 processors, avi") << 4 << 5 << "20"
                                       << "22050";
    QTest::newRow("1 processor, wmv") << 1 << 3 << "15"
                                      << "44100";
    QTest::newRow("8 processors, webm") << 8 << 6 << "20"
                                        << "32000";
  }
  void defaultButton() {
    QFETCH(int, processors);
    QFETCH(int, format);
    QFETCH(QString, frameRate);
    QFETCH(QString, sampleRate);
    TTestWorld world;
    auto window = world.ShowWindow();
    // The count comes from the row and not from the machine, so the expected frame rate is the
    // same wherever the test runs.
    window->SetProcessorCountSource([processors] { return processors; });
    // The format is chosen before the bit rate, because a change of format brings back that
    // format's own choices and would replace a bit rate picked earlier.
    Choose(window->cmbFormat, format);
    // Mono has to be clicked before audio is switched off, since that disables both radio buttons
    // and a click would no longer count.
    Click(window->rdoMono);
    Click(window->chk_audio);
    Choose(window->cmbBitRate, 4);
    window->PageControl1->setCurrentWidget(window->TabSheet2);
    Click(window->chkMouse);
    Click(window->chkLength);
    window->PageControl1->setCurrentWidget(window->TabSheet3);
    Click(window->chkAddWatermark);
    // Default must leave the format and the region alone, so both are noted here to be compared
    // after the click.
    const QString formatBefore = window->cmbFormat->currentText();
    const QString leftBefore = window->edtLeft->text();

    QTest::mouseClick(window->btnDefault, Qt::LeftButton);
    QCOMPARE(window->cmbFrameRate->currentText(), frameRate);
    QCOMPARE(window->cmbSampleRate->currentText(), sampleRate);
    QCOMPARE(window->cmbQuality->currentText(), QString("6 (Recommend)"));
    QCOMPARE(window->cmbBitRate->currentText(), QString("192"));
    QVERIFY(window->chk_audio->isChecked() && window->cmbSampleRate->isEnabled());
    QVERIFY(window->rdoStereo->isChecked());
    // Boxes that were never ticked are in the list too: Default clears the whole set, whatever was
    // on before.
    for (QCheckBox *box : {window->chkMouse, window->chkHide, window->chkDelay, window->chkLength, window->chkAddText,
                           window->chkAddTimestamp, window->chkAddWatermark})
      QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));
    // Clearing the boxes must also disable the controls that depend on them, as a click by the
    // user would.
    QVERIFY(!window->edtLength->isEnabled() && !window->btnImagePath->isEnabled());

    const TIniFile ini = world.Settings();
    // The name is held in a std::string so that c_str can hand Read a null-terminated key for the
    // format's own section.
    const std::string section(FormatSection(format));
    QCOMPARE(QString::fromStdString(Read(ini, section.c_str(), "samplerate")), sampleRate);
    QCOMPARE(QString::fromStdString(Read(ini, "settings", "samplerate")), sampleRate);
    QCOMPARE(QString::fromStdString(Read(ini, "settings", "framerate")), frameRate);
    QCOMPARE(QString::fromStdString(Read(ini, section.c_str(), "framerate")), frameRate);
    // Quality keeps index and text under separate keys, and the text includes the addition in
    // brackets.
    QCOMPARE(Read(ini, "settings", "qualityindex"), std::string("6"));
    QCOMPARE(Read(ini, "settings", "quality"), std::string("6 (Recommend)"));
    QCOMPARE(Read(ini, "settings", "recordwithaudio"), std::string("1"));
    QCOMPARE(Read(ini, "settings", "stereo"), std::string("1"));
    QCOMPARE(Read(ini, "settings", "mono"), std::string("0"));
    for (const char *key : {"chkMouse", "chkLength", "chkAddWatermark"})
      QCOMPARE(Read(ini, "settings", key), std::string("0"));
    // The bit rate's selection is not stored; format, preset and region stay.
    QCOMPARE(Read(ini, "settings", "bitrate"), std::string("640"));
    QCOMPARE(window->cmbFormat->currentText(), formatBefore);
    QCOMPARE(window->edtLeft->text(), leftBefore);
    QVERIFY(world.boxes.Shown().isEmpty());
  }

  void unwritableSettingsShowUnableToWrite() {
    TTestWorld world;
    // A program folder that is a regular file: no write can succeed, even as root.
    const QString blocker = world.Root() + "/program-is-a-file";
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString path = blocker + "/lumoscreenrecorder.ini";
    // The path has to be set before ShowWindow, because the start-up already writes.
    world.SetSettingsPath(path);

    auto window = world.ShowWindow();
    // The start-up writes fail together and are reported once; the start-up still completes.
    QCOMPARE(world.boxes.Shown().size(), 1);
    QCOMPARE(world.boxes.Shown()[0].text, "Unable to write to " + path);
    QCOMPARE(world.boxes.Shown()[0].title, QString("Lumo Screen Recorder"));
    QCOMPARE(window->windowTitle(), QString("Lumo Screen Recorder free version 3.6017 "));
    QCOMPARE(window->edtDir->text(), world.VideosFolder() + "/screenrecorder");
    // The recording folder is created even though its path could not be stored, so recording does
    // not depend on a writable settings file.
    QVERIFY(QDir(world.VideosFolder() + "/screenrecorder").exists());
    // A non-zero id means the hotkey was registered, which shows that start-up went on after the
    // failed writes.
    QVERIFY(window->HotkeyIds()[0] != 0);

    // A handler's failed write: the control keeps its new state, the next read the default.
    Click(window->rdoMono);
    QCOMPARE(world.boxes.Shown().size(), 2);
    QCOMPARE(world.boxes.Shown()[1].text, "Unable to write to " + path);
    QVERIFY(window->rdoMono->isChecked());
    // A new TIniFile on the same path finds no stored value and returns the default passed in,
    // here true, even though the window shows Mono.
    QVERIFY(TIniFile(path.toStdString()).ReadBool("settings", "stereo", true));
  }

  void exitQuestionNoKeepsTheWindowYesCloses() {
    TTestWorld world;
    auto window = world.ShowWindow();
    // The answer is set before the click, because the question is asked and answered while the
    // click is being handled.
    world.boxes.Answer(QMessageBox::No);
    QTest::mouseClick(window->btnExit, Qt::LeftButton);
    QCOMPARE(world.boxes.Shown().size(), 1);
    QCOMPARE(world.boxes.Shown()[0].title, QString("Warning"));
    QCOMPARE(world.boxes.Shown()[0].text, QString("Do you really want to exit?"));
    QVERIFY(window->isVisible());
    // A refused exit must free nothing: the global object is still there, and the click below can
    // store its choice.
    QVERIFY(GlobalObject() != nullptr);
    // The window still works.
    Click(window->rdoMono);
    QCOMPARE(Read(world.Settings(), "settings", "mono"), std::string("1"));

    world.boxes.Answer(QMessageBox::Yes);
    // Closing the window directly asks the same question as the Exit button, hence the second box.
    window->close();
    QCOMPARE(world.boxes.Shown().size(), 2);
    QVERIFY(!window->isVisible());
    // The close frees the global object and stops the timer, while the window itself lives until
    // the end of the test. After this point nothing may be read through GlobalObject.
    QVERIFY(GlobalObject() == nullptr);
    QVERIFY(!window->Timer1->isActive());
  }

  void altSReachesTheHotkeyHandlerWhileAnotherWindowHasTheFocus() {
    TTestWorld world;
    auto window = world.ShowWindow();
    // The ids are copied now for comparison with the signals below. Entry 0 belongs to Start and
    // entry 3 to Stop.
    const auto ids = window->HotkeyIds();
    for (uint32_t id : ids) QVERIFY(id != 0);

    QWidget other;
    other.setWindowTitle("another program");
    other.resize(200, 100);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QProcess focus;
    // The focus is set through the X server, outside Qt, so Qt learns of it by an event only
    // later. The wait below keeps the key from being sent while the main window may still have the
    // focus.
    focus.start("xdotool", {"windowfocus", "--sync", QString::number(other.winId())});
    QVERIFY2(focus.waitForFinished(10000) && focus.exitCode() == 0, "xdotool windowfocus failed");
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWindow() == other.windowHandle(), 5000);

    // The signal and the click are counted separately, because a hotkey can arrive without
    // pressing its button.
    QSignalSpy received(window.get(), &TfrmMain::hotkeyReceived);
    int clicks = 0;
    connect(window->btnStart, &QPushButton::clicked, [&clicks] { ++clicks; });
    QProcess key;
    key.start("xdotool", {"key", "alt+s"});
    // The end of xdotool only means that the key was sent. Its arrival needs this process to run
    // events, which the timed comparison after it does.
    QVERIFY2(key.waitForFinished(10000) && key.exitCode() == 0, "xdotool key failed");
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 5000);
    QCOMPARE(received[0][0].value<uint32_t>(), ids[0]);
    QCOMPARE(clicks, 1);

    // Start has begun a recording: Alt+S again finds its button disabled and clicks nothing, and
    // Alt+T arrives as Stop.
    QVERIFY(!window->btnStart->isEnabled());
    key.start("xdotool", {"key", "alt+s"});
    QVERIFY(key.waitForFinished(10000) && key.exitCode() == 0);
    // The signal count rises to 2 while the clicks stay at 1: the key still reaches the window,
    // and the disabled button is what stops it.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, 5000);
    QCOMPARE(received[1][0].value<uint32_t>(), ids[0]);
    QCOMPARE(clicks, 1);
    int stops = 0;
    connect(window->btnStop, &QPushButton::clicked, [&stops] { ++stops; });
    key.start("xdotool", {"key", "alt+t"});
    QVERIFY(key.waitForFinished(10000) && key.exitCode() == 0);
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 3, 5000);
    QCOMPARE(received[2][0].value<uint32_t>(), ids[3]);
    QCOMPARE(stops, 1);
    // Stop brings the window back to idle, so the close below does not meet a running recording.
    QVERIFY(window->btnStart->isEnabled());

    // After the confirmed close the keys are released: Alt+S no longer arrives.
    world.boxes.Answer(QMessageBox::Yes);
    window->close();
    QVERIFY(!window->isVisible());
    key.start("xdotool", {"key", "alt+s"});
    QVERIFY(key.waitForFinished(10000) && key.exitCode() == 0);
    // A key that is not to arrive sends no event to wait for: a wait for time, far longer than
    // the keys above took.
    QTest::qWait(500);
    QCOMPARE(received.size(), 3);
  }

  // While a modal window is up (here the folder dialog) Alt+S arrives but is refused: no recording
  // starts behind the dialog.
  void hotkeysWaitForAModalWindow() {
    TTestWorld world;
    world.Settings().WriteBool("settings", "recordwithaudio", false);
    auto window = world.ShowWindow();
    QSignalSpy received(window.get(), &TfrmMain::hotkeyReceived);
    int clicks = 0;
    connect(window->btnStart, &QPushButton::clicked, [&clicks] { ++clicks; });
    // This flag proves that the dialog came up. Without it, a click that opened nothing would
    // leave the key unsent and the cause unclear.
    bool shown = false;
    // The key is sent from inside the dialog's event loop, the only time at which a modal window
    // is up. No test macro is used in here: one that failed would return before reject and leave
    // the dialog open, with the click below waiting on it.
    OnNextModalDialog([&](QDialog *dialog) {
      shown = true;
      QProcess key;
      key.start("xdotool", {"key", "alt+s"});
      if (key.waitForFinished(10000) && key.exitCode() == 0) {
        // The wait runs events, without which the key could not arrive while this handler is busy.
        const bool arrived = QTest::qWaitFor([&] { return received.size() == 1; }, 5000);
        Q_UNUSED(arrived);  // checked below, once the dialog is gone
      }
      dialog->reject();
    });
    QTest::mouseClick(window->btnBrowse, Qt::LeftButton);
    QVERIFY(shown);
    // The key must have arrived once for the zero clicks to mean a refusal; a key that was lost
    // would give zero clicks too.
    QCOMPARE(received.size(), 1);
    QCOMPARE(clicks, 0);
    QVERIFY(window->btnStart->isEnabled() && !window->FFEncoder.Working());
    if (window->FFEncoder.Working()) window->btnStop->click();
  }

  void shareButtonsAndPagesOpenTheirAddresses() {
    TTestWorld world;
    auto window = world.ShowWindow();
    const QString product = QString::fromStdString(GlobalObject()->productUrl());
    const QString title = "&title=Lumo%20Screen%20Recorder%20-%20Video%20Recorder%20Free%20Fast%20and%20Easily";
    const QMap<QString, QString> queries = {
        {"imgbtnfc", "u=" + product},
        {"imgbtngoogle", "url=" + product},
        {"imgbtndelicious", "url=" + product + title},
        {"imgbtndigg", "phase=2&url=" + product + title},
        {"imgbtnreddit", "url=" + product + title},
        {"imgbtnstumbleupon", "url=" + product + title},
    };
    for (auto it = queries.begin(); it != queries.end(); ++it) {
      // The address is compared in its encoded form, so that the %20 in the title is checked as it
      // will be sent.
      const QString url = QString::fromUtf8(window->ShareUrl(it.key()).toEncoded());
      // What comes before the query is left open: the expected text may be the whole query, after
      // ?, or its last part, after &.
      QVERIFY2(url.endsWith("?" + it.value()) || url.endsWith("&" + it.value()), qPrintable(url));
    }
    const QString tweet = QString::fromUtf8(window->ShareUrl("imgbtntw").toEncoded());
    // This address is encoded differently from the others: blanks become + and the :// of the link
    // becomes %3A%2F%2F. The check stops there, so the rest of the link is not compared.
    QVERIFY2(tweet.contains(
                 "?source=webclient&text=Lumo+Screen+Recorder+-+video+recorder+Free+Fast+and+Easily+-+https%3A%2F%2F"),
             qPrintable(tweet));

    window->PageControl1->setCurrentWidget(window->TabSheet4);
    QTest::mouseClick(window->imgbtndigg, Qt::LeftButton);
    QTest::mouseClick(window->img1, Qt::LeftButton);
    window->mniHelp->trigger();
    // The world collects the addresses in the order of the three actions, so each can be matched
    // to the control that opened it.
    QCOMPARE(world.openedUrls.size(), 3);
    QCOMPARE(world.openedUrls[0], window->ShareUrl("imgbtndigg"));
    QCOMPARE(world.openedUrls[1].toString(), product);
    QCOMPARE(world.openedUrls[2].toString(), QString::fromStdString(GlobalObject()->helpUrl()));
  }
};

}  // namespace lumo::test

// A main of its own takes the place of QTEST_MAIN, so that the display can be checked and the
// platform chosen before the QApplication exists.
int main(int argc, char **argv) {
  const char *display = std::getenv("DISPLAY");
  // An empty DISPLAY is treated like one that is not set. The check comes first because Qt ends
  // the process when it cannot connect to the display, and this message tells more.
  if (!display || !*display) {
    std::fprintf(stderr,
                 "recorder window tests need the X display: DISPLAY is not set (run them under scripts/test-env)\n");
    return 1;
  }
  // The platform is read when the QApplication is constructed, so it must be set before that. It
  // replaces a value from the environment: hotkeys and xdotool need real X windows.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  // Font sizes are worked out at 96 dots per inch whatever the screen reports, which keeps text
  // widths the same between displays.
  app.setAttribute(Qt::AA_Use96Dpi, true);
  lumo::test::MainWindowTest test;
  // qExec returns the number of failed tests, so the exit status is 0 only when all passed.
  // Passing the arguments on lets a single test be named on the command line.
  return QTest::qExec(&test, argc, argv);
}

#include "MainWindowTest.moc"
