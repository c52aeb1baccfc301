// Region selection against the test display: the drag over the frozen desktop picture, its rubber
// band, the outline around the region on the live screen, and the region boxes' handlers.
#include "RegionSelectionTest.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include "MainWindowTestSupport.h"
#include "recorder/DrawScreen.h"
#include "recorder/FormatTables.h"

namespace lumo::test {

namespace {

// The outline's colour. The screen checks compare with it exactly, so a ring in another shade
// fails just as a missing one does.
const QColor kGreen(0, 128, 0);

// Delivers the event directly to target and returns once it is handled, without the X server. The
// point at is in target's own coordinates. As in Qt's own events, button is the one that changed
// and held is the state afterwards: a move passes NoButton as button, a release passes NoButton as
// held.
void SendMouse(QWidget *target, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint at) {
  QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, held, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// Window 0 is the whole desktop, so this shows what is really on the display, overlapping windows
// included, not what a single widget would paint.
QImage ScreenPicture() {
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// Takes image pixels. They equal the widget coordinates used in the tests as long as the primary
// screen starts at 0,0 and is not scaled.
QColor PixelAt(const QImage &picture, int x, int y) {
  return QColor(picture.pixel(x, y));
}

// The boxes as text, not numbers, so an empty box or a stray character stays visible in a
// comparison.
struct TBoxes {
  QString left, top, width, height;
};

TBoxes BoxesOf(const TfrmMain &window) {
  return {window.edtLeft->text(), window.edtTop->text(), window.edtW->text(), window.edtH->text()};
}

// Fills the boxes without typing or moving the focus, so nothing that depends on keys or on
// leaving a box is set off. Tests of that behaviour send real keys.
void SetRegion(TfrmMain &window, int left, int top, int width, int height) {
  window.edtLeft->setText(QString::number(left));
  window.edtTop->setText(QString::number(top));
  window.edtW->setText(QString::number(width));
  window.edtH->setText(QString::number(height));
}

// Qt emits activated only when a user picks an entry, so it is emitted by hand. The index is set
// first, because a handler that reads it from the combo box must find the new one.
void Choose(QComboBox *combo, int index) {
  combo->setCurrentIndex(index);
  emit combo->activated(index);
}

}  // namespace

// The click on Select Region returns only after the modal window has closed, so the callback is
// registered before it and does all its work while the click is still running.
void RegionSelectionTest::xdotoolDragOnTheFrozenPictureSetsBoxesAndSettings() {
  TTestWorld world;
  auto window = world.ShowWindow();
  TForm2 form2;
  window->SetSelectionWindows(nullptr, &form2);
  // Gives Select Region something to change: an outline on the screen, and a stored preset of "2"
  // that must outlive the switch to "Customize".
  Choose(window->cmbPreset, rpCenter);
  QVERIFY(window->RegionOutline());

  // A failed check inside a lambda leaves only that lambda, so the results are carried out in
  // these variables and checked after the click. The -1 makes a drag that never ran fail the
  // comparison with 0.
  bool checkedWhileShown = false, closedByRelease = false;
  int xdotool = -1;
  OnNextModalDialog([&](QDialog *dialog) {
    // Checks in a lambda of their own: a failure must still close the window below.
    [&] {
      QCOMPARE(dialog, &form2);
      QVERIFY(QTest::qWaitForWindowExposed(dialog));
      QCOMPARE(form2.geometry(), QGuiApplication::primaryScreen()->geometry());
      QCOMPARE(form2.image1->cursor().shape(), Qt::CrossCursor);
      QVERIFY(!form2.Snapshot().isNull());
      // Select Region closes the outline, shows "Customize" without storing it, and stops the poll.
      QVERIFY(!window->RegionOutline());
      QCOMPARE(window->cmbPreset->currentIndex(), int(rpCustomize));
      QCOMPARE(world.Settings().ReadString("settings", "preset", ""), std::string("2"));
      QVERIFY(!window->Timer1->isActive());
      checkedWhileShown = true;
    }();
    // The drag goes through the X server as a user's would.
    if (checkedWhileShown)
      xdotool = QProcess::execute("xdotool", {"mousemove", "100", "50", "mousedown", "1", "mousemove", "250", "150",
                                              "mousemove", "400", "250", "mouseup", "1"});
    // QProcess::execute blocks this thread, so the window handles the drag only while this wait
    // runs the event loop. If the window stays open it is rejected, since the click that opened it
    // would otherwise not return.
    closedByRelease = QTest::qWaitFor([dialog] { return !dialog->isVisible(); }, 5000);
    if (!closedByRelease) dialog->reject();
  });
  QTest::mouseClick(window->btnSelect, Qt::LeftButton);
  QVERIFY(checkedWhileShown);
  QCOMPARE(xdotool, 0);
  QVERIFY(closedByRelease);

  const TBoxes boxes = BoxesOf(*window);
  // The drag runs from 100,50 to 400,250. The size is the plain difference, 400 - 100 = 300 and
  // 250 - 50 = 200, without counting the end pixel.
  QCOMPARE(boxes.left, QString("100"));
  QCOMPARE(boxes.top, QString("50"));
  QCOMPARE(boxes.width, QString("300"));
  QCOMPARE(boxes.height, QString("200"));
  const TIniFile ini = world.Settings();
  QCOMPARE(ini.ReadString("settings", "left", ""), std::string("100"));
  QCOMPARE(ini.ReadString("settings", "top", ""), std::string("50"));
  QCOMPARE(ini.ReadString("settings", "width", ""), std::string("300"));
  QCOMPARE(ini.ReadString("settings", "height", ""), std::string("200"));
  QCOMPARE(ini.ReadString("settings", "preset", ""), std::string("2"));
  QVERIFY(window->Timer1->isActive());
  QVERIFY(window->isVisible());
  QCOMPARE(form2.image1->cursor().shape(), Qt::ArrowCursor);
}

void RegionSelectionTest::dragsGiveTheBandsRectangle_data() {
  QTest::addColumn<int>("button");
  QTest::addColumn<QPoint>("press");
  QTest::addColumn<QList<QPoint>>("moves");
  QTest::addColumn<QStringList>("boxes");  // left, top, width, height
  // The numbers the test puts in the boxes before the drag. All four differ, so two swapped boxes
  // would show.
  const QStringList unchanged = {"7", "8", "9", "11"};
  QTest::newRow("down and right") << int(Qt::LeftButton) << QPoint(100, 50) << QList<QPoint>{{220, 90}, {400, 250}}
                                  << QStringList{"100", "50", "300", "200"};
  // The corner is the smaller of each coordinate, 100 and 50, and the size is the distance, 300 by
  // 200, so no negative width comes out.
  QTest::newRow("up and left is the band's rectangle")
      << int(Qt::LeftButton) << QPoint(400, 250) << QList<QPoint>{{100, 50}} << QStringList{"100", "50", "300", "200"};
  QTest::newRow("right button") << int(Qt::RightButton) << QPoint(10, 20) << QList<QPoint>{{30, 60}}
                                << QStringList{"10", "20", "20", "40"};
  QTest::newRow("middle button only presses")
      << int(Qt::MiddleButton) << QPoint(10, 20) << QList<QPoint>{{30, 60}} << unchanged;
  // With no move there is no band, and the boxes must keep their values rather than take a region
  // of size 0 at 300,300.
  QTest::newRow("press and release without moving")
      << int(Qt::LeftButton) << QPoint(300, 300) << QList<QPoint>{} << unchanged;
}

void RegionSelectionTest::dragsGiveTheBandsRectangle() {
  QFETCH(int, button);
  QFETCH(QPoint, press);
  QFETCH(QList<QPoint>, moves);
  QFETCH(QStringList, boxes);
  TTestWorld world;
  auto window = world.ShowWindow();
  SetRegion(*window, 7, 8, 9, 11);
  TForm2 form2;
  window->SetSelectionWindows(nullptr, &form2);

  const auto pressed = Qt::MouseButton(button);
  OnNextModalDialog([&](QDialog *dialog) {
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    SendMouse(form2.image1, QEvent::MouseButtonPress, pressed, pressed, press);
    for (const QPoint &at : moves) SendMouse(form2.image1, QEvent::MouseMove, Qt::NoButton, pressed, at);
    // The release comes at the last point of the drag. An empty list has no last element, so the
    // press point stands in for it.
    SendMouse(form2.image1, QEvent::MouseButtonRelease, pressed, Qt::NoButton, moves.isEmpty() ? press : moves.last());
    // SendMouse has returned, so the release is fully handled and the window must be closed
    // already, in the rows with unchanged boxes too. The reject comes before QFAIL because QFAIL
    // leaves the lambda, and an open window would keep the click below from returning.
    if (dialog->isVisible()) {
      dialog->reject();
      QFAIL("the release did not close the selection window");
    }
  });
  QTest::mouseClick(window->btnSelect, Qt::LeftButton);
  QVERIFY(!form2.isVisible());
  const TBoxes shown = BoxesOf(*window);
  QCOMPARE(QStringList({shown.left, shown.top, shown.width, shown.height}), boxes);
  // The settings must agree with the boxes in the unchanged rows as well: 7, 8, 9 and 11 have to
  // be stored there.
  const TIniFile ini = world.Settings();
  QCOMPARE(QStringList({QString::fromStdString(ini.ReadString("settings", "left", "")),
                        QString::fromStdString(ini.ReadString("settings", "top", "")),
                        QString::fromStdString(ini.ReadString("settings", "width", "")),
                        QString::fromStdString(ini.ReadString("settings", "height", ""))}),
           boxes);
  QVERIFY(window->Timer1->isActive());
}

void RegionSelectionTest::escapeEndsTheSelectionAndRestartsThePoll() {
  TTestWorld world;
  auto window = world.ShowWindow();
  TForm2 form2;
  window->SetSelectionWindows(nullptr, &form2);
  OnNextModalDialog([](QDialog *dialog) {
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QTest::keyClick(dialog, Qt::Key_Escape);
    if (dialog->isVisible()) {
      dialog->reject();
      QFAIL("Escape did not close the selection window");
    }
  });
  QTest::mouseClick(window->btnSelect, Qt::LeftButton);
  QVERIFY(!form2.isVisible());
  QVERIFY(window->Timer1->isActive());
  // No region was set in this test, so 800 is the width the window starts with, and Escape must
  // leave it alone.
  QCOMPARE(window->edtW->text(), QString("800"));
}

void RegionSelectionTest::bandIsDrawnByExclusiveOrOverTheHeldPicture() {
  // A known picture on the screen when the snapshot is taken, gone by the time the window shows.
  QWidget backdrop(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  backdrop.setAutoFillBackground(true);
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(200, 100, 50));
  backdrop.setPalette(palette);
  backdrop.setGeometry(0, 0, 500, 400);
  backdrop.show();
  QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
  // Showing a window does not mean its pixels are on the display yet. A snapshot taken before this
  // wait ends could miss the colour.
  QTRY_COMPARE(PixelAt(ScreenPicture(), 150, 120), QColor(200, 100, 50));

  TForm2 form2;
  form2.TakeSnapshot();
  backdrop.hide();
  // Once the colour has left the screen, finding it again below can only come from the snapshot.
  QTRY_VERIFY(PixelAt(ScreenPicture(), 150, 120) != QColor(200, 100, 50));
  form2.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form2));
  SendMouse(form2.image1, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {100, 50});
  SendMouse(form2.image1, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {300, 200});
  // Held still while shown: two snapshot periods later the picture is still the old desktop (the
  // periods passing are the behaviour under test, so a wait for time).
  QTest::qWait(1100);

  const QImage picture = ScreenPicture();
  // Exclusive or with 128 in green alone turns 100 into 228 and leaves red and blue as they are. A
  // second pass over the same pixel would give 228 ^ 128 = 100, the picture again.
  const QColor banded(200, 100 ^ 128, 50);
  QCOMPARE(PixelAt(picture, 150, 120), QColor(200, 100, 50));
  QCOMPARE(PixelAt(picture, 100, 120), banded);  // left edge: the press column
  QCOMPARE(PixelAt(picture, 299, 120), banded);  // right edge: the column before the pointer
  QCOMPARE(PixelAt(picture, 150, 50), banded);   // top edge
  QCOMPARE(PixelAt(picture, 150, 199), banded);  // bottom edge
  // The pointer's own column and row stay outside the band, which covers columns 100 to 299 and
  // rows 50 to 199. Column 101 below shows that the line is one pixel wide.
  QCOMPARE(PixelAt(picture, 300, 120), QColor(200, 100, 50));
  QCOMPARE(PixelAt(picture, 150, 200), QColor(200, 100, 50));
  QCOMPARE(PixelAt(picture, 101, 120), QColor(200, 100, 50));
  form2.reject();
}

void RegionSelectionTest::showRegionRingsTheRegionFromOutside() {
  TTestWorld world;
  auto window = world.ShowWindow();
  SetRegion(*window, 10, 10, 320, 240);
  QTest::mouseClick(window->btnShow, Qt::LeftButton);
  QWidget *outline = window->RegionOutline();
  QVERIFY(outline);
  QVERIFY(QTest::qWaitForWindowExposed(outline));
  // Two pixels are added on each side: 10 - 2 = 8 for the corner, 320 + 4 = 324 and 240 + 4 = 244
  // for the size.
  QCOMPARE(outline->geometry(), QRect(8, 8, 324, 244));
  const Qt::WindowFlags flags = outline->windowFlags();
  QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
  QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
  // Window types share bits, and a splash screen has all those of Qt::Tool, so the whole type
  // field is compared instead of testing a flag.
  QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
  // The mask is in the outline's own coordinates, where the region starts at 2,2. Cutting the
  // region out leaves only the ring.
  QCOMPARE(outline->mask(), QRegion(0, 0, 324, 244).subtracted(QRegion(2, 2, 320, 240)));

  // On the screen: green just outside the region, none of it inside the recorded pixels.
  QImage picture;
  // The comma expression grabs a new picture at each try, and the one that passes is kept for the
  // pixel checks below.
  QTRY_VERIFY((picture = ScreenPicture(), PixelAt(picture, 8, 100) == kGreen));
  for (const QPoint ring : {QPoint(8, 8), QPoint(9, 100), QPoint(330, 100), QPoint(331, 251), QPoint(100, 9),
                            QPoint(100, 250), QPoint(100, 251)})
    QVERIFY2(PixelAt(picture, ring.x(), ring.y()) == kGreen,
             qPrintable(QString("ring at %1,%2").arg(ring.x()).arg(ring.y())));
  // Walks the region's outermost rows and columns, 10 and 249 and then 10 and 329, where a ring
  // set one pixel too far in would show first.
  for (int x = 10; x < 330; ++x)
    for (int y : {10, 249})
      QVERIFY2(PixelAt(picture, x, y) != kGreen, qPrintable(QString("inside at %1,%2").arg(x).arg(y)));
  for (int y = 10; y < 250; ++y)
    for (int x : {10, 329})
      QVERIFY2(PixelAt(picture, x, y) != kGreen, qPrintable(QString("inside at %1,%2").arg(x).arg(y)));

  // Showing again replaces the outline; Close Region takes it down.
  QPointer<QWidget> first = outline;
  QTest::mouseClick(window->btnShow, Qt::LeftButton);
  QVERIFY(window->RegionOutline() && window->RegionOutline() != first);
  // The QPointer becomes null when the widget is destroyed, so this checks that the old outline is
  // deleted and not just hidden. The retry allows for deletion through the event loop.
  QTRY_VERIFY(!first);
  QPointer<QWidget> second = window->RegionOutline();
  QTest::mouseClick(window->btnClose, Qt::LeftButton);
  QVERIFY(!window->RegionOutline());
  QTRY_VERIFY(!second);
  QTRY_VERIFY(PixelAt(ScreenPicture(), 8, 100) != kGreen);
  // Closing with none shown is harmless.
  QTest::mouseClick(window->btnClose, Qt::LeftButton);
  QVERIFY(world.boxes.Shown().isEmpty());
}

void RegionSelectionTest::presetsShowAOnePixelOutline() {
  TTestWorld world;
  auto window = world.ShowWindow();
  // QApplication::focusWidget is null while no window of the application is active, so the focus
  // check below depends on this.
  window->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(window.get()));
  Choose(window->cmbPreset, rpFullScreen);
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  QWidget *outline = window->RegionOutline();
  QVERIFY(outline);
  // A ring of one pixel around the full screen lies beyond the screen's edges, so its geometry and
  // mask are checked instead of pixels.
  QCOMPARE(outline->geometry(), QRect(-1, -1, screen.width() + 2, screen.height() + 2));
  QCOMPARE(outline->mask(), QRegion(0, 0, screen.width() + 2, screen.height() + 2)
                                .subtracted(QRegion(1, 1, screen.width(), screen.height())));
  QCOMPARE(QApplication::focusWidget(), window->btnStart);
  // An outline still shown goes with the window.
  QPointer<QWidget> shown = outline;
  window.reset();
  // Checked without a retry: the outline must be gone by the time the window's destruction ends.
  QVERIFY(!shown);
}

void RegionSelectionTest::leavingABoxShowsTheOutlineAndFocusesStart() {
  TTestWorld world;
  auto window = world.ShowWindow();
  window->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(window.get()));
  SetRegion(*window, 10, 10, 320, 240);
  QTest::mouseClick(window->btnShow, Qt::LeftButton);
  QPointer<QWidget> before = window->RegionOutline();

  window->edtW->setFocus();
  // The typed digits replace the selection; without it they would join the 320 already in the box.
  window->edtW->selectAll();
  QTest::keyClicks(window->edtW, "640");
  QCOMPARE(window->edtW->text(), QString("640"));
  // Tab leaves the box. The focus must then end on Start, wherever the tab order would have put
  // it.
  QTest::keyClick(window->edtW, Qt::Key_Tab);
  QVERIFY(window->RegionOutline() && window->RegionOutline() != before);
  QCOMPARE(window->RegionOutline()->geometry(), QRect(8, 8, 644, 244));
  QCOMPARE(QApplication::focusWidget(), window->btnStart);
  QCOMPARE(world.Settings().ReadString("settings", "width", ""), std::string("640"));
}

void RegionSelectionTest::aBoxWithoutIntegerShowsTheErrorAndNoOutline() {
  TTestWorld world;
  auto window = world.ShowWindow();
  window->edtW->setText("");
  QTest::mouseClick(window->btnShow, Qt::LeftButton);
  QCOMPARE(world.boxes.Shown().size(), 1);
  QCOMPARE(world.boxes.Shown()[0].text, QString("'' is not a valid integer value"));
  QCOMPARE(world.boxes.Shown()[0].icon, QMessageBox::Critical);
  // After the error an outline object exists but was never made visible, so a non-null
  // RegionOutline does not by itself mean that something is on the screen.
  QVERIFY(window->RegionOutline());
  QVERIFY(!window->RegionOutline()->isVisible());
  // The next Show Region with good values replaces the hidden window.
  window->edtW->setText("50");
  QTest::mouseClick(window->btnShow, Qt::LeftButton);
  QVERIFY(window->RegionOutline()->isVisible());
  // Only the width was changed, to 50. The rest are the starting values: 10 - 2 = 8 for the
  // corner, 50 + 4 = 54 and 600 + 4 = 604 for the size.
  QCOMPARE(window->RegionOutline()->geometry(), QRect(8, 8, 54, 604));
}

void RegionSelectionTest::regionBoxesTakeOnlyDigits_data() {
  QTest::addColumn<QString>("box");
  // These are Qt object names, which the test looks up with findChild; a renamed box fails there
  // and is not skipped.
  for (const char *box : {"edtLeft", "edtTop", "edtW", "edtH"}) QTest::newRow(box) << QString(box);
}

void RegionSelectionTest::regionBoxesTakeOnlyDigits() {
  QFETCH(QString, box);
  TTestWorld world;
  auto window = world.ShowWindow();
  auto *edit = window->findChild<QLineEdit *>(box);
  QVERIFY(edit);
  const QString before = edit->text();
  // At the end of the text, a Backspace that got through after a refused letter would remove the
  // last digit, and the 5 typed later is appended as the final comparison expects.
  edit->setCursorPosition(before.size());
  QTest::keyClick(edit, Qt::Key_A);
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClick(edit, Qt::Key_Minus);
  QCOMPARE(edit->text(), before);
  QTest::keyClick(edit, Qt::Key_5);
  QCOMPARE(edit->text(), before + "5");
}

}  // namespace lumo::test
