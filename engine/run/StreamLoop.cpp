// "-stream_loop": at the end of an input that is to be read again, its decoders are drained
// without ending their filters, the input is rewound and its later passes are stamped after the
// earlier ones.

#include "engine/FFmpeg.h"

namespace lumo {

int TCustomFFmpeg::RewindLoopedInput(TInFile &ifile) {
  AVFormatContext *ic = ifile.Ctx.get();
  loopDrain_ = true;
  for (int j = 0; j < ifile.NbStreams; ++j) {
    TInStream &ist = *InputStreams[ifile.IstIndex + j];
    if (!ist.DecodingNeeded || !ist.DecCtx || ist.DecoderClosed) continue;
    OutputPacket(ist, nullptr);
    avcodec_flush_buffers(ist.DecCtx.get());
  }
  loopDrain_ = false;

  const int ret = avformat_seek_file(ic, -1, INT64_MIN, ic->start_time, ic->start_time, 0);
  if (ret < 0) {
    Log(llWarning, "Seek to start failed.");
    return ret;
  }
  // A pass lasts from its first to its last time stamp plus one frame: with sound, the samples of
  // its last sound frame (a picture's length is not defined exactly then), else one picture.
  bool sound = false;
  for (int j = 0; j < ifile.NbStreams; ++j) {
    const TInStream &ist = *InputStreams[ifile.IstIndex + j];
    sound |= ist.St->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && ist.LastFrameSamples > 0;
  }
  for (int j = 0; j < ifile.NbStreams; ++j) {
    const TInStream &ist = *InputStreams[ifile.IstIndex + j];
    int64_t last = 0;  // the last frame's length in the stream's time base
    if (sound) {
      if (ist.St->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || ist.LastFrameSamples <= 0) continue;
      last = av_rescale_q(ist.LastFrameSamples, AVRational{1, ist.DecCtx->sample_rate}, ist.St->time_base);
    } else if (ist.FrameRate.num) {
      last = av_rescale_q(1, av_inv_q(ist.FrameRate), ist.St->time_base);
    } else if (ist.St->avg_frame_rate.num) {
      last = av_rescale_q(1, av_inv_q(ist.St->avg_frame_rate), ist.St->time_base);
    } else {
      last = 1;
    }
    int64_t span = last;
    if (ist.LoopMaxPts > ist.LoopMinPts &&
        static_cast<uint64_t>(ist.LoopMaxPts) - static_cast<uint64_t>(ist.LoopMinPts) <
            static_cast<uint64_t>(INT64_MAX - last))
      span += ist.LoopMaxPts - ist.LoopMinPts;
    // The longest stream's span, kept in its own time base so that no rounding creeps in.
    if (!ifile.LoopDuration || av_compare_ts(ifile.LoopDuration, ifile.LoopTimeBase, span, ist.St->time_base) < 0) {
      ifile.LoopDuration = span;
      ifile.LoopTimeBase = ist.St->time_base;
    }
  }
  if (ifile.Loop > 0) --ifile.Loop;
  return 0;
}

}  // namespace lumo
