// The main window's layouts against the test display: in every shipped language, on every page and
// with a long status text, no control's text is wider than the control, no two controls overlap and
// none leaves the window. Registered once as it is and once at a scale factor of 2.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include "MainWindowTestSupport.h"

namespace lumo::test {

namespace {

// The widgets a user sees: visible children that are not windows of their own.
QList<QWidget *> VisibleControls(QWidget *window) {
  QList<QWidget *> controls;
  for (QWidget *child : window->findChildren<QWidget *>()) {
    if (child->isWindow() || !child->isVisibleTo(window)) continue;
    controls << child;
  }
  return controls;
}

QString Describe(const QWidget *widget) {
  QRect r = widget->geometry();
  return QString("%1 (%2) at %3,%4 %5x%6")
      .arg(widget->objectName(), widget->metaObject()->className())
      .arg(r.x())
      .arg(r.y())
      .arg(r.width())
      .arg(r.height());
}

// The width the control needs to show its whole caption, or -1 when it shows none of its own.
int NeededWidth(const QWidget *widget) {
  if (const auto *label = qobject_cast<const QLabel *>(widget)) {
    if (label->text().isEmpty() || label->wordWrap()) return -1;
    return label->minimumSizeHint().width();
  }
  if (qobject_cast<const QPushButton *>(widget) || qobject_cast<const QCheckBox *>(widget) ||
      qobject_cast<const QRadioButton *>(widget))
    return widget->sizeHint().width();
  if (const auto *group = qobject_cast<const QGroupBox *>(widget)) return group->minimumSizeHint().width();
  return -1;
}

// Every fault of the window's present page, as text.
QStringList Faults(TfrmMain &window) {
  QStringList faults;
  const QRect client(QPoint(0, 0), window.size());
  const QList<QWidget *> controls = VisibleControls(&window);
  for (QWidget *widget : controls) {
    if (!widget->isVisible()) continue;  // on a page not shown now
    const QRect inWindow(widget->mapTo(&window, QPoint(0, 0)), widget->size());
    if (!client.contains(inWindow)) faults << "leaves the window: " + Describe(widget);
    const int needed = NeededWidth(widget);
    if (needed > widget->width()) faults << QString("text needs %1 px: ").arg(needed) + Describe(widget);
    if (const auto *label = qobject_cast<const QLabel *>(widget);
        label && label->wordWrap() && label->hasHeightForWidth())
      if (label->heightForWidth(label->width()) > label->height())
        faults << QString("wrapped text needs %1 px high: ").arg(label->heightForWidth(label->width())) +
                      Describe(widget);
    if (const auto *bar = qobject_cast<const QTabBar *>(widget))
      for (int i = 0; i < bar->count(); ++i)
        if (bar->tabRect(i).width() < bar->fontMetrics().horizontalAdvance(bar->tabText(i)))
          faults << "tab cut: " + bar->tabText(i);
  }
  // Siblings side by side never overlap.
  for (QWidget *a : controls) {
    if (!a->isVisible() || qobject_cast<QTabBar *>(a)) continue;
    for (QWidget *b : controls) {
      if (a >= b || !b->isVisible() || b->parentWidget() != a->parentWidget() || qobject_cast<QTabBar *>(b)) continue;
      // The tab widget's own parts (its bar and pages) and the group boxes' frames hold children.
      if (qobject_cast<QTabWidget *>(a->parentWidget())) continue;
      if (a->geometry().intersects(b->geometry())) faults << "overlap: " + Describe(a) + " and " + Describe(b);
    }
  }
  return faults;
}

void ChooseLanguage(TfrmMain &window, const QString &caption) {
  for (QAction *item : window.mniLanguage->actions())
    if (item->text() == caption) {
      item->trigger();
      return;
    }
  QFAIL(qPrintable("no language item " + caption));
}

}  // namespace

class LayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { qputenv("LUMO_LANGUAGE_DIR", LUMO_SHIPPED_LANGUAGE_DIR); }

  void everyLanguageFitsOnEveryPage_data() {
    QTest::addColumn<QString>("caption");
    QTest::newRow("design texts") << QString();
    for (const char *caption : {"中文简体", "中文繁體", "english", "français", "deutsch", "日本の", "português",
                                "русский", "español", "tiếng Việt"})
      QTest::newRow(caption) << QString::fromUtf8(caption);
  }

  void everyLanguageFitsOnEveryPage() {
    QFETCH(QString, caption);
    TTestWorld world;
    auto window = world.ShowWindow();
    if (!caption.isEmpty()) ChooseLanguage(*window, caption);
    // The longest texts the status line shows: a running recording's and an error's.
    const QStringList statuses = {
        "Recorder Status: Frame number: 1234567; FPS: 30; Size: 1234567890; Time: 12345 Seconds; Duplicated: 123456; "
        "Dropped: 123456",
        "Recorder Status: Could not open the output file: /home/someone/Videos/screenrecorder/"
        "LumoScreenRecorder-1920-1080_(new_12).mp4 (Permission denied)"};
    for (const QString &status : statuses) {
      window->lblRecorderStatus->setText(status);
      for (int page = 0; page < window->PageControl1->count(); ++page) {
        window->PageControl1->setCurrentIndex(page);
        // The page is laid out once its events have run: until then the check may see the last
        // page's geometry.
        QTRY_VERIFY2_WITH_TIMEOUT(Faults(*window).isEmpty(),
                                  qPrintable(QString("page %1: ").arg(page) + Faults(*window).join("\n")), 5000);
      }
    }
    QVERIFY(window->width() >= 427);
  }
};

}  // namespace lumo::test

QTEST_MAIN(lumo::test::LayoutTest)
#include "LayoutTest.moc"
