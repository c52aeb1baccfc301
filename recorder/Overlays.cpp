/*
 * Draws a caption and a clock into video frames by painting on the bitmap's own memory.
 * DrawVideoOverlays takes the frame size from frame 1 and reuses it for later frames, so the
 * placements must be the same object throughout a job. Frames that QPainter can draw on are
 * wrapped by HookImage and painted in place; palette frames go through a true-colour copy and
 * back. Either way DrawOnImage checks which overlays apply, and DrawOne measures, places and
 * paints each one, leaving its corner in the placements.
 */
#include "recorder/Overlays.h"

#include <QFontMetrics>
#include <QPainter>
#include <QVector>
#include <algorithm>

#include "recorder/QtColor.h"

namespace lumo {

namespace {

// Fonts are measured and drawn at the screen resolution their point sizes were chosen for.
constexpr int kDotsPerMeter = 3780;  // 96 dpi

QString FromUtf8(const std::string &text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Puts the overlay's font on the painter, measures text and, when it fits in the frame, places and
// draws it (the text drawn is the one drawText gives at that moment). Returns whether it was drawn.
bool DrawOne(QPainter &painter, const TOverlayPlacements &frame, const TOverlayView &overlay, const QString &measured,
             const std::function<QString()> &drawText, int32_t &x, int32_t &y) {
  painter.setFont(*overlay.font);
  // Measuring against the painter's device applies the image's own resolution, so the widths agree
  // with what drawText produces.
  const QFontMetrics metrics(painter.font(), painter.device());
  const int w = metrics.horizontalAdvance(measured);
  const int h = metrics.height();
  // Text that leaves no whole pixel on each side when centred is skipped, whatever its anchor, and
  // x and y keep their old values. In a frame 320 wide, a width of 318 gives 160 - 159 = 1 and is
  // drawn, while 319 gives 0.5, cut to 0, and is not.
  if (static_cast<int>(frame.frameWidth / 2.0 - w / 2.0) <= 0 ||
      static_cast<int>(frame.frameHeight / 2.0 - h / 2.0) <= 0)
    return false;
  // A position outside 1..9 leaves x and y alone, so the text is then drawn at the corner kept
  // from before.
  PlaceAtAnchor(overlay.position, frame.frameWidth, frame.frameHeight, w, h, x, y);
  const QString text = drawText();
  // The background takes the width of the text actually drawn, while the corner was worked out
  // from the measured one.
  if (overlay.bkOn) painter.fillRect(x, y, metrics.horizontalAdvance(text), h, ToQColor(overlay.bkColor));
  painter.setPen(ToQColor(overlay.color));
  // drawText expects the baseline, not the top, hence the added ascent.
  painter.drawText(x, y + metrics.ascent(), text);
  return true;
}

void DrawOnImage(QImage &image, const TOverlayView &caption, const TOverlayView &clock, TOverlayPlacements &placements,
                 const std::function<QTime()> &now) {
  const TOverlayPlacements &frame = placements;
  // The painter ends when this function returns, before the caller converts the image.
  QPainter painter(&image);
  painter.setBackgroundMode(Qt::TransparentMode);
  const bool fits = frame.frameWidth > kOverlayMargin && frame.frameHeight > kOverlayMargin;
  // An empty caption is skipped, whereas a clock without a prefix is still drawn.
  if (caption.on && caption.font && caption.text && !caption.text->empty() && fits) {
    const QString text = FromUtf8(*caption.text);
    DrawOne(
        painter, frame, caption, text, [&text] { return text; }, placements.textX, placements.textY);
  }
  if (clock.on && clock.font && fits) {
    const QString prefix = clock.text ? FromUtf8(*clock.text) : QString();
    // The clock may have moved on since it was measured; the drawn text is taken afresh.
    DrawOne(
        painter, frame, clock, ClockText(prefix, now()), [&] { return ClockText(prefix, now()); },
        placements.timestampX, placements.timestampY);
  }
}

}  // namespace

bool PlaceAtAnchor(int position, int frameWidth, int frameHeight, int textWidth, int textHeight, int32_t &x,
                   int32_t &y) {
  if (position < 1 || position > 9) return false;
  const int column = (position - 1) % 3;
  const int row = (position - 1) / 3;
  // Position 6 has column 2 and row 1: in a 640 x 480 frame a 101 x 20 text goes to x = 640 - 5 -
  // 101 = 534 and y = 240 - 10 = 230. Halves are cut, so the centre column gives 269 for 269.5.
  const int xs[] = {kOverlayMargin, static_cast<int>(frameWidth / 2.0 - textWidth / 2.0),
                    frameWidth - kOverlayMargin - textWidth};
  const int ys[] = {kOverlayMargin, static_cast<int>(frameHeight / 2.0 - textHeight / 2.0),
                    frameHeight - kOverlayMargin - textHeight};
  x = xs[column];
  y = ys[row];
  return true;
}

// The field width is a minimum: 7 ms becomes "07" and 123 ms stays "123".
QString ClockText(const QString &prefix, const QTime &time) {
  return prefix + " " +
         QStringLiteral("%1:%2:%3:%4")
             .arg(time.hour(), 2, 10, QChar('0'))
             .arg(time.minute(), 2, 10, QChar('0'))
             .arg(time.second(), 2, 10, QChar('0'))
             .arg(time.msec(), 2, 10, QChar('0'));
}

QImage HookImage(THookBitmap &bitmap) {
  QImage::Format format = QImage::Format_Invalid;
  switch (bitmap.PixelLayout()) {
    case TPixelLayout::pf32bit: format = QImage::Format_RGB32; break;
    case TPixelLayout::pf24bit: format = QImage::Format_BGR888; break;
    case TPixelLayout::pf16bit: format = QImage::Format_RGB16; break;
    case TPixelLayout::pf15bit: format = QImage::Format_RGB555; break;
    case TPixelLayout::pf8bit: return {};
  }
  if (!bitmap.Bits() || bitmap.Width() <= 0 || bitmap.Height() <= 0) return {};
  // The image neither copies nor owns the pixels, so the bitmap must outlive it. Passing RowSize
  // lets rows carry padding.
  QImage image(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.RowSize(), format);
  image.setDotsPerMeterX(kDotsPerMeter);
  image.setDotsPerMeterY(kDotsPerMeter);
  return image;
}

void DrawVideoOverlays(THookBitmap &bitmap, int frameNumber, const TOverlayView &caption, const TOverlayView &clock,
                       TOverlayPlacements &placements, const std::function<QTime()> &now) {
  // This comes before the test for enabled overlays, so the size is recorded even when both are
  // off. While it is still 0 x 0, DrawOnImage draws nothing.
  if (frameNumber == 1) {
    placements.frameWidth = bitmap.Width();
    placements.frameHeight = bitmap.Height();
  }
  if (!caption.on && !clock.on) return;
  if (bitmap.PixelLayout() != TPixelLayout::pf8bit) {
    QImage image = HookImage(bitmap);
    if (!image.isNull()) DrawOnImage(image, caption, clock, placements, now);
    return;
  }
  // Palette pictures are drawn on a true-colour copy and mapped back to the nearest palette entries.
  if (!bitmap.Bits() || bitmap.Width() <= 0 || bitmap.Height() <= 0) return;
  QVector<QRgb> table(bitmap.Palette().begin(), bitmap.Palette().end());
  QImage indexed(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.RowSize(), QImage::Format_Indexed8);
  indexed.setColorTable(table);
  QImage work = indexed.convertToFormat(QImage::Format_RGB32);
  work.setDotsPerMeterX(kDotsPerMeter);
  work.setDotsPerMeterY(kDotsPerMeter);
  DrawOnImage(work, caption, clock, placements, now);
  // Converting with the same table keeps the indices valid for the bitmap's palette.
  // ThresholdDither picks the closest colour without spreading errors to neighbouring pixels; the
  // whole picture is mapped, not just the text.
  const QImage back = work.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither);
  // Rows are copied one by one because the two images may pad their rows differently.
  for (int row = 0; row < bitmap.Height(); ++row)
    std::copy_n(back.constScanLine(row), bitmap.Width(), bitmap.ScanLine(row));
}

}  // namespace lumo
