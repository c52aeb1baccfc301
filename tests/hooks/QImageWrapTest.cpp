// The recorder draws on the hook bitmap through a QImage laid over the same memory; what it
// draws must come out in the frame in the colour it was drawn with.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstring>
#include <memory>

#include "base/FFUtils.h"
#include "platform/FreeWith.h"

extern "C" {
#include <libavutil/frame.h>
}

TEST(HookBitmapInQImage, DrawnRedReachesTheYuvFrameAsRed) {
  struct TCase {
    int bitsPixel;
    QImage::Format format;
  };
  // The image reads and writes the bitmap's bytes as they lie, so a depth goes with a format of
  // the same channel order: 24 bits are stored blue first, hence BGR888.
  const TCase cases[] = {
      {32, QImage::Format_RGB32}, {24, QImage::Format_BGR888}, {16, QImage::Format_RGB16}, {15, QImage::Format_RGB555}};
  const int width = 32, height = 16;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.bitsPixel);
    std::unique_ptr<AVFrame, lumo::TFreeWith<av_frame_free>> frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
    // Limited-range black, so that the unpainted right half has a known value to come back to; the
    // two chroma planes have 16 / 2 = 8 rows.
    std::memset(frame->data[0], 16, frame->linesize[0] * height);
    std::memset(frame->data[1], 128, frame->linesize[1] * height / 2);
    std::memset(frame->data[2], 128, frame->linesize[2] * height / 2);
    lumo::TAVPicture picture = lumo::PictureOf(*frame);

    lumo::TFormatConverter converter;
    converter.SetBitsPixel(c.bitsPixel);
    ASSERT_TRUE(converter.PictureToBitmap(&picture, AV_PIX_FMT_YUV420P, true, height, width));
    lumo::THookBitmap &bitmap = converter.Bitmap();
    {
      std::lock_guard canvas(bitmap.CanvasLock());
      QImage image(bitmap.Bits(), bitmap.Width(), bitmap.Height(), bitmap.RowSize(), c.format);
      QPainter painter(&image);
      painter.fillRect(0, 0, width / 2, height, Qt::red);
      painter.end();
      // constBits() does not detach, so another address here means that painting itself moved the
      // image to memory of its own and the bitmap got no red.
      EXPECT_EQ(image.constBits(), bitmap.Bits()) << "the image painted on a copy";
    }
    converter.BitmapToPicture();
    ASSERT_TRUE(converter.BackConvert(&picture, AV_PIX_FMT_YUV420P, height, width));

    // Limited-range red is Y 81, U 90, V 240.
    EXPECT_NEAR(frame->data[0][8 * frame->linesize[0] + 4], 81, 6);
    // Chroma is halved both ways, so row 4, column 2 covers the same spot as luma row 8, column 4,
    // well left of the colour edge at column 16.
    EXPECT_NEAR(frame->data[1][4 * frame->linesize[1] + 2], 90, 6);
    EXPECT_NEAR(frame->data[2][4 * frame->linesize[2] + 2], 240, 6);
    EXPECT_NEAR(frame->data[0][8 * frame->linesize[0] + width - 4], 16, 6);
  }
}
