#pragma once
// The outline of the recorded region on the live screen: a frameless, always-on-top tool window
// (no task bar entry) cut to a green ring, so that everything inside it shows through. Main thread
// only.

#include <QWidget>

namespace lumo {

// A hidden plain window, ready to become an outline.
class TRegionOutline : public QWidget {
 public:
  TRegionOutline();
};

// Makes window the outline of the region width x height at (left, top) with a frame frameWidth
// pixels wide, and shows it. The ring lies just outside the region, so its hole is exactly the
// region: window bounds (left - b, top - b, width + 2b, height + 2b) and hole (b, b, width, height)
// within them. Nothing is checked against the screen.
void ShowRegionOutline(QWidget *window, int left, int top, int width, int frameWidth, int height);

}  // namespace lumo
