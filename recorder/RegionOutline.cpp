#include "recorder/RegionOutline.h"

#include <QPalette>
#include <QRegion>

namespace lumo {

TRegionOutline::TRegionOutline() {
  setObjectName("RegionOutline");
}

void ShowRegionOutline(QWidget *window, int left, int top, int width, int frameWidth, int height) {
  const int b = frameWidth;
  window->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
  // The outline must not take the focus from the window the user is working in.
  window->setAttribute(Qt::WA_ShowWithoutActivating);
  // clGreen.
  QPalette palette = window->palette();
  palette.setColor(QPalette::Window, QColor(0, 128, 0));
  window->setPalette(palette);
  window->setAutoFillBackground(true);

  const int outerWidth = width + 2 * b;
  const int outerHeight = height + 2 * b;
  window->setGeometry(left - b, top - b, outerWidth, outerHeight);
  window->setMask(QRegion(0, 0, outerWidth, outerHeight).subtracted(QRegion(b, b, width, height)));
  window->show();
}

}  // namespace lumo
