// The interface language against the test display: the Language menu built from the files found,
// what a language file changes in the main window and the option dialogs, files that are partial,
// removed or broken, and the shipped files.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include "DialogsTestSupport.h"
#include "MainWindowTestSupport.h"
#include "recorder/AddImageOptions.h"
#include "recorder/AddTextOptions.h"
#include "recorder/AddTimestampOptions.h"
#include "recorder/Language.h"

namespace lumo::test {

namespace {

QStringList MenuCaptions(const TfrmMain &window) {
  QStringList captions;
  for (const QAction *item : window.mniLanguage->actions()) captions << item->text();
  return captions;
}

// Chooses the language whose menu item has that caption, as a click would.
bool Choose(TfrmMain &window, const QString &caption) {
  // Compares the exact caption and takes the first match. A caption that is not in the menu gives
  // false, which the tests turn into a failure with QVERIFY.
  for (QAction *item : window.mniLanguage->actions()) {
    if (item->text() != caption) continue;
    item->trigger();
    return true;
  }
  return false;
}

// One line "btnStart.Caption=&Starten" becomes the section header, that line and a final newline.
// An empty list still yields the header, followed by a blank line. The text is stored as UTF-8,
// which the accented captions below depend on.
QByteArray Translations(const QStringList &lines) {
  return ("[Translations]\n" + lines.join("\n") + "\n").toUtf8();
}

// The window and the three dialogs it translates, which the window creates on the first choice.
struct TWindows {
  TfrmMain *main;
  TfrmAddTextOptions *text;
  TfrmAddTimestampOptions *clock;
  TfrmAddImageOptions *image;
};

// Looks the dialogs up by type among the window's children, so a dialog that has not been created
// yet comes back as null and callers must check for it. The pointers are borrowed and die with the
// window.
TWindows Windows(TfrmMain &window) {
  return {&window, window.findChild<TfrmAddTextOptions *>(), window.findChild<TfrmAddTimestampOptions *>(),
          window.findChild<TfrmAddImageOptions *>()};
}

// The captions of all four windows, by window and name; hints are left out.
QMap<QString, QString> AllCaptions(TfrmMain &window) {
  QMap<QString, QString> captions;
  const TWindows windows = Windows(window);
  const QList<QPair<QString, QWidget *>> all = {
      {"main", windows.main}, {"text", windows.text}, {"clock", windows.clock}, {"image", windows.image}};
  for (const auto &[prefix, widget] : all) {
    // Before the first choice the dialogs may not exist, and then the map holds "main/" keys only.
    // Tests that compare two maps have to allow for keys that appear later.
    if (!widget) continue;
    const QMap<QString, TTexts> texts = ComponentTexts(widget);
    // The prefix keeps components of the same name apart: btnFontDialog exists in two dialogs and
    // becomes "text/btnFontDialog" and "clock/btnFontDialog".
    for (auto it = texts.begin(); it != texts.end(); ++it) captions[prefix + "/" + it.key()] = it.value().text;
  }
  return captions;
}

// The keys of a language file's section, in file order.
QStringList TranslationKeys(const QString &path) {
  QFile file(path);
  // An unreadable file gives an empty list, which fails the caller's check on the number of keys.
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList keys;
  bool inSection = false;
  for (const QByteArray &raw : file.readAll().split('\n')) {
    // Trimming also removes the carriage return of files with CRLF line ends, which would
    // otherwise spoil the comparison with the header.
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.startsWith('[')) {
      // Each header line switches the state, so keys before the section or after the next header
      // are ignored.
      inSection = line == "[Translations]";
    } else if (inSection && line.contains('=')) {
      // Cuts at the first equals sign, so a text may contain more of them:
      // "btnStart.Caption=&Start" gives "btnStart.Caption". A repeated key is listed twice.
      keys << line.section('=', 0, 0).trimmed();
    }
  }
  return keys;
}

}  // namespace

class LanguageTest : public QObject {
  Q_OBJECT

 private slots:
  void menuListsTheKnownLanguagesFound_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("captions");
    // Latin.ini is written just like German.ini but gets no menu item, so the extension alone is
    // not enough.
    QTest::newRow("German and Latin") << QStringList{"German.ini", "Latin.ini"} << QStringList{"deutsch"};
    // Both the name and the extension have to match in case, so none of these five files is
    // listed.
    QTest::newRow("names of another case or extension")
        << QStringList{"german.ini", "GERMAN.ini", "French.INI", "Spanish.ini.bak", "Russian.txt"} << QStringList{};
    QTest::newRow("empty folder") << QStringList{} << QStringList{};
    QStringList ten;
    QStringList captions;
    // Built from the program's own table, so a language added there is covered without touching
    // this row.
    for (const TKnownLanguage &language : kKnownLanguages) {
      ten << QString::fromUtf8(language.fileName) + ".ini";
      captions << QString::fromUtf8(language.caption);
    }
    QTest::newRow("all ten") << ten << captions;
  }
  void menuListsTheKnownLanguagesFound() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, captions);
    TTestWorld world;
    // The folder and its files must be in place before ShowWindow, because the menu is built from
    // what is found then.
    TLanguageFolder folder(world.Root() + "/language");
    // A bare section header is enough here, since the menu goes by file names and not by contents.
    for (const QString &file : files) folder.Write(file, Translations({}));
    auto window = world.ShowWindow();
    QStringList shown = MenuCaptions(*window);
    // In the order the folder lists its files.
    QStringList expected;
    for (const QString &name : ListLanguageFiles())
      if (!LanguageMenuCaption(name).isEmpty()) expected << LanguageMenuCaption(name);
    // The first comparison checks the order, using the program's own listing and caption
    // functions. The second, on sorted lists, checks the result against the captions of the row,
    // so a mistake in those functions does not cancel itself out.
    QCOMPARE(shown, expected);
    shown.sort();
    captions.sort();
    QCOMPARE(shown, captions);
  }

  void noLanguageFolderLeavesTheMenuEmpty() {
    TTestWorld world;
    TLanguageFolder folder(world.Root() + "/language");
    // Only the directory goes; LUMO_LANGUAGE_DIR still names its path, so the window starts with a
    // folder that does not exist.
    QVERIFY(QDir(folder.Path()).removeRecursively());
    auto window = world.ShowWindow();
    QVERIFY(window->mniLanguage->actions().isEmpty());
    QCOMPARE(window->mniLanguage->title(), QString("Language"));
  }

  void fileNamingOnlyTheStartCaptionChangesOnlyIt() {
    TTestWorld world;
    TLanguageFolder folder(world.Root() + "/language");
    folder.Write("German.ini", Translations({"btnStart.Caption=&Starten"}));
    auto window = world.ShowWindow();
    const QString hint = window->btnStart->toolTip();
    QMap<QString, QString> before = AllCaptions(*window);
    QVERIFY(Choose(*window, "deutsch"));
    QMap<QString, QString> after = AllCaptions(*window);
    // take() removes the changed caption while reading it. With the same key removed from the
    // older map, whatever is left in the two has to be equal.
    QCOMPARE(after.take("main/btnStart"), QString("&Starten"));
    before.remove("main/btnStart");
    // The dialogs the window created for the choice show their own captions.
    for (auto it = after.begin(); it != after.end(); ++it)
      if (!it.key().startsWith("main/")) before.insert(it.key(), it.value());
    // The dialogs' entries were copied over from the newer map, so this proves something about the
    // main window only. The check of "text/btnFontDialog" below covers a dialog's caption
    // separately.
    QCOMPARE(after, before);
    QCOMPARE(window->btnStart->toolTip(), hint);
    QCOMPARE(AllCaptions(*window).value("text/btnFontDialog"), QString("Font"));
  }

  void eachKindOfComponentTakesItsTexts() {
    TTestWorld world;
    TLanguageFolder folder(world.Root() + "/language");
    // Covers one key or more for each kind of component, then keys that must have no effect, then
    // the list entries. The spaces around "Aide" are deliberate: they must survive reading.
    folder.Write("French.ini", Translations({
                                   "lblPreset.Caption=Préréglage :",
                                   "chkAddText.Caption=Ajouter un texte",
                                   "rdoMono.Caption=Mono (un canal)",
                                   "btnStop.Caption=Arrê&ter",
                                   "btnStop.Hint=Alt+T arrête l'enregistrement.",
                                   "btnDefault.Hint=Valeurs par défaut",
                                   "grpaudio.Caption=Audio",
                                   "TabSheet3.Caption=Filigrane",
                                   "mniLanguage.Caption=Langue",
                                   "mniHelp.Caption= Aide ",
                                   "btnFontDialog.Caption=Police",
                                   "grpTextPosition.Caption=Place du texte",
                                   "grpTimestamptPosition.Caption=Place de l'heure",
                                   "grpImagePosition.Caption=Place de l'image",
                                   "btnCloseOptions.Caption=Fermer",
                                   // Edit boxes, combo boxes, picture buttons and window captions keep theirs.
                                   "edtTimestamp.Caption=Heure",
                                   "cmbFormat.Caption=Format",
                                   "imgbtnfc.Caption=Partager",
                                   "frmMain.Caption=Enregistreur",
                                   "TfrmAddTextOptions.Caption=Options",
                                   // The sound source list's fixed entries take theirs; a source's
                                   // description is the server's.
                                   "cmbSoundSource.SystemSound.Caption=Son du système",
                                   "cmbSoundSource.MicrophoneAndSystemSound.Caption=Micro et son du système",
                               }));
    auto window = world.ShowWindow();
    QVERIFY(Choose(*window, "français"));
    auto *preset = window->findChild<QLabel *>("lblPreset");
    QCOMPARE(preset->text(), QString("Préréglage :"));
    // A label's hint is its caption, and its layout gives it at least its caption's width.
    QCOMPARE(preset->toolTip(), QString("Préréglage :"));
    // The new width arrives only when the layout is next processed, so the check retries while
    // events run instead of reading it once.
    QTRY_VERIFY(preset->width() >= preset->fontMetrics().horizontalAdvance("Préréglage :"));
    // Labels the file does not name are fitted to their caption too; the status line spans the window.
    auto *channel = window->findChild<QLabel *>("lblChannel");
    QCOMPARE(channel->toolTip(), QString("Channel:"));
    QVERIFY(channel->width() >= channel->fontMetrics().horizontalAdvance("Channel:"));
    QTRY_VERIFY(window->lblRecorderStatus->width() > window->width() - 20);

    QCOMPARE(window->chkAddText->text(), QString("Ajouter un texte"));
    // The file has no hint for this check box, yet its hint follows the new caption. The same
    // holds for rdoMono below, while btnStop has a Hint key of its own and shows that text.
    QCOMPARE(window->chkAddText->toolTip(), QString("Ajouter un texte"));
    QCOMPARE(window->chkMouse->toolTip(), QString("Doesn't capture the mouse."));
    QCOMPARE(window->rdoMono->text(), QString("Mono (un canal)"));
    QCOMPARE(window->rdoMono->toolTip(), QString("Mono (un canal)"));
    QCOMPARE(window->btnStop->text(), QString("Arrê&ter"));
    QCOMPARE(window->btnStop->toolTip(), QString("Alt+T arrête l'enregistrement."));
    QCOMPARE(window->btnDefault->toolTip(), QString("Valeurs par défaut"));
    // Only the hint of this button is in the file, so its caption must stay as designed. Caption
    // and Hint are applied independently.
    QCOMPARE(window->btnDefault->text(), QString("Default"));
    QCOMPARE(window->grpaudio->title(), QString("Audio"));
    QCOMPARE(window->PageControl1->tabText(window->PageControl1->indexOf(window->TabSheet3)), QString("Filigrane"));
    QCOMPARE(window->mniLanguage->title(), QString("Langue"));
    QCOMPARE(window->mniHelp->text(), QString(" Aide "));
    // These components are named in the file as well, but their contents are not captions and must
    // not be overwritten.
    QCOMPARE(window->edtTimestamp->text(), QString("Recording "));
    QCOMPARE(window->cmbFormat->currentText(), QString("mp4"));
    QCOMPARE(window->cmbSoundSource->itemText(0), QString("Default input"));
    QCOMPARE(window->cmbSoundSource->itemText(1), QString("Son du système"));
    QCOMPARE(window->cmbSoundSource->itemText(2), QString("Micro et son du système"));
    // Only the visible text of an entry is translated. The data behind it identifies the source
    // and has to stay the same in every language.
    QCOMPARE(window->cmbSoundSource->itemData(2).toString(), QString("-1+monitor"));
    QCOMPARE(window->imgbtnfc->text(), QString());
    QCOMPARE(window->windowTitle(), QString("Lumo Screen Recorder free version 3.6017 "));

    const TWindows windows = Windows(*window);
    // No test code created these dialogs, so finding them shows that the choice did. It also
    // guards the pointers used below.
    QVERIFY(windows.text && windows.clock && windows.image);
    QCOMPARE(windows.text->btnFontDialog->text(), QString("Police"));
    // Keys carry no window name, so the single btnFontDialog line reaches both dialogs that have
    // such a button, and btnCloseOptions reaches three.
    QCOMPARE(windows.clock->btnFontDialog->text(), QString("Police"));
    QCOMPARE(windows.text->grpTextPosition->title(), QString("Place du texte"));
    QCOMPARE(windows.clock->grpTimestamptPosition->title(), QString("Place de l'heure"));
    QCOMPARE(windows.image->grpImagePosition->title(), QString("Place de l'image"));
    for (QPushButton *close :
         {windows.text->btnCloseOptions, windows.clock->btnCloseOptions, windows.image->btnCloseOptions})
      QCOMPARE(close->text(), QString("Fermer"));
    QCOMPARE(windows.text->windowTitle(), QString("Add Text Options"));
    // The Options button shows the translated dialog it created.
    window->PageControl1->setCurrentWidget(window->TabSheet3);
    window->chkAddText->setChecked(true);
    QString shownFont;
    // The handler must be registered before the click, because the click does not return until the
    // modal dialog closes, and reject() is what closes it. If no dialog came up, shownFont would
    // stay empty and the last comparison would fail.
    OnNextModalDialog([&](QDialog *dialog) {
      shownFont = dialog->findChild<QPushButton *>("btnFontDialog")->text();
      dialog->reject();
    });
    QTest::mouseClick(window->btnAddTextOptions, Qt::LeftButton);
    QCOMPARE(shownFont, QString("Police"));
  }

  void secondLanguageKeepsTheTextsItDoesNotName() {
    TTestWorld world;
    TLanguageFolder folder(world.Root() + "/language");
    folder.Write("German.ini", Translations({"btnStart.Caption=&Starten", "btnExit.Caption=&Beenden",
                                             "TabSheet1.Caption=Einstellungen", "btnCloseOptions.Caption=Schließen"}));
    // Names a single component, so the other three German texts have nothing to replace them.
    folder.Write("English.ini", Translations({"btnStart.Caption=&Start"}));
    auto window = world.ShowWindow();
    QVERIFY(Choose(*window, "deutsch"));
    QVERIFY(Choose(*window, "english"));
    QCOMPARE(window->btnStart->text(), QString("&Start"));
    // Choices build on each other: a language changes what its file names and does not first go
    // back to the designed texts. After deutsch and then english, the exit button therefore still
    // reads "&Beenden".
    QCOMPARE(window->btnExit->text(), QString("&Beenden"));
    QCOMPARE(window->PageControl1->tabText(0), QString("Einstellungen"));
    QCOMPARE(Windows(*window).image->btnCloseOptions->text(), QString("Schließen"));
  }

  void removedOrBrokenFileChangesNothing_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("remove");
    QTest::newRow("removed after start-up") << Translations({"btnStart.Caption=&Starten"}) << true;
    QTest::newRow("empty file") << QByteArray() << false;
    // Differs from the real header by one missing letter, so a loose match on the section name
    // would be caught here.
    QTest::newRow("other section") << QByteArray("[Translation]\nbtnStart.Caption=&Starten\n") << false;
    QTest::newRow("no section") << QByteArray("btnStart.Caption=&Starten\n") << false;
    static const char binary[] = "\x00\xff\xfe[\x01\x02=\x03\n\x89PNG\r\n\x1a\n";
    // The length is passed explicitly because the data starts with a zero byte, and a constructor
    // that looks for the terminator would give an empty array. The array is 18 bytes long and the
    // subtracted one is the terminator, leaving 17.
    QTest::newRow("binary bytes") << QByteArray(binary, sizeof binary - 1) << false;
  }
  void removedOrBrokenFileChangesNothing() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, remove);
    TTestWorld world;
    TLanguageFolder folder(world.Root() + "/language");
    folder.Write("German.ini", bytes);
    auto window = world.ShowWindow();
    // A file that is empty or unreadable as a language file still gets its menu item, as only its
    // name counts.
    QCOMPARE(MenuCaptions(*window), QStringList{"deutsch"});
    // The dialogs as the program entry creates them.
    window->SetOptionDialogs(new TfrmAddTextOptions(window.get()), new TfrmAddTimestampOptions(window.get()),
                             new TfrmAddImageOptions(window.get()));
    // Deleted after the menu was built, so the item can still be chosen while its file is gone.
    if (remove) QVERIFY(QFile::remove(folder.Path() + "/German.ini"));
    // Taken with the dialogs already created, so both maps have the same keys and can be compared
    // directly.
    const QMap<QString, QString> before = AllCaptions(*window);
    const QString hint = window->btnStart->toolTip();
    QVERIFY(Choose(*window, "deutsch"));
    QCOMPARE(AllCaptions(*window), before);
    QCOMPARE(window->btnStart->toolTip(), hint);
    // A failed choice is silent: it must not bring up a message box either.
    QVERIFY(world.boxes.Shown().isEmpty());
  }

  void choiceIsNotStoredAndARestartShowsTheDesignedTexts() {
    TTestWorld world;
    TLanguageFolder folder(world.Root() + "/language");
    folder.Write("German.ini", Translations({"btnStart.Caption=&Starten", "chkMouse.Caption=Ohne Mauszeiger",
                                             "grpvideo.Caption=Video", "TabSheet4.Caption=Über"}));
    QMap<QString, QString> designed;
    QByteArray settings;
    {
      auto window = world.ShowWindow();
      designed = AllCaptions(*window);
      // Taken before the choice, so anything that the choice writes to the settings shows up as a
      // difference.
      settings = world.SettingsText().toUtf8();
      QVERIFY(Choose(*window, "deutsch"));
      QCOMPARE(window->btnStart->text(), QString("&Starten"));
      QCOMPARE(window->chkMouse->text(), QString("Ohne Mauszeiger"));
      // Nothing of the choice reaches the settings file.
      QCOMPARE(world.SettingsText().toUtf8(), settings);
    }
    // The first window was destroyed at the end of the block, while the world and the folder live
    // on. This one therefore starts with the same settings and with German.ini still present, and
    // must not pick the language up again.
    auto window = world.ShowWindow();
    QCOMPARE(window->btnStart->text(), QString("&Start"));
    QCOMPARE(window->chkMouse->text(), QString("Doesn't capture the mouse."));
    QCOMPARE(window->grpvideo->title(), QString("Video Option"));
    QCOMPARE(window->PageControl1->tabText(3), QString("About"));
    // Both maps were taken before any choice in their window, so they cover the same set of
    // components.
    QCOMPARE(AllCaptions(*window), designed);
    QCOMPARE(MenuCaptions(*window), QStringList{"deutsch"});
  }

  void shippedFilesNameRealComponentsAndEnglishRestoresTheDesign() {
    TTestWorld world;
    const QString shipped = QStringLiteral(LUMO_SHIPPED_LANGUAGE_DIR);
    qputenv("LUMO_LANGUAGE_DIR", shipped.toUtf8());
    auto window = world.ShowWindow();
    qunsetenv("LUMO_LANGUAGE_DIR");
    const QStringList files = QDir(shipped).entryList({"*.ini"}, QDir::Files);
    QVERIFY(files.contains("English.ini"));
    // One menu item for each file: a shipped file whose name is not a known language would make
    // the menu shorter than the folder listing.
    QCOMPARE(MenuCaptions(*window).size(), files.size());

    // Create the dialogs with the English texts, then take the design of all four windows.
    qputenv("LUMO_LANGUAGE_DIR", shipped.toUtf8());
    QVERIFY(Choose(*window, "english"));
    // Taken after choosing English rather than at start-up, so that the dialogs are included. The
    // texts of English.ini are thus the reference for the other languages.
    const QMap<QString, QString> designed = AllCaptions(*window);
    QMap<QString, QString> hints;
    // Captions leave hints out, so the buttons' hints are kept separately. Buttons of the same
    // name in different dialogs share one entry, which means the check at the end expects them to
    // have the same hint.
    for (QPushButton *button : window->findChildren<QPushButton *>()) hints[button->objectName()] = button->toolTip();

    QSet<QString> names;
    // Drops the window prefix, "text/btnFontDialog" becoming "btnFontDialog", because the keys in
    // the files do not say which window they mean.
    for (const QString &key : designed.keys()) names.insert(key.section('/', 1));
    for (const QString &file : files) {
      // Removes the four characters of ".ini", so "German.ini" gives "German".
      const QString language = file.chopped(4);
      QVERIFY2(!LanguageMenuCaption(language).isEmpty(), qPrintable(file));
      const QStringList keys = TranslationKeys(shipped + "/" + file);
      // Catches a file whose section is missing or nearly empty, for which the loop below would
      // pass without checking much.
      QVERIFY2(keys.size() > 40, qPrintable(file));
      for (const QString &key : keys) {
        // "component.Caption", or "list.entry.Caption" for a list's fixed entry.
        const QString name = key.section('.', 0, -2), kind = key.section('.', -1);
        QVERIFY2(names.contains(name), qPrintable(file + ": " + key));
        QVERIFY2(kind == "Caption" || kind == "Hint", qPrintable(file + ": " + key));
      }
      if (language == "English") continue;
      QVERIFY(Choose(*window, LanguageMenuCaption(language)));
      // Without this a file that changes nothing would also pass the way back to English.
      QVERIFY2(AllCaptions(*window) != designed, qPrintable(file));
      QVERIFY(Choose(*window, "english"));
      // Since a choice leaves unnamed texts alone, this holds only if English.ini names each
      // caption that the other language changed. A key added to one of the other files needs its
      // counterpart there.
      QCOMPARE(AllCaptions(*window), designed);
      for (QPushButton *button : window->findChildren<QPushButton *>())
        QCOMPARE(button->toolTip(), hints.value(button->objectName()));
    }
    qunsetenv("LUMO_LANGUAGE_DIR");
  }
};

// Returns the result of qExec, which is zero when all tests passed, so the caller can combine it
// with other test classes.
int RunLanguageTest(int argc, char **argv) {
  LanguageTest test;
  return QTest::qExec(&test, argc, argv);
}

}  // namespace lumo::test

#include "LanguageTest.moc"
