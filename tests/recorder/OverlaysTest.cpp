// The caption and the clock drawn into hook bitmaps, checked pixel by pixel on the test display.
#include <QFontMetrics>
#include <QGuiApplication>
#include <QtTest>
#include <algorithm>
#include <cstdlib>

#include "recorder/Overlays.h"

namespace lumo::test {

namespace {

constexpr TColor kWhite = 0xFFFFFF;
// Red sits in the low byte here, the reverse of QRgb, so expected pixels are written with qRgb and
// not with these constants.
constexpr TColor kRed = 0x0000FF;  // 0x00BBGGRR
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kGreen = 0x00FF00;

// Passed as the clock source, so the drawn time is 13:04:05:07 on each run and its width can be
// computed beforehand.
QTime FixedTime() {
  return QTime(13, 4, 5, 7);
}

// A white frame in the given layout.
void WhiteFrame(THookBitmap &bitmap, int width, int height, TPixelLayout layout = TPixelLayout::pf32bit) {
  // Layout and size come first because RowSize and Bits depend on them. Filling whole rows,
  // padding included, with 0xFF gives white in the direct colour layouts; with 8 bits it selects
  // palette entry 255.
  bitmap.SetPixelLayout(layout);
  bitmap.SetSize(width, height);
  std::fill_n(bitmap.Bits(), static_cast<size_t>(bitmap.RowSize()) * height, uint8_t{0xFF});
}

QImage Snapshot(THookBitmap &bitmap) {
  if (bitmap.PixelLayout() != TPixelLayout::pf8bit) return HookImage(bitmap).convertToFormat(QImage::Format_RGB32);
  // An 8-bit bitmap stores palette indexes, so its colours need the bitmap's own table. This image
  // only borrows the pixels; the conversion below makes the copy that is returned.
  QImage indexed(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.RowSize(), QImage::Format_Indexed8);
  indexed.setColorTable(QVector<QRgb>(bitmap.Palette().begin(), bitmap.Palette().end()));
  return indexed.convertToFormat(QImage::Format_RGB32);
}

// Colours as close as the coarsest layout (3 bits a channel) can store them.
bool Near(QRgb a, QRgb b) {
  // A five-bit channel widened by shifting turns 255 into 248, which is 7 off and still matches.
  // The same slack makes very faint antialiased edges count as white.
  constexpr int kTolerance = 8;
  return std::abs(qRed(a) - qRed(b)) <= kTolerance && std::abs(qGreen(a) - qGreen(b)) <= kTolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= kTolerance;
}

// Pixels of the image that are not white, inside and outside a rectangle.
struct TInk {
  int inside = 0;
  int outside = 0;
};
// An empty rectangle contains no point, so with QRect() all ink lands in outside. Tests use that
// to prove a frame untouched.
TInk InkAround(const QImage &image, const QRect &rect) {
  TInk ink;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (!Near(image.pixel(x, y), qRgb(255, 255, 255))) (rect.contains(x, y) ? ink.inside : ink.outside)++;
  return ink;
}

// QRect's bottom and right are the last row and column inside it, hence the <= bounds. The
// rectangle must lie within the image, since pixel() needs valid coordinates.
int CountColour(const QImage &image, const QRect &rect, QRgb colour) {
  int count = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y)
    for (int x = rect.left(); x <= rect.right(); ++x)
      if (Near(image.pixel(x, y), colour)) ++count;
  return count;
}

// A font sized in points gets its pixel size from the device's resolution. 3780 dots per metre is
// about 96 per inch, so the measured text cell does not vary with the screen.
QSize Extent(const QFont &font, const QString &text) {
  QImage probe(1, 1, QImage::Format_RGB32);
  probe.setDotsPerMeterX(3780);
  probe.setDotsPerMeterY(3780);
  const QFontMetrics metrics(font, &probe);
  return {metrics.horizontalAdvance(text), metrics.height()};
}

}  // namespace

// The tests draw into bitmaps in memory and compare a converted snapshot with cells computed
// separately from the font metrics.
class OverlaysTest : public QObject {
  Q_OBJECT

 private slots:
  void anchorsFollowTheGrid() {
    int32_t x = -1, y = -1;
    QVERIFY(PlaceAtAnchor(9, 640, 480, 100, 16, x, y));
    // The margin is 5 pixels: 640 - 100 - 5 = 535 and 480 - 16 - 5 = 459.
    QCOMPARE(QPoint(x, y), QPoint(535, 459));
    QVERIFY(PlaceAtAnchor(5, 640, 480, 101, 17, x, y));
    // Centring rounds down: (640 - 101) / 2 gives 269 and (480 - 17) / 2 gives 231.
    QCOMPARE(QPoint(x, y), QPoint(269, 231));
    // Positions run left to right, then top to bottom. The middle column is (640 - 100) / 2 = 270
    // and the middle row (480 - 16) / 2 = 232, with no margin involved.
    const std::pair<int, QPoint> grid[] = {{1, {5, 5}},     {2, {270, 5}}, {3, {535, 5}},   {4, {5, 232}},
                                           {6, {535, 232}}, {7, {5, 459}}, {8, {270, 459}}, {9, {535, 459}}};
    for (const auto &[position, corner] : grid) {
      QVERIFY(PlaceAtAnchor(position, 640, 480, 100, 16, x, y));
      QCOMPARE(QPoint(x, y), corner);
    }
    // A refused position must leave both outputs as they were; DrawVideoOverlays keeps its last
    // corner for such positions.
    x = 7;
    y = 8;
    QVERIFY(!PlaceAtAnchor(0, 640, 480, 100, 16, x, y));
    QVERIFY(!PlaceAtAnchor(10, 640, 480, 100, 16, x, y));
    QCOMPARE(QPoint(x, y), QPoint(7, 8));
  }

  void clockTextHasTwoDigitFieldsAndAtLeastTwoForMilliseconds() {
    // Milliseconds are padded to two digits, not three: 7 becomes 07 while 345 stays whole. An
    // empty prefix still leaves the separating space, which counts towards the clock's width.
    QCOMPARE(ClockText("Recording", QTime(9, 5, 3, 7)), QString("Recording 09:05:03:07"));
    QCOMPARE(ClockText("", QTime(23, 59, 58, 345)), QString(" 23:59:58:345"));
  }

  // A black caption at the bottom right lies wholly in its anchored cell, and the hook keeps that corner.
  void captionIsDrawnInItsCornerInItsColour() {
    THookBitmap bitmap;
    WhiteFrame(bitmap, 640, 480);
    const std::string text = "Lumo caption";
    const QFont font("DejaVu Sans", 14);
    // The view holds pointers to the text and the font, so both must outlive the draw call.
    TOverlayView caption{true, &text, &font, kRed, false, kWhite, 9};
    TOverlayPlacements placements;
    // A default view is switched off, so the clock adds no ink to this frame.
    DrawVideoOverlays(bitmap, 1, caption, TOverlayView{}, placements, FixedTime);

    const QSize extent = Extent(font, QString::fromStdString(text));
    QCOMPARE(placements.frameWidth, 640);
    QCOMPARE(placements.frameHeight, 480);
    QCOMPARE(QPoint(placements.textX, placements.textY), QPoint(640 - 5 - extent.width(), 480 - 5 - extent.height()));
    const QImage image = Snapshot(bitmap);
    const QRect cell(placements.textX, placements.textY, extent.width(), extent.height());
    const TInk ink = InkAround(image, cell);
    QVERIFY2(ink.inside > 50, qPrintable(QString::number(ink.inside)));
    QCOMPARE(ink.outside, 0);
    // Antialiased edges blend with white; only solid strokes match pure red, so the count asks for
    // a few such pixels and not for an exact number.
    QVERIFY(CountColour(image, cell, qRgb(255, 0, 0)) > 10);
  }

  void backgroundBoxFillsTheTextCell() {
    THookBitmap bitmap;
    WhiteFrame(bitmap, 320, 240);
    const std::string text = "Box";
    const QFont font("DejaVu Sans", 12);
    TOverlayView caption{true, &text, &font, kGreen, true, kBlue, 1};
    TOverlayPlacements placements;
    DrawVideoOverlays(bitmap, 1, caption, TOverlayView{}, placements, FixedTime);

    const QSize extent = Extent(font, "Box");
    const QRect cell(5, 5, extent.width(), extent.height());
    const QImage image = Snapshot(bitmap);
    // The mask drops the alpha byte, leaving only the colour to compare. Both far corners being
    // blue shows that the box spans the whole cell, and the white pixel just right of it, checked
    // below, that it goes no further.
    QCOMPARE(image.pixel(cell.topLeft()) & 0xFFFFFF, qRgb(0, 0, 255) & 0xFFFFFF);
    QCOMPARE(image.pixel(cell.bottomRight()) & 0xFFFFFF, qRgb(0, 0, 255) & 0xFFFFFF);
    QVERIFY(CountColour(image, cell, qRgb(0, 255, 0)) > 10);
    QCOMPARE(InkAround(image, cell).outside, 0);
    QCOMPARE(image.pixel(cell.right() + 1, cell.top()) & 0xFFFFFF, 0xFFFFFFu);
  }

  // Each overlay is placed by its own font's extent; the clock at the top right, the caption at the
  // bottom left. The clock carries its prefix and the time.
  void bothOverlaysTakeTheirOwnPlaces() {
    THookBitmap bitmap;
    WhiteFrame(bitmap, 640, 480);
    const std::string text = "Caption", prefix = "Rec";
    const QFont big("DejaVu Sans", 20), small("DejaVu Sans Mono", 9);
    TOverlayView caption{true, &text, &big, kRed, false, kWhite, 7};
    TOverlayView clock{true, &prefix, &small, kBlue, false, kWhite, 3};
    TOverlayPlacements placements;
    DrawVideoOverlays(bitmap, 1, caption, clock, placements, FixedTime);

    const QSize captionExtent = Extent(big, "Caption");
    // The width must include the prefix, the space and the time, because the right edge is fixed
    // and the text starts at 640 - 5 - width.
    const QSize clockExtent = Extent(small, "Rec 13:04:05:07");
    QCOMPARE(QPoint(placements.textX, placements.textY), QPoint(5, 480 - 5 - captionExtent.height()));
    QCOMPARE(QPoint(placements.timestampX, placements.timestampY), QPoint(640 - 5 - clockExtent.width(), 5));
    const QImage image = Snapshot(bitmap);
    const QRect captionCell(placements.textX, placements.textY, captionExtent.width(), captionExtent.height());
    const QRect clockCell(placements.timestampX, placements.timestampY, clockExtent.width(), clockExtent.height());
    QVERIFY(CountColour(image, captionCell, qRgb(255, 0, 0)) > 10);
    QVERIFY(CountColour(image, clockCell, qRgb(0, 0, 255)) > 10);
    // The united rectangle also covers the space between the two cells. Equal sums mean that the
    // cells share no ink and nothing lies between them.
    QCOMPARE(InkAround(image, captionCell.united(clockCell)).inside,
             InkAround(image, captionCell).inside + InkAround(image, clockCell).inside);
    // The same sum over the whole frame shows that neither overlay left ink anywhere else.
    QCOMPARE(InkAround(image, QRect(0, 0, 640, 480)).inside,
             InkAround(image, captionCell).inside + InkAround(image, clockCell).inside);
  }

  void smallFramesAndWideCaptionsAreSkipped() {
    const std::string text = "A caption far wider than the frame it is drawn into";
    const std::string prefix;
    const QFont font("DejaVu Sans", 10);
    // Both views have their background box on, so even an overlay drawn by mistake without
    // readable text would leave plenty of blue.
    TOverlayView caption{true, &text, &font, kRed, true, kBlue, 1};
    TOverlayView clock{true, &prefix, &font, kRed, true, kBlue, 9};

    // A side of 5 pixels leaves no room beyond the margin, and neither overlay may be drawn
    // whichever side is the short one.
    for (const QSize size : {QSize(5, 200), QSize(200, 5)}) {
      THookBitmap bitmap;
      WhiteFrame(bitmap, size.width(), size.height());
      TOverlayPlacements placements;
      DrawVideoOverlays(bitmap, 1, caption, clock, placements, FixedTime);
      QCOMPARE(InkAround(Snapshot(bitmap), QRect()).outside, 0);
    }

    // The caption does not fit at all and is not clipped in; the clock still does.
    THookBitmap bitmap;
    WhiteFrame(bitmap, 200, 100);
    TOverlayPlacements placements;
    DrawVideoOverlays(bitmap, 1, caption, clock, placements, FixedTime);
    const QSize clockExtent = Extent(font, " 13:04:05:07");
    // A skipped caption gets no corner, so its placement keeps the initial zeros.
    QCOMPARE(QPoint(placements.textX, placements.textY), QPoint(0, 0));
    const QRect clockCell(200 - 5 - clockExtent.width(), 100 - 5 - clockExtent.height(), clockExtent.width(),
                          clockExtent.height());
    QCOMPARE(QPoint(placements.timestampX, placements.timestampY), clockCell.topLeft());
    const QImage image = Snapshot(bitmap);
    QCOMPARE(InkAround(image, clockCell).outside, 0);
    QVERIFY(CountColour(image, clockCell, qRgb(0, 0, 255)) > 10);
  }

  // The first frame's size holds for the job; a position outside the grid draws at the last corner.
  void firstFrameSizeAndLastCornerAreKept() {
    const std::string text = "Kept";
    const QFont font("DejaVu Sans", 12);
    TOverlayView caption{true, &text, &font, kRed, false, kWhite, 9};
    // Shared by the first two draws, as it carries the frame size and the corners from one frame
    // to the next.
    TOverlayPlacements placements;

    THookBitmap first;
    WhiteFrame(first, 320, 240);
    DrawVideoOverlays(first, 1, caption, TOverlayView{}, placements, FixedTime);
    const QPoint corner(placements.textX, placements.textY);

    THookBitmap later;
    WhiteFrame(later, 640, 480);
    // Position 10 is outside the grid, so the corner worked out for 320 by 240 is used again, even
    // though the new frame is larger.
    caption.position = 10;
    DrawVideoOverlays(later, 2, caption, TOverlayView{}, placements, FixedTime);
    QCOMPARE(placements.frameWidth, 320);
    QCOMPARE(QPoint(placements.textX, placements.textY), corner);
    const QSize extent = Extent(font, "Kept");
    QCOMPARE(InkAround(Snapshot(later), QRect(corner, extent)).outside, 0);

    // Never placed: the top-left corner of the frame.
    TOverlayPlacements fresh;
    THookBitmap other;
    WhiteFrame(other, 320, 240);
    caption.position = 0;
    DrawVideoOverlays(other, 1, caption, TOverlayView{}, fresh, FixedTime);
    const TInk ink = InkAround(Snapshot(other), QRect(QPoint(0, 0), extent));
    QVERIFY(ink.inside > 10);
    QCOMPARE(ink.outside, 0);
  }

  void captionWithEmptyTextOrSwitchedOffDrawsNothing() {
    const std::string empty;
    const std::string text = "Off";
    const QFont font("DejaVu Sans", 12);
    // The box is on in both cases, so a caption that skipped only its text would still be noticed.
    for (const TOverlayView &caption : {TOverlayView{true, &empty, &font, kRed, true, kBlue, 1},
                                        TOverlayView{false, &text, &font, kRed, true, kBlue, 1}}) {
      THookBitmap bitmap;
      WhiteFrame(bitmap, 320, 240);
      TOverlayPlacements placements;
      DrawVideoOverlays(bitmap, 1, caption, TOverlayView{}, placements, FixedTime);
      QCOMPARE(InkAround(Snapshot(bitmap), QRect()).outside, 0);
    }
  }

  void everyPixelLayoutGetsTheText() {
    const std::string text = "Layouts";
    const QFont font("DejaVu Sans", 14);
    TOverlayView caption{true, &text, &font, 0x000000, true, kRed, 5};
    for (TPixelLayout layout : {TPixelLayout::pf32bit, TPixelLayout::pf24bit, TPixelLayout::pf16bit,
                                TPixelLayout::pf15bit, TPixelLayout::pf8bit}) {
      THookBitmap bitmap;
      // The odd width tests row stepping: 321 pixels of 24 bits take 963 bytes, not a multiple of
      // four. Stepping by width instead of RowSize would shear the picture wherever rows are
      // padded.
      WhiteFrame(bitmap, 321, 200, layout);
      TOverlayPlacements placements;
      DrawVideoOverlays(bitmap, 1, caption, TOverlayView{}, placements, FixedTime);
      const QSize extent = Extent(font, "Layouts");
      const QRect cell(placements.textX, placements.textY, extent.width(), extent.height());
      const QImage image = Snapshot(bitmap);
      QCOMPARE(InkAround(image, cell).outside, 0);
      // The glyphs cover part of the red box, so a third of the cell is a loose lower bound. The
      // layout's number is printed on failure because the loop shares one check.
      QVERIFY2(CountColour(image, cell, qRgb(255, 0, 0)) > cell.width() * cell.height() / 3,
               qPrintable(QString::number(static_cast<int>(layout))));
      QVERIFY(CountColour(image, cell, qRgb(0, 0, 0)) > 10);
    }
  }
};

}  // namespace lumo::test

// Creates the application object before the tests run; QFont and QFontMetrics need it.
QTEST_MAIN(lumo::test::OverlaysTest)
#include "OverlaysTest.moc"
