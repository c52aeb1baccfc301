// Subtitles painted onto a video canvas for filter graphs that overlay them ("sub2video"): the
// canvas is repainted for every decoded subtitle, cleared when it expires, and re-sent to the
// filters while the other streams of the file move on (the heartbeat).

#include <cstring>

#include "engine/FFmpeg.h"

extern "C" {
#include <libavfilter/buffersrc.h>
}

namespace lumo {

namespace {
void ClearCanvas(AVFrame *frame) {
  for (int y = 0; y < frame->height; ++y)
    std::memset(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0], 0,
                static_cast<size_t>(frame->width) * 4);
}
}  // namespace

// Copies one bitmap rectangle onto the canvas by looking up each 8-bit index in the palette.
// Pixels are overwritten, not blended, so a later rectangle covers an earlier one.
void TCustomFFmpeg::Sub2VideoPaint(AVFrame *frame, const AVSubtitleRect &r) {
  if (r.type != SUBTITLE_BITMAP) {
    Log(llWarning, "sub2video: non-bitmap subtitle");
    return;
  }
  // A rectangle that sticks out is dropped whole, not clipped: on a 720 wide canvas, x 700 with
  // width 40 ends at 740 and is skipped.
  if (r.x < 0 || r.y < 0 || r.w < 0 || r.h < 0 || r.x + r.w > frame->width || r.y + r.h > frame->height) {
    Log(llWarning, "sub2video: rectangle overflowing");
    return;
  }
  const uint32_t *palette = reinterpret_cast<const uint32_t *>(r.data[1]);
  for (int y = 0; y < r.h; ++y) {
    const uint8_t *src = r.data[0] + static_cast<ptrdiff_t>(y) * r.linesize[0];
    uint32_t *dst =
        reinterpret_cast<uint32_t *>(frame->data[0] + static_cast<ptrdiff_t>(r.y + y) * frame->linesize[0]) + r.x;
    for (int x = 0; x < r.w; ++x) dst[x] = palette[src[x]];
  }
}

// KEEP_REF leaves the canvas with the stream while the filters share its buffer, so it can be sent
// again later. Sub2VideoUpdate must therefore make it writable before painting.
void TCustomFFmpeg::Sub2VideoPush(TInStream &ist, int64_t pts) {
  AVFrame *frame = ist.Sub2VideoFrame.get();
  frame->pts = pts;
  ist.Sub2VideoLastPts = pts;
  for (TGraphInput *in : ist.Filters) {
    // Filter is null as long as the graph has no buffer source for this input.
    if (!in->Filter) continue;
    const int ret =
        av_buffersrc_add_frame_flags(in->Filter, frame, AV_BUFFERSRC_FLAG_KEEP_REF | AV_BUFFERSRC_FLAG_PUSH);
    if (ret < 0 && ret != AVERROR_EOF) Log(llWarning, ErrorText("Error while adding the subtitle canvas", ret));
  }
}

void TCustomFFmpeg::Sub2VideoUpdate(TInStream &ist, const AVSubtitle *sub) {
  AVFrame *frame = ist.Sub2VideoFrame.get();
  if (!frame) return;
  int64_t pts;
  int64_t endPts;
  if (sub) {
    // sub->pts is in microseconds and the display times are in milliseconds: 2000000 with a start
    // of 500 gives 2500000, or 2500 in a 1/1000 time base.
    pts = av_rescale_q(sub->pts + sub->start_display_time * 1000LL, AV_TIME_BASE_Q, ist.St->time_base);
    endPts = av_rescale_q(sub->pts + sub->end_display_time * 1000LL, AV_TIME_BASE_Q, ist.St->time_base);
  } else {
    // Without a subtitle the canvas is cleared from the moment the last one ended. INT64_MAX as
    // the new end says that nothing is left to expire, so the heartbeat does not clear it again.
    pts = ist.Sub2VideoEndPts;
    endPts = INT64_MAX;
  }
  // The filters may still hold the last canvas: paint into a fresh one.
  if (av_frame_make_writable(frame) < 0) {
    Log(llError, "sub2video: cannot get a canvas");
    return;
  }
  ClearCanvas(frame);
  if (sub)
    for (unsigned i = 0; i < sub->num_rects; ++i) Sub2VideoPaint(frame, *sub->rects[i]);
  Sub2VideoPush(ist, pts);
  ist.Sub2VideoEndPts = endPts;
}

// ist is the stream that moved on; the canvases of the other streams in its file are brought up to
// that time, so that an overlay does not wait for the next subtitle.
void TCustomFFmpeg::Sub2VideoHeartbeat(TInStream &ist, int64_t pts) {
  const TInFile &file = *InputFiles[ist.FileIndex];
  for (int i = file.IstIndex; i < file.IstIndex + file.NbStreams; ++i) {
    TInStream &other = *InputStreams[i];
    if (&other == &ist || !other.Sub2VideoFrame) continue;
    // The canvas shows until just before this packet.
    const int64_t pts2 = av_rescale_q(pts, ist.St->time_base, other.St->time_base) - 1;
    // Keeps canvas time stamps rising. A packet at 1000 in a 1/1000 time base becomes 90000 - 1 =
    // 89999 in 1/90000, and is ignored if the canvas was already sent for that time or later.
    if (other.Sub2VideoLastPts != AV_NOPTS_VALUE && pts2 <= other.Sub2VideoLastPts) continue;
    if (other.Sub2VideoEndPts == AV_NOPTS_VALUE || pts2 >= other.Sub2VideoEndPts) {
      Sub2VideoUpdate(other, nullptr);
      continue;
    }
    unsigned requests = 0;
    for (TGraphInput *in : other.Filters)
      if (in->Filter) requests += av_buffersrc_get_nb_failed_requests(in->Filter);
    // An unchanged canvas is sent again only if a filter asked for a frame and got none, which
    // avoids a copy for every packet.
    if (requests) Sub2VideoPush(other, pts2);
  }
}

void TCustomFFmpeg::Sub2VideoFlush(TInStream &ist) {
  if (!ist.Sub2VideoFrame) return;
  // Clears a subtitle that is still showing before the end is signalled; an end of INT64_MAX means
  // the canvas is already empty.
  if (ist.Sub2VideoEndPts != AV_NOPTS_VALUE && ist.Sub2VideoEndPts < INT64_MAX) Sub2VideoUpdate(ist, nullptr);
  for (TGraphInput *in : ist.Filters) {
    if (!in->Filter) continue;
    // A null frame tells the buffer source that no more frames will come.
    const int ret = av_buffersrc_add_frame_flags(in->Filter, nullptr, AV_BUFFERSRC_FLAG_PUSH);
    if (ret < 0 && ret != AVERROR_EOF) Log(llWarning, ErrorText("Error while closing the subtitle canvas", ret));
  }
}

}  // namespace lumo
