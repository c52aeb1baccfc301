// The three overlay option dialogs against the test display: their controls, what each change
// writes to the settings file, and what the next showing reads back.
#include <QCheckBox>
#include <QColorDialog>
#include <QFile>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include "DialogsTestSupport.h"
#include "MainWindowTestSupport.h"
#include "recorder/AddImageOptions.h"
#include "recorder/AddTextOptions.h"
#include "recorder/AddTimestampOptions.h"

namespace lumo::test {

namespace {

// The default "<missing>" keeps an absent key apart from a key stored with an empty value, which
// several checks below depend on.
std::string Read(const TIniFile &ini, const char *section, const char *key) {
  return ini.ReadString(section, key, "<missing>");
}

// A file that cannot be opened gives an empty array. Tests compare two of these snapshots to show
// that a cancelled dialog left the settings file unchanged to the byte.
QByteArray FileBytes(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A text overlay's dialog, shown (not modally, so the test can work its controls) over the window.
std::unique_ptr<TOverlayOptionsDialog> ShowOverlayDialog(TfrmMain *window, bool clock) {
  // The window is the dialog's Qt parent while the caller's unique_ptr also owns it, so the dialog
  // must be destroyed before the window. Callers get this by declaring the dialog after the
  // window.
  std::unique_ptr<TOverlayOptionsDialog> dialog;
  if (clock)
    dialog = std::make_unique<TfrmAddTimestampOptions>(window);
  else
    dialog = std::make_unique<TfrmAddTextOptions>(window);
  dialog->show();
  if (!QTest::qWaitForWindowExposed(dialog.get())) qWarning("the option dialog was not exposed");
  return dialog;
}

// The same dialog object is shown again, so a control that changes here took its new state from
// the settings file during the showing, not from a new constructor.
void Reopen(QDialog *dialog) {
  dialog->close();
  dialog->show();
}

// A family the font dialog can show in all four styles.
QString PlainFamily() {
  // Without DejaVu Sans the first family listed is used; value(0) gives an empty string instead of
  // failing when the list is empty.
  const QStringList families = QFontDatabase::families();
  return families.contains("DejaVu Sans") ? QString("DejaVu Sans") : families.value(0);
}

// A font as the user picks it in the font dialog: a style of the family's own, a size, effects.
QFont PickedFont(const QString &family, int size, bool bold, bool italic, bool underline = false) {
  // This font stays the result when no style of the family matches; it then has the family and
  // size, but not the requested weight or slant.
  QFont font(family, size);
  // The first style that matches wins. For bold without italic, that is an upright style whose
  // weight is exactly QFont::Bold, so a semi-bold or condensed face is passed over.
  for (const QString &style : QFontDatabase::styles(family)) {
    const QFont candidate = QFontDatabase::font(family, style, size);
    const bool regular = candidate.weight() == (bold ? QFont::Bold : QFont::Normal) &&
                         (candidate.stretch() == QFont::Unstretched || candidate.stretch() == QFont::AnyStretch);
    if (regular && candidate.italic() == italic) {
      font = candidate;
      break;
    }
  }
  // Underline is an effect drawn on any face, not a style the family offers, so it is set after
  // the face has been chosen.
  font.setUnderline(underline);
  return font;
}

}  // namespace

// Each test builds a TTestWorld first, then the window, then the dialog, and they are destroyed in
// reverse. Stored values are checked through world.Settings(), which opens the settings file by
// path, apart from the dialog's own access to it.
class OptionDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test does not run a slot ending in _data as a test. The shared table is reached through the
  // _data slots that forward to it, so each of those tests runs once for the text dialog and once
  // for the clock dialog.
  void overlayDialogs_data() {
    QTest::addColumn<bool>("clock");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("backgroundKey");
    QTest::newRow("text") << false << "fontoptions"
                          << "baddtextbkcolor";
    QTest::newRow("clock") << true << "timestampoptions"
                           << "baddtimestampbkcolor";
  }

  void composition_data() { overlayDialogs_data(); }
  void composition() {
    QFETCH(bool, clock);
    TTestWorld world;
    auto window = world.ShowWindow();
    auto dialog = ShowOverlayDialog(window.get(), clock);
    QCOMPARE(dialog->objectName(), clock ? QString("TfrmAddTimestampOptions") : QString("TfrmAddTextOptions"));
    QCOMPARE(dialog->windowTitle(), clock ? QString("Add Time Stamp Options") : QString("Add Text Options"));
    auto *group = dialog->findChild<QGroupBox *>(clock ? "grpTimestamptPosition" : "grpTextPosition");
    QVERIFY(group);
    QCOMPARE(group->title(), QString("Position"));
    QCOMPARE(dialog->btnFontDialog->text(), QString("Font"));
    QCOMPARE(dialog->btnTextColor->text(), QString("Text Color"));
    QCOMPARE(dialog->btnBackgroundColor->text(), QString("Background Color"));
    QCOMPARE(dialog->btnCloseOptions->text(), QString("Close"));
    QCOMPARE(dialog->chkBkColor->text(), QString());
    // The background box sits left of its button.
    QVERIFY(dialog->chkBkColor->geometry().right() < dialog->btnBackgroundColor->geometry().left());
    // Nine buttons, tagged with their positions, three by three: 1 2 3 / 4 5 6 / 7 8 9.
    for (int position = 1; position <= 9; ++position) {
      auto *button = group->findChild<QToolButton *>(QString("SpeedButton%1").arg(position));
      QVERIFY(button);
      QCOMPARE(PositionTag(button), position);
      // Distances are counted in whole button sizes from button 1, and integer division drops the
      // small gaps between buttons. Button 6 must give column (6 - 1) % 3 = 2 and row (6 - 1) / 3
      // = 1.
      const QRect first = dialog->Positions().Button(1)->geometry();
      const QRect here = button->geometry();
      QCOMPARE((here.left() - first.left()) / here.width(), (position - 1) % 3);
      QCOMPARE((here.top() - first.top()) / here.height(), (position - 1) / 3);
    }
    // A fresh settings file: position 1, no background box.
    QCOMPARE(dialog->Positions().Pressed(), 1);
    QVERIFY(!dialog->chkBkColor->isChecked());
    QVERIFY(!dialog->btnBackgroundColor->isEnabled());
    // Opening the window and the dialog on a fresh settings file must not raise a message box.
    QVERIFY(world.boxes.Shown().isEmpty());
  }

  void positionButtonWritesAtOnceAndIsReadBack_data() { overlayDialogs_data(); }
  void positionButtonWritesAtOnceAndIsReadBack() {
    QFETCH(bool, clock);
    QFETCH(QString, section);
    TTestWorld world;
    auto window = world.ShowWindow();
    auto dialog = ShowOverlayDialog(window.get(), clock);
    const std::string key = section.toStdString();
    // The value is read back while the dialog is still open, so the click itself has to store it,
    // not the closing.
    QTest::mouseClick(dialog->Positions().Button(6), Qt::LeftButton);
    QCOMPARE(Read(world.Settings(), key.c_str(), "position"), std::string("6"));
    QCOMPARE(dialog->Positions().Pressed(), 6);
    // Pressing the button that is down stores it again and keeps it down.
    QTest::mouseClick(dialog->Positions().Button(6), Qt::LeftButton);
    QCOMPARE(dialog->Positions().Pressed(), 6);

    // This object writes to the file without the dialog knowing. The dialog still has 6 pressed,
    // so 9 after reopening can only come from the file.
    TIniFile ini = world.Settings();
    ini.WriteInteger(key, "position", 9);
    Reopen(dialog.get());
    QCOMPARE(dialog->Positions().Pressed(), 9);
    // A stored position outside 1..9 presses none; one that is not a number reads as 1.
    ini.WriteInteger(key, "position", 12);
    Reopen(dialog.get());
    QCOMPARE(dialog->Positions().Pressed(), 0);
    // Pressed() returning 0 is backed up by the buttons themselves: the 9 pressed before must have
    // been released, not just left out of the answer.
    for (int position = 1; position <= 9; ++position) QVERIFY(!dialog->Positions().Button(position)->isChecked());
    ini.WriteString(key, "position", "middle");
    Reopen(dialog.get());
    QCOMPARE(dialog->Positions().Pressed(), 1);
    // Showing the dialog writes no position of its own.
    QCOMPARE(Read(world.Settings(), key.c_str(), "position"), std::string("middle"));
  }

  void backgroundBoxStoresAndEnablesItsButton_data() { overlayDialogs_data(); }
  void backgroundBoxStoresAndEnablesItsButton() {
    QFETCH(bool, clock);
    QFETCH(QString, section);
    QFETCH(QString, backgroundKey);
    TTestWorld world;
    TIniFile ini = world.Settings();
    // The key is stored as false before the window exists, so the test starts from an explicit
    // value where composition covers the absent key.
    ini.WriteBool(section.toStdString(), backgroundKey.toStdString(), false);
    auto window = world.ShowWindow();
    auto dialog = ShowOverlayDialog(window.get(), clock);
    QVERIFY(!dialog->chkBkColor->isChecked());
    QVERIFY(!dialog->btnBackgroundColor->isEnabled());

    // The box has no caption, so the click is aimed near its left edge, where the indicator is. A
    // click at the centre of a wider widget could miss it.
    QTest::mouseClick(dialog->chkBkColor, Qt::LeftButton, {}, QPoint(6, dialog->chkBkColor->height() / 2));
    QVERIFY(dialog->chkBkColor->isChecked());
    QVERIFY(dialog->btnBackgroundColor->isEnabled());
    // The ini object dates from before the click, so this also needs its reads to pick up what the
    // dialog has written since. A checked box is stored as "1" and an unchecked one as "0".
    QCOMPARE(ini.ReadString(section.toStdString(), backgroundKey.toStdString(), ""), std::string("1"));

    Reopen(dialog.get());
    QVERIFY(dialog->chkBkColor->isChecked());
    QVERIFY(dialog->btnBackgroundColor->isEnabled());
    // A value changed behind the dialog's back is what the next showing shows.
    ini.WriteBool(section.toStdString(), backgroundKey.toStdString(), false);
    Reopen(dialog.get());
    QVERIFY(!dialog->chkBkColor->isChecked());
    QVERIFY(!dialog->btnBackgroundColor->isEnabled());
    QCOMPARE(ini.ReadString(section.toStdString(), backgroundKey.toStdString(), ""), std::string("0"));
  }

  void colourButtonsPresetAndStoreTheirColour_data() { overlayDialogs_data(); }
  void colourButtonsPresetAndStoreTheirColour() {
    QFETCH(bool, clock);
    QFETCH(QString, section);
    const std::string sec = section.toStdString();
    TTestWorld world;
    auto window = world.ShowWindow();
    auto dialog = ShowOverlayDialog(window.get(), clock);

    // A fresh file presets black; a colour without a name is stored as "$" and eight digits.
    QColor preset;
    QString shown;
    {
      // The answer is set up before the click because the click does not return until the colour
      // dialog has closed. The block ends its life before the next answer is made.
      TModalAnswer answer([&](QDialog *sub) {
        shown = sub->objectName();
        auto *colours = qobject_cast<QColorDialog *>(sub);
        // A dialog of another kind is rejected so that the click can return and the checks below
        // fail, instead of the test hanging.
        if (!colours) return sub->reject();
        preset = colours->currentColor();
        colours->setCurrentColor(QColor(0x12, 0x34, 0x56));
        colours->accept();
      });
      QTest::mouseClick(dialog->btnTextColor, Qt::LeftButton);
      QCOMPARE(answer.Count(), 1);
    }
    QCOMPARE(shown, QString("ColorDialog1"));
    QCOMPARE(preset, QColor(Qt::black));
    // The digits run blue, green, red after a zero byte. Red 0x12, green 0x34 and blue 0x56
    // therefore become 00 56 34 12.
    QCOMPARE(Read(world.Settings(), sec.c_str(), "textcolor"), std::string("$00563412"));

    // The background colour has its own key and dialog; a named colour is stored by its name.
    TIniFile ini = world.Settings();
    // The name is stored in capitals to show that reading ignores case, while the dialog writes
    // its own spelling, as in clWhite below.
    ini.WriteString(sec, "backgroundcolor", "CLRED");
    // The background button is disabled while its box is unchecked, and a click on it would do
    // nothing. The stored flag takes effect on the next showing, hence the reopening.
    ini.WriteBool(sec, clock ? "baddtimestampbkcolor" : "baddtextbkcolor", true);
    Reopen(dialog.get());
    {
      TModalAnswer answer([&](QDialog *sub) {
        shown = sub->objectName();
        auto *colours = qobject_cast<QColorDialog *>(sub);
        preset = colours->currentColor();
        colours->setCurrentColor(Qt::white);
        colours->accept();
      });
      QTest::mouseClick(dialog->btnBackgroundColor, Qt::LeftButton);
      QCOMPARE(answer.Count(), 1);
    }
    QCOMPARE(shown, QString("ColorDialog2"));
    QCOMPARE(preset, QColor(Qt::red));
    QCOMPARE(Read(world.Settings(), sec.c_str(), "backgroundcolor"), std::string("clWhite"));
    // Storing the background colour must leave the text colour from the first step as it was.
    QCOMPARE(Read(world.Settings(), sec.c_str(), "textcolor"), std::string("$00563412"));

    // Cancel writes nothing; the stored colour is the next preset.
    const QByteArray before = FileBytes(world.SettingsPath());
    // Green is chosen in both dialogs before the rejection, so a dialog that stored its current
    // colour on Cancel would change the file. Each preset must be the colour accepted earlier for
    // that button.
    for (QPushButton *button : {dialog->btnTextColor, dialog->btnBackgroundColor}) {
      TModalAnswer answer([&](QDialog *sub) {
        preset = qobject_cast<QColorDialog *>(sub)->currentColor();
        qobject_cast<QColorDialog *>(sub)->setCurrentColor(Qt::green);
        sub->reject();
      });
      QTest::mouseClick(button, Qt::LeftButton);
      QCOMPARE(answer.Count(), 1);
      QCOMPARE(preset, button == dialog->btnTextColor ? QColor(0x12, 0x34, 0x56) : QColor(Qt::white));
    }
    QCOMPARE(FileBytes(world.SettingsPath()), before);
  }

  void storedTextThatIsNoColourOpensNoDialog() {
    TTestWorld world;
    TIniFile ini = world.Settings();
    ini.WriteString("fontoptions", "textcolor", "clSunset");
    auto window = world.ShowWindow();
    auto dialog = ShowOverlayDialog(window.get(), false);
    // No dialog is expected. If one did open, this would close it and count it, so the test would
    // fail at the count instead of blocking.
    TModalAnswer answer([](QDialog *sub) { sub->reject(); });
    QTest::mouseClick(dialog->btnTextColor, Qt::LeftButton);
    QCOMPARE(answer.Count(), 0);
    // The error arrives as a message box, which the world's TBoxWatcher answers and records while
    // the click is still being handled.
    QCOMPARE(world.boxes.Shown().size(), 1);
    QCOMPARE(world.boxes.Shown()[0].title, QString("Lumo Screen Recorder"));
    QCOMPARE(world.boxes.Shown()[0].text, QString("'clSunset' is not a valid integer value"));
    // The unreadable text stays in the file; the failed attempt does not replace it with a
    // default.
    QCOMPARE(Read(world.Settings(), "fontoptions", "textcolor"), std::string("clSunset"));
  }

  void fontButtonPresetsAndStoresTheFont_data() { overlayDialogs_data(); }
  void fontButtonPresetsAndStoresTheFont() {
    QFETCH(bool, clock);
    QFETCH(QString, section);
    const std::string sec = section.toStdString();
    TTestWorld world;
    auto window = world.ShowWindow();
    auto dialog = ShowOverlayDialog(window.get(), clock);
    const QString family = PlainFamily();

    // A fresh file: the face "Default" and size 0 give the application's font, all four styles on.
    QFont preset;
    QString shown;
    {
      TModalAnswer answer([&](QDialog *sub) {
        auto *fonts = qobject_cast<QFontDialog *>(sub);
        // The name is recorded only after this check, so a dialog of another kind leaves shown
        // empty and fails the comparison below.
        if (!fonts) return sub->reject();
        shown = fonts->objectName();
        preset = fonts->currentFont();
        fonts->setCurrentFont(PickedFont(family, 14, false, false));
        fonts->accept();
      });
      QTest::mouseClick(dialog->btnFontDialog, Qt::LeftButton);
      QCOMPARE(answer.Count(), 1);
    }
    QCOMPARE(shown, QString("FontDialog1"));
    // QFontInfo gives the family really in use, which can differ from the one the application font
    // asks for.
    QCOMPARE(preset.family(), QFontInfo(QApplication::font()).family());
    // Absent style keys read as on, unlike keys that are present but empty, which read as off in
    // the last step of this test.
    QVERIFY(preset.bold() && preset.italic() && preset.underline() && preset.strikeOut());
    QVERIFY(preset.pointSize() > 0);

    // A plain font: empty style keys, written after the size and before the face name.
    const TIniFile ini = world.Settings();
    QCOMPARE(Read(ini, sec.c_str(), "font-size"), std::string("14"));
    // Read returns "<missing>" for an absent key, so an empty result proves that each key was
    // written without a value.
    for (const char *key : {"font-fsBold", "font-fsItalic", "font-fsUnderline", "font-fsStrikeOut"})
      QVERIFY2(Read(ini, sec.c_str(), key).empty(), key);
    QCOMPARE(Read(ini, sec.c_str(), "font-name"), family.toStdString());
    const QString text = world.SettingsText();
    const QStringList order = {
        "font-size=", "font-fsBold=", "font-fsItalic=", "font-fsUnderline=", "font-fsStrikeOut=", "font-name="};
    // Each neighbouring pair is compared by its position in the raw text, because reading by key
    // cannot show the order in the file.
    for (int i = 1; i < order.size(); ++i) QVERIFY(text.indexOf(order[i - 1]) < text.indexOf(order[i]));

    // Bold and underlined at 20 points; the stored font is the next preset, and Cancel writes nothing.
    {
      TModalAnswer answer([&](QDialog *sub) {
        auto *fonts = qobject_cast<QFontDialog *>(sub);
        fonts->setCurrentFont(PickedFont(family, 20, true, false, true));
        fonts->accept();
      });
      QTest::mouseClick(dialog->btnFontDialog, Qt::LeftButton);
      QCOMPARE(answer.Count(), 1);
    }
    QCOMPARE(Read(ini, sec.c_str(), "font-size"), std::string("20"));
    // A style that is on is stored as its own name and one that is off as an empty value, so bold
    // gives "fsBold" and italic gives nothing.
    QCOMPARE(Read(ini, sec.c_str(), "font-fsBold"), std::string("fsBold"));
    QCOMPARE(Read(ini, sec.c_str(), "font-fsItalic"), std::string());
    QCOMPARE(Read(ini, sec.c_str(), "font-fsUnderline"), std::string("fsUnderline"));
    QCOMPARE(Read(ini, sec.c_str(), "font-fsStrikeOut"), std::string());
    const QByteArray before = FileBytes(world.SettingsPath());
    {
      TModalAnswer answer([&](QDialog *sub) {
        auto *fonts = qobject_cast<QFontDialog *>(sub);
        preset = fonts->currentFont();
        // A different size without bold or underline is set before the rejection, so storing it by
        // mistake would alter the bytes compared below.
        fonts->setCurrentFont(QFont(family, 9));
        fonts->reject();
      });
      QTest::mouseClick(dialog->btnFontDialog, Qt::LeftButton);
      QCOMPARE(answer.Count(), 1);
    }
    QCOMPARE(FileBytes(world.SettingsPath()), before);
    QCOMPARE(preset.family(), family);
    QCOMPARE(preset.pointSize(), 20);
    // The empty italic and strike-out keys must come back as off, which closes the round trip from
    // the font picked at 20 points.
    QVERIFY(preset.bold() && preset.underline() && !preset.italic() && !preset.strikeOut());
  }

  void clockDialogLoadsItsFontWhenShown_data() {
    QTest::addColumn<QString>("storedSize");
    QTest::addColumn<int>("size");
    // The expected size of the second row is worked out at run time, since the application's font
    // depends on the machine.
    QTest::newRow("18 points") << "18" << 18;
    // A size that is no number reads as 0, the application's size.
    QTest::newRow("not a number") << "large" << QFontInfo(QApplication::font()).pointSize();
  }
  void clockDialogLoadsItsFontWhenShown() {
    QFETCH(QString, storedSize);
    QFETCH(int, size);
    TTestWorld world;
    const QString family = PlainFamily();
    TIniFile ini = world.Settings();
    // The font is stored before the dialog is created, so its first showing already has something
    // to load.
    ini.WriteString("timestampoptions", "font-size", storedSize.toStdString());
    ini.WriteString("timestampoptions", "font-name", family.toStdString());
    // The second flag is the italic one; the other three styles are stored as off.
    WriteFontStyles(ini, "timestampoptions", {false, true, false, false});
    auto window = world.ShowWindow();
    auto dialog = ShowOverlayDialog(window.get(), true);
    // The font button is never clicked here. The font dialog must already hold the stored font
    // once the clock dialog is shown.
    const QFont loaded = dialog->FontDialog1->currentFont();
    QCOMPARE(loaded.family(), family);
    QCOMPARE(loaded.pointSize(), size);
    QVERIFY(loaded.italic() && !loaded.bold());
  }

  void watermarkDialogStoresItsPosition() {
    TTestWorld world;
    auto window = world.ShowWindow();
    // The dialog lives on the stack with the window as its parent. Being declared later, it is
    // destroyed first and leaves the parent's child list before the window could delete it.
    TfrmAddImageOptions dialog(window.get());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QString("Add Watermark Options"));
    QCOMPARE(dialog.grpImagePosition->objectName(), QString("grpImagePosition"));
    QCOMPARE(dialog.grpImagePosition->title(), QString("Position"));
    QCOMPARE(dialog.btnCloseOptions->text(), QString("Close"));
    QCOMPARE(dialog.grpImagePosition->findChildren<QToolButton *>().size(), 9);
    QCOMPARE(dialog.Positions().Pressed(), 1);

    QTest::mouseClick(dialog.Positions().Button(8), Qt::LeftButton);
    QCOMPARE(Read(world.Settings(), "imageoptions", "position"), std::string("8"));
    // Only the watermark's own key.
    QCOMPARE(Read(world.Settings(), "fontoptions", "position"), std::string("<missing>"));
    Reopen(&dialog);
    QCOMPARE(dialog.Positions().Pressed(), 8);
    TIniFile ini = world.Settings();
    // Zero lies just below the range 1..9 and, like 12 in the overlay dialogs, must leave no
    // button pressed.
    ini.WriteInteger("imageoptions", "position", 0);
    Reopen(&dialog);
    QCOMPARE(dialog.Positions().Pressed(), 0);
  }

  void optionsButtonOpensTheDialogModallyAndCloseEndsIt() {
    TTestWorld world;
    auto window = world.ShowWindow();
    // The options button gets a real mouse click later, so its page is brought to the front and
    // the time stamp is switched on first.
    window->PageControl1->setCurrentWidget(window->TabSheet3);
    window->chkAddTimestamp->setChecked(true);
    TIniFile ini = world.Settings();
    ini.WriteInteger("timestampoptions", "position", 3);
    bool modal = false;
    // Pressed() uses 0 for no button, so -1 marks an action that never read the position.
    int pressed = -1;
    std::string storedWhileOpen;
    // The action must be waiting before the click, which blocks while the dialog is open.
    // Capturing locals by reference works because they are read only after that click has
    // returned.
    OnNextModalDialog([&](QDialog *dialog) {
      modal = dialog->isModal();
      auto *options = qobject_cast<TOverlayOptionsDialog *>(dialog);
      // Rejecting an unexpected dialog lets the click return; pressed then keeps -1 and the
      // comparison fails.
      if (!options) return dialog->reject();
      pressed = options->Positions().Pressed();
      // A position pressed in the open dialog is in the file before the dialog closes.
      QTest::mouseClick(options->Positions().Button(4), Qt::LeftButton);
      storedWhileOpen = Read(world.Settings(), "timestampoptions", "position");
      // Closing through the dialog's own button ends the modal loop, and without it the click that
      // opened the dialog would not return.
      QTest::mouseClick(options->btnCloseOptions, Qt::LeftButton);
    });
    QTest::mouseClick(window->btnAddTimeStamp, Qt::LeftButton);
    QVERIFY(modal);
    QCOMPARE(pressed, 3);
    QCOMPARE(storedWhileOpen, std::string("4"));
    // The closed dialog is still found as a child of the window: closing hides it and does not
    // delete it.
    auto *dialog = window->findChild<TfrmAddTimestampOptions *>();
    QVERIFY(dialog && !dialog->isVisible());
  }

  void unwritableSettingsShowUnableToWrite() {
    TTestWorld world;
    // A program folder that is a regular file: no write can succeed, even as root.
    const QString blocker = world.Root() + "/program-is-a-file";
    // Opening for writing creates the file, and closing it at once leaves an empty regular file
    // where the path needs a folder.
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString path = blocker + "/lumoscreenrecorder.ini";
    // The path is changed before the window is created, so start-up already runs with the
    // unwritable settings.
    world.SetSettingsPath(path);
    auto window = world.ShowWindow();
    // Start-up may show boxes of its own with this path, so later counts are taken relative to
    // this number.
    const qsizetype startup = world.boxes.Shown().size();
    auto dialog = ShowOverlayDialog(window.get(), false);
    QTest::mouseClick(dialog->Positions().Button(5), Qt::LeftButton);
    // One click on a position must give exactly one message, with the full path of the settings
    // file in it.
    QCOMPARE(world.boxes.Shown().size(), startup + 1);
    QCOMPARE(world.boxes.Shown().last().text, "Unable to write to " + path);
    // The button stays down; the next showing reads the default.
    QCOMPARE(dialog->Positions().Pressed(), 5);
    // Position 5 never reached the file, so the next showing falls back to 1, as with a fresh
    // settings file.
    Reopen(dialog.get());
    QCOMPARE(dialog->Positions().Pressed(), 1);
  }
};

// The caller must have created the QApplication, since the tests build widgets. The result is that
// of qExec, which is 0 when no test failed.
int RunOptionDialogsTest(int argc, char **argv) {
  OptionDialogsTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace lumo::test

#include "OptionDialogsTest.moc"
