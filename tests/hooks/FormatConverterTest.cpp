/*
 * Sends pictures through TFormatConverter into its bitmap and back, and compares pixels at both
 * ends. PictureToBitmap either takes the caller's picture directly or scales it into the
 * converter's buffer, and LastPictureIsBuffer tells which. Drawing on the bitmap reaches that last
 * picture through BitmapToPicture; when it is the buffer, BackConvert then scales it into the
 * caller's format. The frames made by the helpers own the pixels, so they have to outlive the
 * pictures that refer to them. The remaining tests cover bitmap depths, the 8-bit palette, error
 * texts and reuse of the buffer.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/FFUtils.h"
#include "platform/FreeWith.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

using lumo::EInvalidBitsPixel;
using lumo::PictureOf;
using lumo::TAVPicture;
using lumo::TFormatConverter;
using lumo::THookBitmap;

namespace {

using TFramePtr = std::unique_ptr<AVFrame, lumo::TFreeWith<av_frame_free>>;

// The alignment decides the line padding, and with it whether a picture can be used directly: 4
// adds none to BGRA rows, while 0 lets the library choose. ADD_FAILURE is used because an ASSERT
// cannot stand in a function that returns a value.
TFramePtr MakeFrame(AVPixelFormat format, int width, int height, int align) {
  TFramePtr frame(av_frame_alloc());
  frame->format = format;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), align) < 0) ADD_FAILURE() << "no frame buffer";
  return frame;
}

// BGRA with a different colour in every pixel.
void FillBgraPattern(AVFrame &frame) {
  // Bytes are set by position, so the same pattern also serves an RGBA frame, where the first byte
  // means red. Within 64 × 48 no value wraps: the largest are 189, 235 and 110.
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      uint8_t *pixel = frame.data[0] + y * frame.linesize[0] + 4 * x;
      pixel[0] = static_cast<uint8_t>(x * 3);
      pixel[1] = static_cast<uint8_t>(y * 5);
      pixel[2] = static_cast<uint8_t>(x + y);
      pixel[3] = 0xff;
    }
}

void FillBgra(AVFrame &frame, uint8_t b, uint8_t g, uint8_t r) {
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      uint8_t *pixel = frame.data[0] + y * frame.linesize[0] + 4 * x;
      pixel[0] = b;
      pixel[1] = g;
      pixel[2] = r;
      // Opaque alpha, which the 32-bit case expects to find again in the bitmap.
      pixel[3] = 0xff;
    }
}

// Whether the bitmap holds the frame's BGRA pixels (4 × width bytes of each row).
::testing::AssertionResult BitmapHoldsBgra(const THookBitmap &bitmap, const AVFrame &frame) {
  // Rows are located through linesize and compared without their padding. The frame's size drives
  // the loop, so the bitmap must be at least as large.
  for (int y = 0; y < frame.height; ++y)
    if (std::memcmp(bitmap.ScanLine(y), frame.data[0] + y * frame.linesize[0], 4 * frame.width) != 0)
      return ::testing::AssertionFailure() << "row " << y << " differs";
  return ::testing::AssertionSuccess();
}

// Takes the size of the plane, not of the picture: the chroma planes of YUV420P have half the
// width and height. The bytes are widened to int before subtracting, so negative differences are
// kept.
int MaxPlaneDifference(const AVFrame &a, const AVFrame &b, int plane, int width, int height) {
  int worst = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      worst = std::max(worst,
                       std::abs(a.data[plane][y * a.linesize[plane] + x] - b.data[plane][y * b.linesize[plane] + x]));
  return worst;
}

}  // namespace

TEST(FormatConverter, StartsWithThirtyTwoBitsBgra) {
  // Tests that do not call SetBitsPixel rely on this starting layout.
  TFormatConverter converter;
  EXPECT_EQ(converter.BitsPixel(), 32);
  EXPECT_EQ(converter.PixelFormat(), AV_PIX_FMT_BGRA);
}

TEST(FormatConverter, EvenBgraPictureWithRowSizedLinesIsUsedDirectly) {
  TFramePtr frame = MakeFrame(AV_PIX_FMT_BGRA, 64, 48, 4);
  // Direct use depends on lines without padding, so the frame itself is checked first.
  ASSERT_EQ(frame->linesize[0], 64 * 4);
  FillBgraPattern(*frame);
  TAVPicture picture = PictureOf(*frame);
  TFormatConverter converter;

  // Height comes before width in these calls: 48 rows of 64 pixels.
  ASSERT_TRUE(converter.PictureToBitmap(&picture, AV_PIX_FMT_BGRA, true, 48, 64)) << converter.ErrorText();
  EXPECT_EQ(converter.LastPicture(), &picture);
  EXPECT_FALSE(converter.LastPictureIsBuffer());
  EXPECT_EQ(converter.Bitmap().Width(), 64);
  EXPECT_EQ(converter.Bitmap().Height(), 48);
  EXPECT_TRUE(BitmapHoldsBgra(converter.Bitmap(), *frame));

  // What is drawn goes straight back into the caller's picture, no back conversion needed.
  std::memset(converter.Bitmap().ScanLine(10), 0x5a, converter.Bitmap().RowSize());
  // Copies to the last picture, which here is the caller's. The first and last byte of row 10,
  // offsets 0 and 255, show that the whole row arrived.
  converter.BitmapToPicture();
  EXPECT_EQ(frame->data[0][10 * frame->linesize[0]], 0x5a);
  EXPECT_EQ(frame->data[0][10 * frame->linesize[0] + 64 * 4 - 1], 0x5a);
}

TEST(FormatConverter, PicturesThatCannotBeUsedDirectlyAreScaledIntoTheBuffer) {
  struct TCase {
    const char *name;
    AVPixelFormat format;
    int width, height, align;
  };
  // Each row breaks one condition for direct use. Width 63 still gives lines of exactly 252 bytes,
  // so only the odd width counts; width 10 has 40 bytes of pixels in lines aligned to 64.
  const TCase cases[] = {
      {"odd width, lines of the row size", AV_PIX_FMT_BGRA, 63, 48, 4},
      {"odd height", AV_PIX_FMT_BGRA, 64, 47, 4},
      {"lines longer than the row size", AV_PIX_FMT_BGRA, 10, 8, 64},
      {"another format", AV_PIX_FMT_RGBA, 64, 48, 4},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.name);
    TFramePtr frame = MakeFrame(c.format, c.width, c.height, c.align);
    FillBgraPattern(*frame);
    TAVPicture picture = PictureOf(*frame);
    TFormatConverter converter;
    ASSERT_TRUE(converter.PictureToBitmap(&picture, c.format, true, c.height, c.width)) << converter.ErrorText();
    EXPECT_TRUE(converter.LastPictureIsBuffer());
    // The bitmap's rows are packed, whatever padding the source lines have: 40 bytes for width 10.
    EXPECT_EQ(converter.Bitmap().RowSize(), c.width * 4);
    if (c.format == AV_PIX_FMT_BGRA) {
      EXPECT_TRUE(BitmapHoldsBgra(converter.Bitmap(), *frame));
    } else {
      // RGBA's first byte is red: the bitmap's third.
      EXPECT_EQ(converter.Bitmap().ScanLine(7)[4 * 5 + 2], frame->data[0][7 * frame->linesize[0] + 4 * 5]);
      // Blue goes the other way: at x 5, y 7 the pattern wrote 15, 35, 12, which as RGBA is red 15
      // and blue 12, so the bitmap must start with 12 and hold 15 third.
      EXPECT_EQ(converter.Bitmap().ScanLine(7)[4 * 5], frame->data[0][7 * frame->linesize[0] + 4 * 5 + 2]);
    }
  }
}

TEST(FormatConverter, YuvPictureGoesToBgraAndBackWithSmallError) {
  // Luma runs from 40 to 40 + 126 + 47 = 213, inside the limited range of 16 to 235.
  const int width = 64, height = 48;
  TFramePtr original = MakeFrame(AV_PIX_FMT_YUV420P, width, height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      original->data[0][y * original->linesize[0] + x] = static_cast<uint8_t>(40 + 2 * x + y);
  for (int y = 0; y < height / 2; ++y)
    for (int x = 0; x < width / 2; ++x) {
      // Colours inside what RGB can hold, so that nothing is clipped on the way.
      original->data[1][y * original->linesize[1] + x] = static_cast<uint8_t>(118 + x / 2);
      // The chroma planes stay near the neutral 128: the first goes from 118 to 133, the second
      // from 134 down to 123.
      original->data[2][y * original->linesize[2] + x] = static_cast<uint8_t>(134 - y / 2);
    }
  // BackConvert overwrites this copy, and the original stays as the reference.
  TFramePtr frame = MakeFrame(AV_PIX_FMT_YUV420P, width, height, 0);
  ASSERT_GE(av_frame_copy(frame.get(), original.get()), 0);
  TAVPicture picture = PictureOf(*frame);

  TFormatConverter converter;
  ASSERT_TRUE(converter.PictureToBitmap(&picture, AV_PIX_FMT_YUV420P, true, height, width)) << converter.ErrorText();
  ASSERT_TRUE(converter.LastPictureIsBuffer());
  // Must precede BackConvert, which reads the buffer and not the bitmap.
  converter.BitmapToPicture();
  ASSERT_TRUE(converter.BackConvert(&picture, AV_PIX_FMT_YUV420P, height, width)) << converter.ErrorText();

  // Conversion rounds and the chroma is resampled, so a few steps of difference are accepted.
  EXPECT_LE(MaxPlaneDifference(*original, *frame, 0, width, height), 4);
  EXPECT_LE(MaxPlaneDifference(*original, *frame, 1, width / 2, height / 2), 4);
  EXPECT_LE(MaxPlaneDifference(*original, *frame, 2, width / 2, height / 2), 4);
}

TEST(FormatConverter, WhatIsDrawnOnTheBitmapReachesTheYuvPicture) {
  const int width = 32, height = 16;
  TFramePtr frame = MakeFrame(AV_PIX_FMT_YUV420P, width, height, 0);
  // Limited-range black.
  std::memset(frame->data[0], 16, frame->linesize[0] * height);
  // Chroma 128 is neutral. These planes have half the rows, and whole lines are filled, padding
  // included.
  std::memset(frame->data[1], 128, frame->linesize[1] * height / 2);
  std::memset(frame->data[2], 128, frame->linesize[2] * height / 2);
  TAVPicture picture = PictureOf(*frame);
  TFormatConverter converter;
  ASSERT_TRUE(converter.PictureToBitmap(&picture, AV_PIX_FMT_YUV420P, true, height, width));
  // Leaves room for rounding: the three colour bytes may add up to 6, not exactly 0.
  const uint8_t *black = converter.Bitmap().ScanLine(3);
  EXPECT_LE(black[0] + black[1] + black[2], 6);

  // A white block over the left half of rows 4 to 11.
  for (int y = 4; y < 12; ++y) std::memset(converter.Bitmap().ScanLine(y), 0xff, 4 * width / 2);
  converter.BitmapToPicture();
  ASSERT_TRUE(converter.BackConvert(&picture, AV_PIX_FMT_YUV420P, height, width));
  // Limited-range white is 235 and black 16. The points lie inside the block, right of it and
  // above it, all clear of its edges, where scaling may blend the two.
  EXPECT_GE(frame->data[0][8 * frame->linesize[0] + 4], 230);
  EXPECT_LE(frame->data[0][8 * frame->linesize[0] + width - 4], 20);
  EXPECT_LE(frame->data[0][1 * frame->linesize[0] + 4], 20);
}

TEST(FormatConverter, EveryBitsPixelValueHasItsLayoutAndRowSize) {
  struct TCase {
    int bitsPixel;
    AVPixelFormat format;
    lumo::TPixelLayout layout;
    int rowSizeForWidth6;
    // The bytes of one pixel in memory order; their number is also the distance between pixels.
    std::vector<uint8_t> red, blue;
  };
  // Rows are padded to a multiple of 4 bytes: 6 pixels take 6 bytes and become 8 at 8 bits, 18
  // become 20 at 24 bits. The 15 and 16 bit values are little-endian, so red 0x7c00 is stored as
  // 0x00, 0x7c.
  const TCase cases[] = {
      {8, AV_PIX_FMT_BGR8, lumo::TPixelLayout::pf8bit, 8, {0x07}, {0xc0}},
      {15, AV_PIX_FMT_RGB555LE, lumo::TPixelLayout::pf15bit, 12, {0x00, 0x7c}, {0x1f, 0x00}},
      {16, AV_PIX_FMT_RGB565LE, lumo::TPixelLayout::pf16bit, 12, {0x00, 0xf8}, {0x1f, 0x00}},
      {24, AV_PIX_FMT_BGR24, lumo::TPixelLayout::pf24bit, 20, {0x00, 0x00, 0xff}, {0xff, 0x00, 0x00}},
      {32, AV_PIX_FMT_BGRA, lumo::TPixelLayout::pf32bit, 24, {0x00, 0x00, 0xff, 0xff}, {0xff, 0x00, 0x00, 0xff}},
  };
  const int width = 6, height = 2;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.bitsPixel);
    TFormatConverter converter;
    // The new layout holds at once, before any picture has been converted.
    converter.SetBitsPixel(c.bitsPixel);
    EXPECT_EQ(converter.BitsPixel(), c.bitsPixel);
    EXPECT_EQ(converter.PixelFormat(), c.format);
    EXPECT_EQ(converter.Bitmap().PixelLayout(), c.layout);

    for (bool isRed : {true, false}) {
      SCOPED_TRACE(isRed ? "red" : "blue");
      TFramePtr frame = MakeFrame(AV_PIX_FMT_BGRA, width, height, 4);
      FillBgra(*frame, isRed ? 0 : 0xff, 0, isRed ? 0xff : 0);
      TAVPicture picture = PictureOf(*frame);
      ASSERT_TRUE(converter.PictureToBitmap(&picture, AV_PIX_FMT_BGRA, true, height, width)) << converter.ErrorText();
      EXPECT_EQ(converter.Bitmap().RowSize(), c.rowSizeForWidth6);
      const std::vector<uint8_t> &expected = isRed ? c.red : c.blue;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          EXPECT_EQ(std::vector<uint8_t>(converter.Bitmap().ScanLine(y) + x * expected.size(),
                                         converter.Bitmap().ScanLine(y) + (x + 1) * expected.size()),
                    expected)
              << "pixel " << x << "," << y;

      // And back: the colour survives the bitmap's depth.
      if (!converter.LastPictureIsBuffer()) continue;
      // The 32-bit case does not get here: a 6 × 2 BGRA picture with 24-byte lines is used
      // directly, which leaves BackConvert nothing to read.
      TFramePtr back = MakeFrame(AV_PIX_FMT_BGRA, width, height, 4);
      TAVPicture backPicture = PictureOf(*back);
      ASSERT_TRUE(converter.BackConvert(&backPicture, AV_PIX_FMT_BGRA, height, width)) << converter.ErrorText();
      const uint8_t *pixel = back->data[0] + back->linesize[0] + 4 * 3;
      // Fewer bits lose precision: a full 5-bit channel widened by shifting alone gives 248, 7
      // below 255.
      EXPECT_NEAR(pixel[0], isRed ? 0 : 0xff, 8);
      EXPECT_NEAR(pixel[1], 0, 8);
      EXPECT_NEAR(pixel[2], isRed ? 0xff : 0, 8);
    }
  }
}

TEST(FormatConverter, EightBitPaletteIsHowTheScalerReadsTheBitmap) {
  // A 16 × 16 picture holds each index once: 200 is at row 12, column 8.
  TFramePtr indexes = MakeFrame(AV_PIX_FMT_BGR8, 16, 16, 4);
  for (int i = 0; i < 256; ++i) indexes->data[0][(i / 16) * indexes->linesize[0] + i % 16] = static_cast<uint8_t>(i);
  TFramePtr colours = MakeFrame(AV_PIX_FMT_BGRA, 16, 16, 4);
  // Equal sizes on both sides, so each index yields one pixel of its own.
  SwsContext *context =
      sws_getContext(16, 16, AV_PIX_FMT_BGR8, 16, 16, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
  ASSERT_NE(context, nullptr);
  sws_scale(context, indexes->data, indexes->linesize, 0, 16, colours->data, colours->linesize);
  sws_freeContext(context);
  for (int i = 0; i < 256; ++i) {
    const uint8_t *pixel = colours->data[0] + (i / 16) * colours->linesize[0] + 4 * (i % 16);
    // A palette entry has red in bits 16 to 23 and blue in the lowest byte, while a BGRA pixel has
    // blue first and red third.
    uint32_t colour = THookBitmap::Palette()[i];
    EXPECT_NEAR(pixel[2], (colour >> 16) & 0xff, 1) << "index " << i;
    EXPECT_NEAR(pixel[1], (colour >> 8) & 0xff, 1) << "index " << i;
    EXPECT_NEAR(pixel[0], colour & 0xff, 1) << "index " << i;
  }
}

TEST(FormatConverter, OtherBitsPixelValuesAreRejected) {
  TFormatConverter converter;
  // Not the starting value of 32, so the checks after each rejection tell an unchanged setting
  // from a reset one.
  converter.SetBitsPixel(24);
  for (int bitsPixel : {12, 0, 1, 4, 23, 25, 33, 64, -8}) {
    SCOPED_TRACE(bitsPixel);
    try {
      converter.SetBitsPixel(bitsPixel);
      ADD_FAILURE() << "accepted";
    } catch (const EInvalidBitsPixel &error) {
      // One side is a std::string, so the texts are compared and not two addresses.
      EXPECT_EQ(error.what(), "Invalid BitsPixel " + std::to_string(bitsPixel));
      EXPECT_EQ(error.BitsPixel(), bitsPixel);
    }
    EXPECT_EQ(converter.BitsPixel(), 24);
    EXPECT_EQ(converter.PixelFormat(), AV_PIX_FMT_BGR24);
  }
}

TEST(FormatConverter, ScalerFailuresGiveTheirTexts) {
  TFramePtr frame = MakeFrame(AV_PIX_FMT_BGRA, 8, 8, 4);
  TAVPicture picture = PictureOf(*frame);
  // One converter goes through all the steps, so their order matters: each starts from the state
  // the previous one left.
  TFormatConverter converter;
  // Nothing was converted through the buffer yet.
  EXPECT_FALSE(converter.BackConvert(&picture, AV_PIX_FMT_YUV420P, 8, 8));
  EXPECT_EQ(converter.ErrorText(), "Cannot initialize the fromRGB conversion context");

  // A hardware format has no pixels the scaler can read or write.
  EXPECT_FALSE(converter.PictureToBitmap(&picture, AV_PIX_FMT_VAAPI, true, 8, 8));
  EXPECT_EQ(converter.ErrorText(), "Cannot initialize the toRGB conversion context");
  // A failed conversion must not leave an earlier picture behind as the last one.
  EXPECT_EQ(converter.LastPicture(), nullptr);

  // The frame is BGRA, but both formats take 4 bytes a pixel and the colours do not matter here.
  // Naming RGBA forces the buffer, so the failure that follows comes from the target format and
  // not from an empty buffer.
  ASSERT_TRUE(converter.PictureToBitmap(&picture, AV_PIX_FMT_RGBA, true, 8, 8));
  EXPECT_FALSE(converter.BackConvert(&picture, AV_PIX_FMT_VAAPI, 8, 8));
  EXPECT_EQ(converter.ErrorText(), "Cannot initialize the fromRGB conversion context");

  // A picture used directly has nothing in the buffer to bring back.
  ASSERT_TRUE(converter.PictureToBitmap(&picture, AV_PIX_FMT_BGRA, true, 8, 8));
  ASSERT_FALSE(converter.LastPictureIsBuffer());
  // The buffer was filled by the RGBA conversion above; those old pixels must not be brought back
  // for a picture that bypassed it.
  EXPECT_FALSE(converter.BackConvert(&picture, AV_PIX_FMT_BGRA, 8, 8));
  EXPECT_EQ(converter.ErrorText(), "Cannot initialize the fromRGB conversion context");

  // Height 0 with width 8: an empty picture is refused with the same text.
  EXPECT_FALSE(converter.PictureToBitmap(&picture, AV_PIX_FMT_RGBA, true, 0, 8));
  EXPECT_EQ(converter.ErrorText(), "Cannot initialize the toRGB conversion context");

  // A size no bitmap can have fails before any pixel is touched.
  EXPECT_FALSE(converter.PictureToBitmap(&picture, AV_PIX_FMT_BGRA, true, 100000, 100000));
  // The rows would need 100000 × 100000 × 4 bytes, 40 billion. Only the presence of a text is
  // required, not its wording.
  EXPECT_FALSE(converter.ErrorText().empty());
  EXPECT_EQ(converter.LastPicture(), nullptr);
}

TEST(FormatConverter, ConversionBufferOnlyGrows) {
  TFormatConverter converter;
  TFramePtr large = MakeFrame(AV_PIX_FMT_YUV420P, 128, 96, 0);
  TAVPicture largePicture = PictureOf(*large);
  ASSERT_TRUE(converter.PictureToBitmap(&largePicture, AV_PIX_FMT_YUV420P, true, 96, 128));
  // Kept for comparing addresses; the bytes behind it are not read.
  const uint8_t *buffer = converter.LastPicture()->data[0];

  TFramePtr small = MakeFrame(AV_PIX_FMT_YUV420P, 16, 16, 0);
  TAVPicture smallPicture = PictureOf(*small);
  ASSERT_TRUE(converter.PictureToBitmap(&smallPicture, AV_PIX_FMT_YUV420P, true, 16, 16));
  // The large picture needs 128 × 96 × 4 = 49152 bytes and the small one 1024, so the same memory
  // must serve again.
  EXPECT_EQ(converter.LastPicture()->data[0], buffer);
  // The lines follow the new width, 64 bytes, and not the 512 of the picture before.
  EXPECT_EQ(converter.LastPicture()->linesize[0], 16 * 4);
  EXPECT_EQ(converter.Bitmap().Width(), 16);
  EXPECT_EQ(converter.Bitmap().Height(), 16);
}
