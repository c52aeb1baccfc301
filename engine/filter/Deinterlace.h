#pragma once
// In-place deinterlacing of a decoded picture ("-deinterlace"): the lines of the bottom field are
// rebuilt from their neighbours with the vertical (-1 4 2 4 -1)/8 filter. Any thread.

extern "C" {
#include <libavutil/frame.h>
}

namespace lumo {

// 0, or -1 for a pixel format other than planar 8-bit YUV or gray, or a size that is not a
// multiple of 4. The frame must be writable.
int DeinterlaceInPlace(AVFrame *frame);

}  // namespace lumo
