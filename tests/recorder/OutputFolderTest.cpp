// The output folder dialog's tree, its Ok rule and CD-ROM refusal, and Browse and Open.
#include "OutputFolderTest.h"

#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeView>
#include <QtTest>

#include "MainWindowTestSupport.h"
#include "recorder/Directory.h"

namespace lumo::test {

namespace {

// Goes through the model because the tree only holds an index. With no current row the path is
// empty, so a comparison with a real folder fails cleanly.
QString CurrentFolder(const TfmDirectory &dialog) {
  return dialog.FolderModel()->filePath(dialog.stview_selectdir->currentIndex());
}

// Waits until the tree has listed at least count folders below path.
bool WaitForChildren(TfmDirectory &dialog, const QString &path, int count) {
  // QFileSystemModel lists folders on a background thread, so rowCount is 0 until the listing
  // arrives. fetchMore starts it, and qWaitFor keeps events running so that the rows can be added.
  // After five seconds the result is false, which callers turn into a failed check.
  QFileSystemModel *model = dialog.FolderModel();
  const QModelIndex parent = model->index(path);
  if (model->canFetchMore(parent)) model->fetchMore(parent);
  return QTest::qWaitFor([&] { return model->rowCount(parent) >= count; }, 5000);
}

// Runs Browse with the folder chosen by choose (which ends the dialog).
void Browse(TfrmMain &window, std::function<void(TfmDirectory &)> choose) {
  // The handler has to be registered before the click, because the click does not return until the
  // modal dialog has ended. That also keeps the locals captured by reference alive while the
  // handler runs.
  bool ran = false;
  OnNextModalDialog([&](QDialog *dialog) {
    auto *directory = qobject_cast<TfmDirectory *>(dialog);
    // QVERIFY returns from the lambda only, so ran stays false and the check after the click fails
    // as well.
    QVERIFY(directory);
    // Set before choose runs, so a check that fails in there is not also reported as a dialog that
    // never appeared.
    ran = true;
    choose(*directory);
    // A failed check above must not leave the dialog waiting for a user.
    if (directory->isVisible()) directory->reject();
  });
  QTest::mouseClick(window.btnBrowse, Qt::LeftButton);
  QVERIFY(ran);
}

// The comparison guards the click: if the tree did not take the folder, the function returns
// without pressing Ok and Browse rejects the dialog.
void ChooseWithOk(TfmDirectory &dialog, const QString &folder) {
  dialog.SelectFolder(folder);
  QCOMPARE(CurrentFolder(dialog), folder);
  QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
}

}  // namespace

void OutputFolderTest::dialogOpensAtHomeWithItsControls() {
  TTestWorld world;
  auto window = world.ShowWindow();
  Browse(*window, [&](TfmDirectory &dialog) {
    QCOMPARE(dialog.windowTitle(), QString("Browse"));
    QCOMPARE(dialog.size(), QSize(322, 351));
    QCOMPARE(dialog.lbl1->text(), QString("Please select an output directory:"));
    QCOMPARE(dialog.btnOk->text(), QString("Ok"));
    QCOMPARE(dialog.btnCancel->text(), QString("Cancel"));
    QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // Home is the folder inside the test world, not that of the user running the test.
    QCOMPARE(CurrentFolder(dialog), world.Root() + "/home");
    QVERIFY(dialog.btnOk->isEnabled());
    // Folders only.
    QFileSystemModel *model = dialog.FolderModel();
    QVERIFY(model->filter().testFlag(QDir::Dirs));
    QVERIFY(!model->filter().testFlag(QDir::Files));
    QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
  });
  // The dialog is still found after Cancel, as a child of the main window: ending it hides it but
  // does not delete it.
  QCOMPARE(window->findChild<TfmDirectory *>()->parentWidget(), window.get());
}

// Ordinary folders anywhere in the tree, those right below "/" included, can be chosen; a folder
// no file can be created in cannot.
void OutputFolderTest::okFollowsWhetherTheFolderCanTakeARecording() {
  TTestWorld world;
  for (const char *name : {"a", "b", "c", "d", "e", "f"}) QVERIFY(QDir().mkpath(world.Root() + "/tree/" + name));
  // Shown directly and not through Browse, so no modal loop runs and the test can step through
  // selections itself.
  TfmDirectory dialog;
  const QString readOnly = world.Root() + "/tree/c";
  // Replacing the check makes the outcome independent of the rights of the account that runs the
  // test. Only tree/c counts as unwritable.
  dialog.SetWritableCheck([&](const QString &path) { return path != readOnly; });
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  // The loop below uses rows 0 to 5 of "/", so six folders must be listed first.
  QVERIFY(WaitForChildren(dialog, "/", 6));

  QFileSystemModel *model = dialog.FolderModel();
  const QModelIndex root = model->index("/");
  // "/" is a top-level item of the model, so its rows are the folders right below the root.
  QCOMPARE(root.parent(), QModelIndex());
  for (int row = 0; row < 6; ++row) {
    dialog.stview_selectdir->setCurrentIndex(model->index(row, 0, root));
    QVERIFY2(dialog.btnOk->isEnabled(), qPrintable(model->filePath(model->index(row, 0, root))));
  }
  for (const char *folder : {"/home", "/etc", "/tmp"}) {
    // Not each machine has all three folders; a missing one is skipped.
    if (!QFileInfo(folder).isDir()) continue;
    dialog.SelectFolder(folder);
    QVERIFY2(dialog.btnOk->isEnabled(), folder);
  }
  // A right click selects too, and Ok follows it.
  QVERIFY(WaitForChildren(dialog, world.Root() + "/tree", 6));
  QTreeView *tree = dialog.stview_selectdir;
  // The six names sort as a to f, so row 2 is c, the refused folder, and row 3 is d. The name is
  // compared because the row number depends on that sorting.
  const QModelIndex third = model->index(2, 0, model->index(world.Root() + "/tree"));
  QCOMPARE(model->fileName(third), QString("c"));
  tree->scrollTo(third);
  // The row's rectangle is only usable once the tree has scrolled and laid it out; a click outside
  // the viewport would select nothing.
  QTRY_VERIFY(tree->viewport()->rect().contains(tree->visualRect(third)));
  QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, tree->visualRect(third).center());
  QCOMPARE(tree->currentIndex(), third);
  QVERIFY(!dialog.btnOk->isEnabled());
  // Moving on to d shows that Ok comes back after a refused folder.
  dialog.stview_selectdir->setCurrentIndex(model->index(3, 0, model->index(world.Root() + "/tree")));
  QVERIFY(dialog.btnOk->isEnabled());
  dialog.reject();
}

void OutputFolderTest::browseOkReachesTheBoxAndTheSettings() {
  TTestWorld world;
  auto window = world.ShowWindow();
  const QString chosen = world.Root() + "/chosen folder";
  QVERIFY(QDir().mkpath(chosen));
  // Stays valid after Browse returns, since the window keeps the dialog. The second Browse
  // compares against it.
  TfmDirectory *seen = nullptr;
  Browse(*window, [&](TfmDirectory &dialog) {
    seen = &dialog;
    ChooseWithOk(dialog, chosen);
  });
  QVERIFY(!seen->isVisible());
  QCOMPARE(seen->selectedPath, chosen);
  QCOMPARE(window->edtDir->text(), chosen);
  QCOMPARE(world.Settings().ReadString("settings", "OutPutDir", ""), chosen.toStdString());
  // The dialog is reused and starts at home again.
  Browse(*window, [&](TfmDirectory &dialog) {
    QCOMPARE(&dialog, seen);
    QCOMPARE(CurrentFolder(dialog), world.Root() + "/home");
    dialog.btnCancel->click();
  });
}

void OutputFolderTest::choosingTheShownFolderWritesNothing() {
  TTestWorld world;
  auto window = world.ShowWindow();
  const QString shown = window->edtDir->text();
  TIniFile ini = world.Settings();
  // Plants a value that differs from the shown folder. Had Ok written the setting again, the
  // marker would be gone.
  ini.WriteString("settings", "OutPutDir", "marker");
  Browse(*window, [&](TfmDirectory &dialog) { ChooseWithOk(dialog, shown); });
  QCOMPARE(window->edtDir->text(), shown);
  QCOMPARE(ini.ReadString("settings", "OutPutDir", ""), std::string("marker"));
}

void OutputFolderTest::cancelAndTheCloseBoxKeepTheFolder() {
  TTestWorld world;
  auto window = world.ShowWindow();
  const QString first = world.Root() + "/first";
  const QString other = world.Root() + "/other";
  QVERIFY(QDir().mkpath(first) && QDir().mkpath(other));
  Browse(*window, [&](TfmDirectory &dialog) { ChooseWithOk(dialog, first); });
  QCOMPARE(window->edtDir->text(), first);

  Browse(*window, [&](TfmDirectory &dialog) {
    dialog.SelectFolder(other);
    QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
    // Empty although an earlier Browse ended with Ok and the tree stood on another folder, so a
    // cancelled run leaves no stale choice.
    QVERIFY(dialog.selectedPath.isEmpty());
  });
  QCOMPARE(window->edtDir->text(), first);

  // The box meanwhile shows another folder: the close box does not bring back the last Ok.
  {
    // Blocks the box's change signal for this one call, so the text changes without its handlers
    // running and the setting still holds first.
    QSignalBlocker quiet(window->edtDir);
    window->edtDir->setText(other);
  }
  Browse(*window, [&](TfmDirectory &dialog) { ChooseWithOk(dialog, first); });
  Browse(*window, [&](TfmDirectory &dialog) {
    dialog.SelectFolder(other);
    dialog.close();
  });
  QCOMPARE(window->edtDir->text(), first);
  QCOMPARE(world.Settings().ReadString("settings", "OutPutDir", ""), first.toStdString());
  QVERIFY(window->findChild<TfmDirectory *>()->selectedPath.isEmpty());
}

void OutputFolderTest::aFolderOnACdRomIsRefused() {
  TTestWorld world;
  auto window = world.ShowWindow();
  const QString disc = world.Root() + "/cdrom";
  QVERIFY(QDir().mkpath(disc));
  const QString before = window->edtDir->text();
  // Built here so that its CD-ROM check can be replaced before the window uses it for Browse.
  auto *dialog = new TfmDirectory(window.get());
  QStringList asked;
  dialog->SetCdRomCheck([&](const QString &path) {
    asked << path;
    return path == disc;
  });
  window->SetSelectionWindows(dialog, nullptr);

  Browse(*window, [&](TfmDirectory &shown) {
    ChooseWithOk(shown, disc);
    // The refusal was answered by the watcher; the dialog is still open.
    QVERIFY(shown.isVisible());
    QVERIFY(shown.selectedPath.isEmpty());
    shown.btnCancel->click();
  });
  // One entry means that the check ran for the Ok click alone, not for selecting the folder or for
  // Cancel.
  QCOMPARE(asked, QStringList{disc});
  QCOMPARE(world.boxes.Shown().size(), 1);
  QCOMPARE(world.boxes.Shown()[0].title, QString("Lumo Screen Recorder"));
  QCOMPARE(world.boxes.Shown()[0].text,
           QString("Output folder cannot be located in CD-ROM.Please select another folder."));
  QCOMPARE(world.boxes.Shown()[0].icon, QMessageBox::Information);
  QCOMPARE(window->edtDir->text(), before);
}

void OutputFolderTest::openHandsTheFolderToTheDesktop() {
  TTestWorld world;
  auto window = world.ShowWindow();
  const QString folder = window->edtDir->text();
  QTest::mouseClick(window->btnOpen, Qt::LeftButton);
  // The world records the address, so no file manager has to start.
  QCOMPARE(world.openedUrls.size(), 1);
  QCOMPARE(world.openedUrls[0], QUrl::fromLocalFile(folder));
  QCOMPARE(world.openedUrls[0].scheme(), QString("file"));
  QCOMPARE(world.openedUrls[0].toLocalFile(), folder);
  QVERIFY(world.boxes.Shown().isEmpty());
}

void OutputFolderTest::openWithAShortBoxOpensNothing() {
  TTestWorld world;
  auto window = world.ShowWindow();
  {
    QSignalBlocker quiet(window->edtDir);
    // Two characters are too short to open, while the three of "/vi" below are enough. Only the
    // number of opened addresses is checked there, because "/vi" may not be creatable and Open
    // then falls back to another folder.
    window->edtDir->setText("/v");
  }
  QTest::mouseClick(window->btnOpen, Qt::LeftButton);
  QVERIFY(world.openedUrls.isEmpty());
  {
    QSignalBlocker quiet(window->edtDir);
    window->edtDir->setText("/vi");
  }
  QTest::mouseClick(window->btnOpen, Qt::LeftButton);
  QCOMPARE(world.openedUrls.size(), 1);
}

void OutputFolderTest::openReplacesAnUncreatableFolder() {
  TTestWorld world;
  auto window = world.ShowWindow();
  // A folder below a regular file cannot be created, even by root.
  const QString blocker = world.Root() + "/blocker";
  QFile file(blocker);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.close();
  const QString folder = blocker + "/recordings";
  TIniFile ini = world.Settings();
  // Written to the settings only; the box still shows its former folder. The warning below names
  // this path, so Open takes the folder from the settings.
  ini.WriteString("settings", "OutPutDir", folder.toStdString());

  QTest::mouseClick(window->btnOpen, Qt::LeftButton);
  const QString fallback = world.Root() + "/home/MyVideos";
  QCOMPARE(world.boxes.Shown().size(), 1);
  QCOMPARE(world.boxes.Shown()[0].title, QString("Warning"));
  QCOMPARE(world.boxes.Shown()[0].text,
           "Can not create output directory:" + folder + ".It will create default directory" + fallback);
  QVERIFY(QDir(fallback).exists());
  // The fallback replaces the bad setting as well as being created and opened.
  QCOMPARE(ini.ReadString("settings", "OutPutDir", ""), fallback.toStdString());
  QCOMPARE(world.openedUrls, QList<QUrl>{QUrl::fromLocalFile(fallback)});
}

}  // namespace lumo::test
