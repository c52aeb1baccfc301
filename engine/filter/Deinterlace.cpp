/*
 * Rebuilds the odd lines of each plane from a copy of that plane and leaves the even lines
 * untouched. Format and size are checked before anything is written, so a refused frame stays
 * unchanged.
 */
#include "engine/filter/Deinterlace.h"

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace lumo {

namespace {
// Pictures whose sides are not multiples of this are refused, as the filter's planes need.
constexpr int kSizeMultiple = 4;

bool Supported(AVPixelFormat fmt) {
  switch (fmt) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUV411P:
    case AV_PIX_FMT_GRAY8: return true;
    default: return false;
  }
}

void DeinterlacePlane(uint8_t *data, int linesize, int width, int height) {
  // The filter reads the original lines, so the rebuilt ones are written from a copy.
  std::vector<uint8_t> copy(static_cast<size_t>(linesize) * height);
  for (int y = 0; y < height; ++y)
    std::copy_n(data + static_cast<ptrdiff_t>(y) * linesize, width, copy.data() + static_cast<ptrdiff_t>(y) * linesize);
  auto line = [&](int y) { return copy.data() + static_cast<ptrdiff_t>(std::clamp(y, 0, height - 1)) * linesize; };
  for (int y = 1; y < height; y += 2) {
    const uint8_t *m2 = line(y - 2);
    const uint8_t *m1 = line(y - 1);
    const uint8_t *c = line(y);
    const uint8_t *p1 = line(y + 1);
    const uint8_t *p2 = line(y + 2);
    uint8_t *dst = data + static_cast<ptrdiff_t>(y) * linesize;
    for (int x = 0; x < width; ++x) {
      // The weights add up to 8, so flat areas keep their value: five samples of 100 give (800 +
      // 4) >> 3 = 100. Outer samples of 0 around three of 255 give 319, hence the clamp.
      const int v = (-m2[x] + 4 * m1[x] + 2 * c[x] + 4 * p1[x] - p2[x] + 4) >> 3;
      dst[x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
  }
}
}  // namespace

int DeinterlaceInPlace(AVFrame *frame) {
  const AVPixelFormat fmt = static_cast<AVPixelFormat>(frame->format);
  if (!Supported(fmt) || frame->width % kSizeMultiple || frame->height % kSizeMultiple) return -1;
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(fmt);
  const int planes = fmt == AV_PIX_FMT_GRAY8 ? 1 : 3;
  for (int i = 0; i < planes; ++i) {
    // The multiple-of-4 check makes these divisions exact, even for 4:1:1, where 720 luma columns
    // give 180 chroma columns.
    const int w = i ? AV_CEIL_RSHIFT(frame->width, desc->log2_chroma_w) : frame->width;
    const int h = i ? AV_CEIL_RSHIFT(frame->height, desc->log2_chroma_h) : frame->height;
    DeinterlacePlane(frame->data[i], frame->linesize[i], w, h);
  }
  return 0;
}

}  // namespace lumo
