#pragma once
// TForm2, the region selection window: a borderless window over the whole primary screen that
// shows a frozen picture of the desktop, on which the user drags out the region to record with a
// rubber band. Everything here runs on the main thread, from the message loop.
//
// timer1 takes a snapshot of the screen every 500 ms from creation on, so that the picture is at
// most that old when the window is shown; while the window is shown the picture is held still, so
// it never pictures the selection window itself.

#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <QRect>

class QMouseEvent;
class QTimer;

namespace lumo {

class TForm2 : public QDialog {
  Q_OBJECT
 public:
  explicit TForm2(QWidget *parent = nullptr);

  // The picture control filling the window; its mouse handlers select the region.
  QWidget *image1 = nullptr;
  // Refreshes the snapshot while the window is hidden.
  QTimer *timer1 = nullptr;

  // Takes a snapshot of the whole primary screen into image1, unless the window is shown.
  void timer1Timer();
  void TakeSnapshot();
  const QPixmap &Snapshot() const { return snapshot_; }

  // Draws the picture and, while a drag is going on, the rubber band over it (image1's painting).
  void PaintImage(QWidget *target);
  void image1MouseDown(QMouseEvent *event);
  void image1MouseMove(QMouseEvent *event);
  void image1MouseUp(QMouseEvent *event);

 signals:
  // Each step of a drag: the rectangle the rubber band shows, in screen pixels.
  void regionDragged(int left, int top, int width, int height);

 protected:
  void showEvent(QShowEvent *event) override;
  void done(int result) override;

 private:
  void FormCreate();
  void FormShow();
  // A point of image1 in screen coordinates, and back.
  QPoint ToScreen(const QPoint &local) const;
  QPoint FromScreen(const QPoint &screen) const;
  // The rubber band's rectangle in image1's coordinates.
  QRect BandRect() const;

  QPixmap snapshot_;
  // Where the snapshot's top-left pixel lies on the screen.
  QPoint snapshotOrigin_;
  // The press point and the last drag point, in screen coordinates.
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool dragging_ = false;
};

}  // namespace lumo
