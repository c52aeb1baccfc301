#pragma once
// The caption and the running clock drawn into every captured frame. The drawing runs on the
// encoder's worker thread inside the video hook, with the bitmap's canvas lock held by the caller;
// it reads the overlay state that Start fixed before the job began and writes only the placements
// handed to it.

#include <QFont>
#include <QImage>
#include <QString>
#include <QTime>
#include <cstdint>
#include <functional>
#include <string>

#include "base/HookBitmap.h"
#include "recorder/SettingsValues.h"

class QPainter;

namespace lumo {

// Pixels between an overlay and the frame's edge at the outer anchors.
inline constexpr int kOverlayMargin = 5;

// One overlay as Start fixed it.
struct TOverlayView {
  bool on = false;
  const std::string *text = nullptr;  // the caption, or the text before the clock
  const QFont *font = nullptr;
  TColor color = clBlack;  // the font's colour
  bool bkOn = false;
  TColor bkColor = clBlack;
  int32_t position = 1;  // anchor 1..9
};

// What the hook keeps from frame to frame: the first frame's size and each overlay's last corner.
struct TOverlayPlacements {
  int32_t frameWidth = 0, frameHeight = 0;
  int32_t textX = 0, textY = 0;
  int32_t timestampX = 0, timestampY = 0;
};

// The top-left corner of a textWidth x textHeight text at an anchor of a frame; a position outside
// 1..9 returns false and leaves x and y as they were.
bool PlaceAtAnchor(int position, int frameWidth, int frameHeight, int textWidth, int textHeight, int32_t &x,
                   int32_t &y);

// prefix + " " + the time as hh:nn:ss:zz (milliseconds with at least two digits).
QString ClockText(const QString &prefix, const QTime &time);

// A QImage over the bitmap's own memory (no copy); null for the 8-bit palette layout, which
// QPainter cannot draw on.
QImage HookImage(THookBitmap &bitmap);

// Draws the caption, then the clock, into the frame as the video hook does for frame frameNumber
// (1 is the first frame of a job). now gives the local time of day.
void DrawVideoOverlays(THookBitmap &bitmap, int frameNumber, const TOverlayView &caption, const TOverlayView &clock,
                       TOverlayPlacements &placements, const std::function<QTime()> &now);

}  // namespace lumo
