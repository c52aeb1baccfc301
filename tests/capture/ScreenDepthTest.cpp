// The pixel format follows the screen's visual: an X server of the test's own at each depth shows
// known colours, and the grabbed frame, read back through its pixel format, holds them.

// clang-format off
#include <gtest/gtest.h>
#include "CaptureFixture.h"
#include <cstdlib>
#include <cstring>
extern "C" {
#include <libavutil/pixdesc.h>
}
#include "LogCollector.h"
// clang-format on

namespace lumo {
namespace {

struct TDepthCase {
  const char *screen;
  AVPixelFormat format;
};

struct TColourBlock {
  int x;
  uint32_t rgb;
  int tolerance;  // per channel, for colours the depth cannot hold exactly
};

// Blocks 20 pixels wide from x = 0, in one row of the test window.
const TColourBlock kColours[] = {
    {0, 0xff0000, 0}, {20, 0x00ff00, 0}, {40, 0x0000ff, 0}, {60, 0xffffff, 0}, {80, 0x000000, 0}, {100, 0x808080, 5},
};

// The colour at (x, y) of a frame of the given format, channels scaled to 8 bits.
uint32_t ReadColour(const AVPacket *pkt, AVPixelFormat format, int height, int x, int y) {
  const int linesize = pkt->size / height;
  if (format == AV_PIX_FMT_PAL8) {
    // Palette entries are 32-bit ARGB values.
    const uint8_t *palette = av_packet_get_side_data(pkt, AV_PKT_DATA_PALETTE, nullptr);
    uint32_t argb = 0;
    std::memcpy(&argb, palette + 4 * pkt->data[y * linesize + x], 4);
    return argb & 0xffffff;
  }
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
  const uint8_t *data[4] = {pkt->data, nullptr, nullptr, nullptr};
  const int linesizes[4] = {linesize, 0, 0, 0};
  uint32_t rgb = 0;
  // The descriptors of packed RGB formats list the components as red, green, blue.
  for (int channel = 0; channel < 3; ++channel) {
    uint16_t value = 0;
    av_read_image_line2(&value, data, linesizes, desc, x, y, channel, 1, 0, 2);
    const uint32_t maximum = (1u << desc->comp[channel].depth) - 1;
    rgb |= ((value * 255u + maximum / 2) / maximum) << (16 - 8 * channel);
  }
  return rgb;
}

TEST(ScreenDepthTest, EachDepthRecordsKnownColoursExactly) {
  const TDepthCase cases[] = {
      {"320x240x24", AV_PIX_FMT_BGR0},      {"320x240x16", AV_PIX_FMT_RGB565LE}, {"320x240x15", AV_PIX_FMT_RGB555LE},
      {"320x240x30", AV_PIX_FMT_X2RGB10LE}, {"320x240x8", AV_PIX_FMT_PAL8},
  };
  for (const TDepthCase &row : cases) {
    SCOPED_TRACE(row.screen);
    test::TPrivateXServer server(row.screen);
    ASSERT_TRUE(server.Started()) << "could not start an Xvfb of the test's own";
    test::TTestDisplay screen;
    std::vector<test::TBlock> blocks;
    for (const TColourBlock &colour : kColours) blocks.push_back({colour.x, 0, 20, 20, colour.rgb});
    screen.CreateWindow(10, 10, 120, 20, 0x000000, blocks);
    screen.WarpPointer(300, 220);
    test::TLogCollector log;
    test::TCaptureInput input("video=0",
                              {{"capture_offset", "10,10"}, {"video_size", "120x20"}, {"capture_flags", "cursor"}});
    ASSERT_EQ(input.Result(), 0) << log.All();
    ASSERT_EQ(input.context()->streams[0]->codecpar->format, row.format)
        << av_get_pix_fmt_name(static_cast<AVPixelFormat>(input.context()->streams[0]->codecpar->format));
    AVPacket *pkt = av_packet_alloc();
    ASSERT_TRUE(input.Read(pkt));
    if (row.format == AV_PIX_FMT_PAL8) {
      size_t size = 0;
      ASSERT_NE(av_packet_get_side_data(pkt, AV_PKT_DATA_PALETTE, &size), nullptr) << "no palette with the frame";
      EXPECT_EQ(size, static_cast<size_t>(AVPALETTE_SIZE));
    }
    for (const TColourBlock &colour : kColours) {
      const uint32_t got = ReadColour(pkt, row.format, 20, colour.x + 10, 10);
      for (int shift : {16, 8, 0}) {
        const int want = static_cast<int>((colour.rgb >> shift) & 0xff);
        const int have = static_cast<int>((got >> shift) & 0xff);
        EXPECT_NEAR(have, want, colour.tolerance) << std::hex << "colour " << colour.rgb << " read as " << got;
      }
    }
    av_packet_free(&pkt);
    // The pointer is blended into every true-colour depth.
    EXPECT_EQ(log.Has("Could not draw icon", AV_LOG_ERROR), row.format == AV_PIX_FMT_PAL8) << log.All();
  }
}

}  // namespace
}  // namespace lumo
