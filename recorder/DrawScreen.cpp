#include "recorder/DrawScreen.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

#include "recorder/WaylandDesktop.h"

namespace lumo {

namespace {

// How old the picture may be when the window is shown.
constexpr int kSnapshotIntervalMs = 500;

// The picture control: paints through its window and hands its mouse to the window's handlers.
class TSnapshotImage : public QWidget {
 public:
  explicit TSnapshotImage(TForm2 *form) : QWidget(form), form_(form) {
    setObjectName("image1");
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent *) override { form_->PaintImage(this); }
  void mousePressEvent(QMouseEvent *event) override { form_->image1MouseDown(event); }
  void mouseMoveEvent(QMouseEvent *event) override { form_->image1MouseMove(event); }
  void mouseReleaseEvent(QMouseEvent *event) override { form_->image1MouseUp(event); }

 private:
  TForm2 *form_;
};

// clGreen.
QColor GreenPen() {
  return QColor(0, 128, 0);
}

}  // namespace

TForm2::TForm2(QWidget *parent) : QDialog(parent) {
  setObjectName("TForm2");
  image1 = new TSnapshotImage(this);
  timer1 = new QTimer(this);
  timer1->setObjectName("timer1");
  timer1->setInterval(kSnapshotIntervalMs);
  connect(timer1, &QTimer::timeout, this, [this] { timer1Timer(); });
  FormCreate();
  timer1->start();
}

void TForm2::FormCreate() {
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_NoSystemBackground);
  if (const QScreen *screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
  setWindowState(Qt::WindowFullScreen);
}

void TForm2::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  FormShow();
}

void TForm2::FormShow() {
  if (const QScreen *screen = QGuiApplication::primaryScreen()) setGeometry(screen->geometry());
  image1->setCursor(Qt::CrossCursor);
  dragging_ = false;
  // Shown before the first tick: the picture is taken now, before the window is mapped over the
  // screen.
  // On Wayland each picture costs a portal cast, so it is taken only here.
  if (snapshot_.isNull() || OnWaylandPlatform()) TakeSnapshot();
}

void TForm2::timer1Timer() {
  if (!isVisible() && !OnWaylandPlatform()) TakeSnapshot();
}

void TForm2::TakeSnapshot() {
  QScreen *screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  // Wayland lets no program read the screen; the portal hands out a picture of it.
  snapshot_ = OnWaylandPlatform() ? PortalSnapshot() : screen->grabWindow(0);
  snapshotOrigin_ = screen->geometry().topLeft();
  image1->resize(snapshot_.deviceIndependentSize().toSize());
  image1->update();
}

QPoint TForm2::ToScreen(const QPoint &local) const {
  return image1->mapToGlobal(local);
}

QPoint TForm2::FromScreen(const QPoint &screen) const {
  return image1->mapFromGlobal(screen);
}

QRect TForm2::BandRect() const {
  const QPoint corner = FromScreen(QPoint(std::min(x0, x1), std::min(y0, y1)));
  // A stroked rectangle covers one pixel more than its size each way.
  return QRect(corner, QSize(std::max(0, std::abs(x1 - x0) - 1), std::max(0, std::abs(y1 - y0) - 1)));
}

void TForm2::PaintImage(QWidget *target) {
  QPainter painter(target);
  painter.fillRect(target->rect(), Qt::black);
  painter.drawPixmap(FromScreen(snapshotOrigin_), snapshot_);
  if (!dragging_) return;
  // Exclusive-or keeps the band visible on any picture.
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  painter.setPen(QPen(GreenPen(), 1));
  painter.setBrush(Qt::NoBrush);
  // The band's outline covers the press point's row and column up to, not including, the drag
  // point's: the region's own pixels.
  painter.drawRect(BandRect());
}

void TForm2::image1MouseDown(QMouseEvent *event) {
  const QPoint at = ToScreen(event->position().toPoint());
  x0 = x1 = at.x();
  y0 = y1 = at.y();
  dragging_ = false;
}

void TForm2::image1MouseMove(QMouseEvent *event) {
  if (!(event->buttons() & (Qt::LeftButton | Qt::RightButton))) return;
  const QPoint at = ToScreen(event->position().toPoint());
  const QRect before = BandRect();
  x1 = at.x();
  y1 = at.y();
  dragging_ = true;
  image1->update(before.united(BandRect()).adjusted(-1, -1, 1, 1));
  // The region is the rectangle the band shows, also when dragging up or to the left.
  emit regionDragged(std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0));
}

void TForm2::image1MouseUp(QMouseEvent *) {
  accept();
}

void TForm2::done(int result) {
  image1->unsetCursor();
  dragging_ = false;
  QDialog::done(result);
}

}  // namespace lumo
