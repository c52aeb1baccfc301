#pragma once
// An FFmpeg picture as the hooks and the processing modules see it: eight plane pointers followed
// by eight line sizes, the layout AVFrame starts with. A plain struct, so that modules written in
// C can take it.

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

namespace lumo {

constexpr int kPicturePlanes = 8;

struct TAVPicture {
  uint8_t *data[kPicturePlanes];
  int linesize[kPicturePlanes];
};
using PAVPicture = TAVPicture *;

static_assert(AV_NUM_DATA_POINTERS == kPicturePlanes, "an AVFrame carries eight planes");

// The planes of a frame; the pixels stay the frame's.
inline TAVPicture PictureOf(const AVFrame &frame) {
  TAVPicture picture{};
  for (int i = 0; i < kPicturePlanes; ++i) {
    picture.data[i] = frame.data[i];
    picture.linesize[i] = frame.linesize[i];
  }
  return picture;
}

}  // namespace lumo
