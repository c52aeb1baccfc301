// The video hook's conversions for one full-HD frame: the direct path, a YUV frame into the
// bitmap, and the way back.

#include <benchmark/benchmark.h>

#include <memory>

#include "base/FFUtils.h"
#include "platform/FreeWith.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

using TFramePtr = std::unique_ptr<AVFrame, lumo::TFreeWith<av_frame_free>>;

// Fills every byte of each row, padding included, with x + y modulo 256: x = 200, y = 100 gives
// 44. Format and size must be set before av_frame_get_buffer, which derives the planes from them.
// Planes after the first get half the rows, 540 of 1080, as 4:2:0 chroma has; BGRA has one plane,
// so the loop ends after it.
TFramePtr MakeFrame(AVPixelFormat format, int align) {
  TFramePtr frame(av_frame_alloc());
  frame->format = format;
  frame->width = kWidth;
  frame->height = kHeight;
  av_frame_get_buffer(frame.get(), align);
  for (int plane = 0; plane < 4 && frame->data[plane]; ++plane)
    for (int y = 0; y < (plane == 0 ? kHeight : kHeight / 2); ++y)
      for (int x = 0; x < frame->linesize[plane]; ++x)
        frame->data[plane][y * frame->linesize[plane] + x] = static_cast<uint8_t>(x + y);
  return frame;
}

void BM_DirectBgraIntoBitmap(benchmark::State &state) {
  // With an alignment of 4 the rows carry no padding: 1920 pixels of 4 bytes make 7680.
  TFramePtr frame = MakeFrame(AV_PIX_FMT_BGRA, 4);
  lumo::TAVPicture picture = lumo::PictureOf(*frame);
  lumo::TFormatConverter converter;
  for (auto _ : state) {
    converter.PictureToBitmap(&picture, AV_PIX_FMT_BGRA, true, kHeight, kWidth);
    converter.BitmapToPicture();
  }
}
BENCHMARK(BM_DirectBgraIntoBitmap)->Unit(benchmark::kMillisecond);

void BM_YuvIntoBitmap(benchmark::State &state) {
  TFramePtr frame = MakeFrame(AV_PIX_FMT_YUV420P, 0);
  lumo::TAVPicture picture = lumo::PictureOf(*frame);
  // Built outside the timed loop, so its construction is not measured and one converter serves all
  // iterations.
  lumo::TFormatConverter converter;
  for (auto _ : state) converter.PictureToBitmap(&picture, AV_PIX_FMT_YUV420P, true, kHeight, kWidth);
}
BENCHMARK(BM_YuvIntoBitmap)->Unit(benchmark::kMillisecond);

void BM_YuvIntoBitmapAndBack(benchmark::State &state) {
  TFramePtr frame = MakeFrame(AV_PIX_FMT_YUV420P, 0);
  lumo::TAVPicture picture = lumo::PictureOf(*frame);
  lumo::TFormatConverter converter;
  for (auto _ : state) {
    // Height comes before width here and in BackConvert; both are ints, so a swap would still
    // compile.
    converter.PictureToBitmap(&picture, AV_PIX_FMT_YUV420P, true, kHeight, kWidth);
    converter.BitmapToPicture();
    converter.BackConvert(&picture, AV_PIX_FMT_YUV420P, kHeight, kWidth);
  }
}
BENCHMARK(BM_YuvIntoBitmapAndBack)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
