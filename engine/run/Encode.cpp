// Pulling filtered frames, the video sync methods (duplicate and drop), encoding, stream copy and
// writing packets to the muxer.

#include <cinttypes>
#include <cmath>
#include <cstring>

#include "engine/FFmpeg.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/time.h>
}

namespace lumo {

namespace {
const char *kSeeLog = "Please check error log message(reported by RORuvodo) to find out more detail information.";
// Deltas (in frame periods) beyond which constant-rate sync duplicates or drops a frame.
constexpr double kCfrTolerance = 1.1;
// Deltas beyond which variable-rate sync drops a frame or moves its position.
constexpr double kVfrTolerance = 0.6;
// How many times the time-stamp error threshold a duplication burst may reach.
constexpr double kMaxDupFactor = 30;

// Round half to even, as lrint does in the default rounding mode.
int64_t RoundEven(double v) {
  // llrint follows the current rounding mode; by default 2.5 gives 2 and 3.5 gives 4.
  return std::llrint(v);
}

// The quality the encoder reported for the packet, in lambda units; -1 when none.
int PacketQuality(const AVPacket *pkt, int &pictType) {
  size_t size = 0;
  const uint8_t *sd = av_packet_get_side_data(pkt, AV_PKT_DATA_QUALITY_STATS, &size);
  // Five bytes are the least that holds both values read below: a 32-bit little-endian quality and
  // one byte of picture type. On -1 pictType keeps what the caller put in it.
  if (!sd || size < 5) return -1;
  pictType = sd[4];
  return static_cast<int>(AV_RL32(sd));
}
}  // namespace

// Empties the buffer sink of each active stream whose encoder is open and sends the frames on to
// DoVideoOut or DoAudioOut. A sink that reports an error is logged and left, and the next stream
// goes on; only a failed frame allocation ends the whole call with an error.
int TCustomFFmpeg::ReapFilters(bool flush) {
  for (int i = firstActive_; i <= lastActive_; ++i) {
    TOutStream &ost = *OutputStreams[i];
    const TOutStream &owner = EncoderOwner(i);
    // In join mode the open and closed flags are those of the first segment's stream, so they are
    // read through the owner and not from ost.
    if (!ost.Filter || !ost.Filter->Filter || !owner.EncoderOpened || owner.EncoderClosed) continue;
    if (!ost.FilteredFrame) {
      ost.FilteredFrame.reset(av_frame_alloc());
      if (!ost.FilteredFrame) return AVERROR(ENOMEM);
    }
    AVFrame *frame = ost.FilteredFrame.get();
    AVFilterContext *sink = ost.Filter->Filter;
    AVCodecContext *enc = ost.EncCtx.get();
    const TOutFile &of = *OutputFiles[ost.FileIndex];
    for (;;) {
      // With the no-request flag the sink gives only frames it already holds. When flushing, the
      // plain call also asks the graph to produce what it still keeps back.
      const int ret = av_buffersink_get_frame_flags(sink, frame, flush ? 0 : AV_BUFFERSINK_FLAG_NO_REQUEST);
      if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;
      if (ret < 0) {
        Log(llWarning, ErrorText("Error in av_buffersink_get_buffer_ref()", ret));
        break;
      }
      double frameTime = AV_NOPTS_VALUE;
      if (frame->pts != AV_NOPTS_VALUE) {
        const AVRational stb = av_buffersink_get_time_base(sink);
        const int64_t start = av_rescale_q(of.StartTime, AV_TIME_BASE_Q, enc->time_base);
        // frameTime keeps the fraction that frame->pts loses to rounding, and the sync decision
        // needs it. With a sink base of 1/1000, an encoder base of 1/25 and no start time, pts 50
        // becomes 1.25 here and 1 below.
        frameTime = static_cast<double>(frame->pts) * av_q2d(stb) / av_q2d(enc->time_base) - static_cast<double>(start);
        frame->pts = av_rescale_q(frame->pts, stb, enc->time_base) - start;
        // Frames from before the requested start are discarded. Without a start time, negative
        // times are let through.
        if (of.StartTime && frame->pts < 0) {
          av_frame_unref(frame);
          continue;
        }
      }
      // Goes on reading instead of leaving the loop, so the sink is emptied even though its frames
      // are no longer wanted.
      if (!keepCaptured_ && StopHonoured()) {
        av_frame_unref(frame);
        continue;
      }
      switch (av_buffersink_get_type(sink)) {
        case AVMEDIA_TYPE_VIDEO: {
          if (!ost.FrameAspectRatio) enc->sample_aspect_ratio = frame->sample_aspect_ratio;
          const int method = ResolveVideoSync(ost);
          // Every method, pass-through included, works from the frame's own time: the input
          // stream's latest time belongs to whichever frame the decoder returned last, not to
          // this one once decoder or filters delay frames.
          const double t = frame->pts == AV_NOPTS_VALUE ? static_cast<double>(ost.SyncOpts) : frameTime;
          // Length of one frame in encoder ticks: 25 frames per second on a base of 1/25 gives 1.
          // It stays 0 when the rate or the source's start time is unknown, and then only the
          // frame's start counts in the sync decision.
          double dur = 0;
          if (ost.SourceIndex >= 0 && InputStreams[ost.SourceIndex]->St->start_time != AV_NOPTS_VALUE &&
              ost.FrameRate.num)
            dur = 1 / (av_q2d(ost.FrameRate) * av_q2d(enc->time_base));
          int previousCopies = 0;
          // Call this once per frame and before DoVideoOut: it may move ost.SyncOpts, which
          // DoVideoOut stamps on the frames, and it updates the duplicate and drop counters.
          const int count = VideoSyncFrameCount(ost, t, dur, method, &previousCopies);
          DoVideoOut(ost, frame, count, previousCopies);
          break;
        }
        case AVMEDIA_TYPE_AUDIO:
          if (!(ost.Enc->capabilities & AV_CODEC_CAP_PARAM_CHANGE) &&
              enc->ch_layout.nb_channels != frame->ch_layout.nb_channels) {
            Log(llError, "Audio filter graph output is not normalized and encoder does not support parameter changes");
            av_frame_unref(frame);
            // A break would leave only the switch and the loop would fetch the next frame; the
            // jump gives up this stream for the current call.
            goto nextStream;
          }
          DoAudioOut(ost, frame);
          break;
        default: FatalError("Never occur");
      }
      // The same AVFrame receives the next picture, so its references must be released first.
      // DoVideoOut keeps a reference of its own for later repeats.
      av_frame_unref(frame);
    }
  nextStream:;
  }
  return 0;
}

const TOutStream &TCustomFFmpeg::EncoderOwner(int index) const {
  // Join segments share the encoders of the first segment's streams.
  if (JoinMode && JoinStreamCount > 0) return *OutputStreams[index % JoinStreamCount];
  return *OutputStreams[index];
}

// An explicit method wins. Otherwise the container decides: 1 (constant rate) if it cannot take a
// variable rate, 0 (pass-through) if it also stores no time stamps, 2 (variable rate) for the
// rest.
int TCustomFFmpeg::ResolveVideoSync(const TOutStream &ost) const {
  if (ost.VsyncMethod != kVsyncAuto) return ost.VsyncMethod;
  const AVOutputFormat *fmt = OutputFiles[ost.FileIndex]->Ctx->oformat;
  if (!(fmt->flags & AVFMT_VARIABLE_FPS)) return 1;
  return (fmt->flags & AVFMT_NOTIMESTAMPS) ? 0 : 2;
}

// Decides how many times a frame is sent, 0 meaning drop. ost.SyncOpts is the next free place in
// encoder ticks, and frameTime is measured against it. previousCopies, if given, receives how many
// of those places should show the preceding picture instead.
int TCustomFFmpeg::VideoSyncFrameCount(TOutStream &ost, double frameTime, double duration, int method,
                                       int *previousCopies) {
  // late compares the frame's start with the next free place, delta its end. Place 10, time 12 and
  // duration 1 give late 2 and delta 3: under method 1 that is three frames, the old picture on 10
  // and 11 and the new one on 12.
  const double late = frameTime - static_cast<double>(ost.SyncOpts);
  const double delta = late + duration;
  int64_t count = 1;
  int64_t previous = 0;
  bool counted = true;
  if (previousCopies) *previousCopies = 0;
  const bool captureTimes = ost.SourceIndex >= 0 && ost.SourceIndex < static_cast<int>(InputStreams.size()) &&
                            InputStreams[ost.SourceIndex]->CaptureTimes;
  // -1 is an internal choice for streams with capture times. It replaces only the constant and
  // variable methods; 0 and 255 keep their own case.
  switch (captureTimes && (method == 1 || method == 2) ? -1 : method) {
    case -1: {
      // A capture time is where the picture was seen: it takes the place nearest to it. The
      // tolerances below would move it into a later free place instead, and every later frame
      // with it, so that the picture would stay behind the sound for good.
      const int64_t place = RoundEven(frameTime);
      if (place < ost.SyncOpts) {
        count = 0;
        // The capture takes its second frame right after its first, on the same place.
        counted = ost.FrameNumber != 1;
      } else if (method == 1) {
        // Fills the gap up to and including the frame's place: next place 10 and time 12.3 give
        // place 12, so three frames, two of them the previous picture.
        count = place - ost.SyncOpts + 1;
        previous = count - 1;
      } else {
        // At a variable rate the gap stays empty; the one frame simply gets the later time.
        ost.SyncOpts = place;
      }
      break;
    }
    case 0:
    case 255: ost.SyncOpts = RoundEven(frameTime); break;
    case 1:
      // Between the two tolerances exactly one frame goes out and small jitter is absorbed: next
      // place 10, time 9.5 and duration 1 give delta 0.5, so the frame takes place 10.
      if (delta < -kCfrTolerance)
        count = 0;
      else if (delta > kCfrTolerance) {
        // A long frame that starts on time is repeated itself: late 0 and duration 2 give two
        // copies with previous still 0. A delta of 1.2 rounds to 1, so nothing is duplicated.
        count = RoundEven(delta);
        // The places before the frame's own time belong to the picture that was there.
        if (late > kCfrTolerance) previous = RoundEven(late);
      }
      break;
    case 2:
      // Inside the tolerance the frame takes the next free place. Beyond it the position jumps to
      // the frame's own time: next place 10, time 12 and duration 1 give delta 3, so one frame
      // goes out at 12.
      if (delta <= -kVfrTolerance)
        count = 0;
      else if (delta > kVfrTolerance)
        ost.SyncOpts = RoundEven(frameTime);
      break;
    default: FatalError("Never occur");
  }
  // The frame limit cuts a burst short. Once it is reached the count is 0 or less and the frame is
  // handled as a drop.
  count = std::min<int64_t>(count, ost.MaxFrames - ost.FrameNumber);
  if (count <= 0) {
    if (counted) {
      ++NbFramesDrop;
      DupOrDropChanged = true;
      Log(llVerbose, "*** drop!");
    }
    return 0;
  }
  if (count > 1) {
    // A gap this long points to a time-stamp jump, so nothing at all is sent for the frame rather
    // than a very long run of copies.
    if (static_cast<double>(count) > kMaxDupFactor * DtsErrorThreshold) {
      LogFmt(llError, "%d frame duplication too large, skipping", static_cast<int>(count - 1));
      ++NbFramesDrop;
      return 0;
    }
    NbFramesDup += static_cast<int>(count - 1);
    DupOrDropChanged = true;
    LogFmt(llVerbose, "*** %d dup!", static_cast<int>(count - 1));
  }
  // The cap leaves at least the last place to the new picture, even when the frame limit shortened
  // the burst: count cut from 3 to 2 turns previous 2 into 1.
  if (previousCopies) *previousCopies = static_cast<int>(std::min(previous, count - 1));
  return static_cast<int>(count);
}

// Sends count frames on consecutive places, the first previousCopies of them showing the last
// picture sent. Before any picture has been kept, the new one fills those places too. Ends early
// on a stop or when the recording time is reached.
void TCustomFFmpeg::DoVideoOut(TOutStream &ost, AVFrame *next, int count, int previousCopies) {
  AVCodecContext *enc = ost.EncCtx.get();
  for (int i = 0; i < count && (keepCaptured_ || !StopHonoured()); ++i) {
    AVFrame *frame = i < previousCopies && ost.LastFrame ? ost.LastFrame.get() : next;
    frame->pts = ost.SyncOpts;
    if (CheckRecordingTime(ost)) return;
    const int64_t hookFrame = ost.FrameNumber + 1;
    const int64_t ptsUs = av_rescale_q(frame->pts, enc->time_base, AV_TIME_BASE_Q);
    bool changed = false;
    if (HasVideoOutputHook() || HasFrameOutputHook()) {
      // The picture's buffers may be shared, for instance with an encoder still reading an earlier
      // copy, and the hooks may paint on them. If no private copy can be made, the hooks are
      // skipped and the frame goes out as it is.
      if (av_frame_make_writable(frame) >= 0) {
        VideoOutputHook(frame, ptsUs, hookFrame);
        changed = true;
      }
    }
    if (PreviewOn()) PreviewPicture(frame, ptsUs, hookFrame, changed);

    if (enc->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME) && ost.TopFieldFirst >= 0) {
      frame->top_field_first = ost.TopFieldFirst;
    }
    frame->quality = enc->global_quality;
    // The type left by the decoder would otherwise be taken as a request to the encoder; it is set
    // again below only for forced keyframes.
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    bool forced = false;
    // Only the current entry is compared and one entry is used up per frame, so the times must be
    // ascending. The first frame at or after an entry becomes the keyframe. The expression is
    // evaluated only when no listed time is due.
    if (ost.ForcedKfIndex < static_cast<int>(ost.ForcedKfPts.size()) &&
        frame->pts >= ost.ForcedKfPts[ost.ForcedKfIndex]) {
      ++ost.ForcedKfIndex;
      forced = true;
    } else if (ost.ForcedKeyframesPexpr) {
      // The slots are, in order, n, n_forced, prev_forced_n, prev_forced_t and t; the log line
      // prints t before prev_forced_t.
      double *c = ost.ForcedKeyframesExprConstValues;
      c[4] = frame->pts * av_q2d(enc->time_base);
      const double res = av_expr_eval(ost.ForcedKeyframesPexpr.get(), c, nullptr);
      LogFmt(llDebug, "force_key_frame: n:%f n_forced:%f prev_forced_n:%f t:%f prev_forced_t:%f -> res:%f", c[0], c[1],
             c[2], c[4], c[3], res);
      if (res) {
        forced = true;
        // Must come before n is advanced below, so that prev_forced_n is the number of this very
        // frame.
        c[2] = c[0];
        c[3] = c[4];
        c[1] += 1;
      }
      c[0] += 1;
    }
    if (forced) {
      frame->pict_type = AV_PICTURE_TYPE_I;
      LogFmt(llDebug, "Forced keyframe at time %f", frame->pts * av_q2d(enc->time_base));
    }
    bool got = false;
    if (EncodeAndWrite(ost, frame, got) < 0) FatalError("Video encoding failed");
    // Advanced only after encoding, because EncodeAndWrite uses SyncOpts as the time of a packet
    // that has none.
    ++ost.SyncOpts;
    ++ost.FrameNumber;
  }
  // A dropped frame does not replace LastFrame, so later gaps are filled with a picture that was
  // really sent.
  if (count <= 0) return;
  if (!ost.LastFrame) ost.LastFrame.reset(av_frame_alloc());
  if (!ost.LastFrame) FatalError("av_mallocz() failed");
  // av_frame_ref needs an empty destination; without this the old references would leak.
  av_frame_unref(ost.LastFrame.get());
  if (av_frame_ref(ost.LastFrame.get(), next) < 0) FatalError("av_mallocz() failed");
}

// Sends one frame and writes every packet the encoder has ready, which may be none or several. A
// null frame puts the encoder into draining, and the loop then runs until end of file. wrote is
// set to true on the first packet and otherwise left alone.
int TCustomFFmpeg::EncodeAndWrite(TOutStream &ost, AVFrame *frame, bool &wrote) {
  AVCodecContext *enc = ost.EncCtx.get();
  int ret = avcodec_send_frame(enc, frame);
  // End of file on a null frame only means that draining had already begun, so it is not an error.
  if (ret < 0 && !(ret == AVERROR_EOF && !frame)) return ret;
  if (frame) frameHandedOn_ = true;
  if (!ost.EncodedPacket) ost.EncodedPacket.reset(av_packet_alloc());
  if (!ost.EncodedPacket) return AVERROR(ENOMEM);
  TPacketUse pkt(ost.EncodedPacket.get());
  for (;;) {
    ret = avcodec_receive_packet(enc, pkt.get());
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return 0;
    if (ret < 0) return ret;
    wrote = true;
    const bool video = enc->codec_type == AVMEDIA_TYPE_VIDEO;
    // An encoder without delay returns the packet of the frame just sent, so SyncOpts is its time.
    // This must precede the rescaling, as SyncOpts counts in the encoder's time base.
    if (video && pkt->pts == AV_NOPTS_VALUE && !(ost.Enc->capabilities & AV_CODEC_CAP_DELAY)) pkt->pts = ost.SyncOpts;
    int pictType = 0;
    const int q = PacketQuality(pkt.get(), pictType);
    if (q >= 0) ost.LastQuality = q;
    av_packet_rescale_ts(pkt.get(), enc->time_base, ost.St->time_base);
    // Keeps times strictly rising across joined segments: a packet at 100 after one at 100 is
    // moved to 101.
    if (JoinMode) {
      if (pkt->pts != AV_NOPTS_VALUE && ost.LastMuxPts != AV_NOPTS_VALUE && pkt->pts <= ost.LastMuxPts)
        pkt->pts = ost.LastMuxPts + 1;
      if (pkt->pts != AV_NOPTS_VALUE) ost.LastMuxPts = pkt->pts;
    }
    // Read now because writing hands the packet's contents to the muxer and leaves it blank, while
    // the statistics below still need the size.
    const int size = pkt->size;
    if (video)
      VideoSize += size;
    else if (enc->codec_type == AVMEDIA_TYPE_AUDIO)
      AudioSize += size;
    else
      SubtitleSize += size;
    if (ost.Logfile && enc->stats_out) std::fputs(enc->stats_out, ost.Logfile.get());
    WriteFrame(ost, pkt.get());
    if (video && !VStatsFilename.empty()) WriteVideoStats(ost, size, pictType);
  }
}

void TCustomFFmpeg::DoAudioOut(TOutStream &ost, AVFrame *frame) {
  if (CheckRecordingTime(ost)) return;
  AVCodecContext *enc = ost.EncCtx.get();
  if (frame->pts == AV_NOPTS_VALUE || AudioSyncMethod < 0) frame->pts = ost.SyncOpts;
  // The next expected time: pts 1024 with 1024 samples gives 2048. The sum holds only while the
  // encoder's time base is one sample.
  ost.SyncOpts = frame->pts + frame->nb_samples;
  if (HasAudioOutputHook()) {
    const int channels = frame->ch_layout.nb_channels;
    const int size = channels * frame->nb_samples * av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format));
    AudioOutputHook(frame->data[0], static_cast<AVSampleFormat>(frame->format), channels, frame->sample_rate, size,
                    av_rescale_q(frame->pts, enc->time_base, AV_TIME_BASE_Q));
  }
  bool got = false;
  if (EncodeAndWrite(ost, frame, got) < 0) FatalError("Audio encoding failed (avcodec_encode_audio2)");
}

// Encodes one subtitle and writes it, changing the times in sub on the way. sub->pts is in
// microseconds, the display times in milliseconds relative to it.
void TCustomFFmpeg::DoSubtitleOut(TOutStream &ost, AVSubtitle *sub) {
  if (sub->pts == AV_NOPTS_VALUE) {
    if (ExitOnError) FatalError("Subtitle packets must have a pts");
    Log(llError, "Subtitle packets must have a pts");
    return;
  }
  if (subtitleOut_.empty()) subtitleOut_.resize(kSubtitleOutSize);
  AVCodecContext *enc = ost.EncCtx.get();
  const TOutFile &of = *OutputFiles[ost.FileIndex];
  const bool dvb = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
  // DVB subtitles are sent twice: once to show them and once, empty, to clear them.
  const int passes = dvb ? 2 : 1;
  const int64_t pts = sub->pts - of.StartTime;
  const unsigned rects = sub->num_rects;
  for (int i = 0; i < passes; ++i) {
    ost.SyncOpts = av_rescale_q(pts, AV_TIME_BASE_Q, enc->time_base);
    if (CheckRecordingTime(ost)) return;
    // Moves the display delay into the pts, so that the display starts at 0: start 200 and end
    // 2200 become a pts 200000 later and an end of 2000.
    sub->pts = pts + av_rescale_q(sub->start_display_time, AVRational{1, 1000}, AV_TIME_BASE_Q);
    sub->end_display_time -= sub->start_display_time;
    sub->start_display_time = 0;
    // With no rectangles the second pass encodes an empty picture. The count is restored right
    // after the call, so the owner of sub can still free them all.
    sub->num_rects = i == 1 ? 0 : rects;
    const int size = avcodec_encode_subtitle(enc, subtitleOut_.data(), static_cast<int>(subtitleOut_.size()), sub);
    sub->num_rects = rects;
    if (size < 0) FatalError("Subtitle encoding failed");
    TPacketPtr pkt(av_packet_alloc());
    if (!pkt || av_new_packet(pkt.get(), size) < 0) FatalError("av_mallocz() failed");
    std::memcpy(pkt->data, subtitleOut_.data(), static_cast<size_t>(size));
    pkt->pts = av_rescale_q(sub->pts, AV_TIME_BASE_Q, ost.St->time_base);
    pkt->duration = av_rescale_q(sub->end_display_time, AVRational{1, 1000}, ost.St->time_base);
    // 90 ticks per millisecond fits a stream time base of 1/90000. The clearing packet of a
    // subtitle shown for 2000 ms is moved 180000 ticks later; the first pass adds 0, as the start
    // was reset above.
    if (dvb) pkt->pts += 90 * static_cast<int64_t>(i == 0 ? sub->start_display_time : sub->end_display_time);
    pkt->dts = pkt->pts;
    SubtitleSize += size;
    WriteFrame(ost, pkt.get());
  }
}

// Raises a decoding time that would run backwards, since muxers reject it. Packets without a dts,
// and streams other than audio and video, pass unchanged.
void TCustomFFmpeg::ClipPacketTimes(TOutStream &ost, AVPacket *pkt) {
  const AVMediaType type = ost.St->codecpar->codec_type;
  if ((type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_VIDEO) || pkt->dts == AV_NOPTS_VALUE) return;
  const AVFormatContext *oc = OutputFiles[ost.FileIndex]->Ctx.get();
  if (ost.LastMuxDts != AV_NOPTS_VALUE) {
    // Strict formats need at least one tick more than the last dts, others accept an equal one.
    // After 100, a strict format has max 101: dts 99 and pts 99 both become 101, while a pts of
    // 105 stays.
    const int64_t max = ost.LastMuxDts + !(oc->oformat->flags & AVFMT_TS_NONSTRICT);
    if (max > pkt->dts) {
      const int level = (type == AVMEDIA_TYPE_VIDEO || max - pkt->dts > 2) ? AV_LOG_WARNING : AV_LOG_DEBUG;
      av_log(nullptr, level, "st:%d PTS: %" PRId64 " DTS: %" PRId64 " < %" PRId64 " invalid, clipping\n", ost.Index,
             pkt->pts, pkt->dts, max);
      // A missing pts is the lowest 64-bit value, so it fails this test and stays missing.
      if (pkt->pts >= pkt->dts) pkt->pts = std::max(pkt->pts, max);
      pkt->dts = max;
    }
  }
}

// Last step for encoded and copied packets alike: size limit, time-stamp repair, frame limit,
// bit-stream filters, muxer. The caller's packet is used up on every path that returns, so nothing
// may be read from it afterwards.
void TCustomFFmpeg::WriteFrame(TOutStream &ost, AVPacket *pkt) {
  AVFormatContext *oc = OutputFiles[ost.FileIndex]->Ctx.get();
  // A file at its size limit takes nothing more: the frames still in the decoders and encoders
  // when the loop stops there are dropped, as the ffmpeg program drops them.
  if (oc->pb && avio_tell(oc->pb) >= OutputFiles[ost.FileIndex]->LimitFilesize) {
    av_packet_unref(pkt);
    return;
  }
  const AVMediaType type = ost.St->codecpar->codec_type;
  if ((type == AVMEDIA_TYPE_VIDEO && ResolveVideoSync(ost) == 255) ||
      (type == AVMEDIA_TYPE_AUDIO && AudioSyncMethod < 0))
    pkt->pts = pkt->dts = AV_NOPTS_VALUE;
  ClipPacketTimes(ost, pkt);

  // Encoded video was already counted and limited frame by frame in DoVideoOut and
  // VideoSyncFrameCount; counting its packets here would count it twice.
  if (!(type == AVMEDIA_TYPE_VIDEO && ost.EncodingNeeded)) {
    if (ost.FrameNumber >= ost.MaxFrames) {
      av_packet_unref(pkt);
      return;
    }
    ++ost.FrameNumber;
  }

  auto mux = [&](AVPacket *p) {
    p->stream_index = ost.Index;
    // The times must be noted before the write, which takes over the packet's contents.
    if (p->dts != AV_NOPTS_VALUE) ost.LastMuxDts = p->dts;
    const int64_t end = (p->pts != AV_NOPTS_VALUE ? p->pts : p->dts);
    if (end != AV_NOPTS_VALUE) {
      const int64_t e = end + p->duration;
      // With reordered pictures the last packet written need not end last, so the greatest end is
      // kept: pts 200 with duration 40 gives 240.
      if (ost.EndPts == AV_NOPTS_VALUE || e > ost.EndPts) ost.EndPts = e;
    }
    WriteStart = av_gettime();
    const int ret = av_interleaved_write_frame(oc, p);
    // Reset before the result is checked, so that it is also restored when the write failed.
    WriteStart = INT64_MAX;
    frameHandedOn_ = true;
    if (ret < 0) FatalError(ErrorText("av_interleaved_write_frame()", ret) + ". " + kSeeLog);
  };
  // Without bit-stream filters the packet goes to the muxer as it is: nothing allocated per packet.
  if (ost.BitstreamFilters.empty()) {
    mux(pkt);
    return;
  }

  // The bit-stream filters in order; one packet may become several.
  std::vector<TPacketPtr> packets;
  // The clone shares the payload by reference, so the caller's packet can be released at once, as
  // on the direct path.
  packets.emplace_back(av_packet_clone(pkt));
  av_packet_unref(pkt);
  if (!packets.back()) FatalError("av_mallocz() failed");
  for (auto &bsf : ost.BitstreamFilters) {
    std::vector<TPacketPtr> next;
    int ret = 0;
    for (auto &p : packets) {
      ret = av_bsf_send_packet(bsf.get(), p.get());
      if (ret < 0) break;
      // Takes all output before the next packet is sent, because a filter may refuse input while
      // output is waiting. EAGAIN is the normal end here; a filter that only wants more input
      // yields no packet yet.
      for (;;) {
        TPacketPtr out(av_packet_alloc());
        ret = av_bsf_receive_packet(bsf.get(), out.get());
        if (ret == AVERROR(EAGAIN)) {
          ret = 0;
          break;
        }
        if (ret < 0) break;
        next.push_back(std::move(out));
      }
      if (ret < 0) break;
    }
    // Unless errors are fatal, a failing filter costs this packet, including anything already
    // filtered from it; the stream goes on with the next.
    if (ret < 0) {
      char text[512];
      std::snprintf(text, sizeof text, "Failed to open bitstream filter %s for stream %d with codec %s",
                    bsf->filter->name, ost.Index, ost.Enc ? ost.Enc->name : "copy");
      const std::string msg = ErrorText(text, ret);
      if (ExitOnError) FatalError(msg);
      Log(llError, msg);
      return;
    }
    // The output of one filter is the input of the next. An empty list passes through the
    // remaining filters without effect and nothing is muxed.
    packets = std::move(next);
  }

  for (auto &p : packets) mux(p.get());
}

// Passes a packet on without decoding it. Three clocks meet here: pkt counts in the input stream's
// time base, ist.Pts, ist.Dts and the limits in microseconds, and the output packet in the output
// stream's time base.
void TCustomFFmpeg::DoStreamCopy(TInStream &ist, TOutStream &ost, const AVPacket *pkt) {
  const TOutFile &of = *OutputFiles[ost.FileIndex];
  const AVRational otb = ost.St->time_base;
  const AVRational itb = ist.St->time_base;
  const int64_t startTb = av_rescale_q(of.StartTime, AV_TIME_BASE_Q, otb);

  // A copy normally begins at a keyframe, since the pictures before it cannot be decoded without
  // earlier ones.
  if (ost.FrameNumber == 0 && !(pkt->flags & AV_PKT_FLAG_KEY) && !ost.CopyInitialNonkeyframes) return;
  // Packets stamped before 0 that open the stream (encoder priming, B-frame delay) belong to
  // the start: only an explicit -copypriorss 0 drops them, as the ffmpeg program does.
  if (ost.FrameNumber == 0 && ost.CopyPriorStart == 0) {
    const bool prior = pkt->pts == AV_NOPTS_VALUE ? ist.Pts < of.StartTime
                                                  : pkt->pts < av_rescale_q(of.StartTime, AV_TIME_BASE_Q, itb);
    if (prior) return;
  }
  const TInFile &ifile = *InputFiles[ist.FileIndex];
  if (ifile.RecordingTime != INT64_MAX) {
    int64_t inputStart = 0;
    // With copied time stamps ist.Pts still includes the input's own start, so the limit moves by
    // it: 10 s of recording from a file starting at 5 s ends at 15 s.
    if (CopyTs) {
      inputStart = ifile.StartTime;
      if (ifile.Ctx->start_time != AV_NOPTS_VALUE) inputStart += ifile.Ctx->start_time;
    }
    if (ist.Pts >= ifile.RecordingTime + inputStart) {
      CloseOutputStream(ost);
      return;
    }
  }
  // The output limit counts from the output's start: start 2 s and length 10 s close the stream at
  // 12 s.
  if (of.RecordingTime != INT64_MAX && ist.Pts >= of.RecordingTime + of.StartTime) {
    CloseOutputStream(ost);
    return;
  }
  // pkt itself stays untouched; only the clone is restamped.
  TPacketPtr opkt(av_packet_clone(pkt));
  if (!opkt) FatalError("av_mallocz() failed");
  const AVMediaType type = ist.St->codecpar->codec_type;
  if (type == AVMEDIA_TYPE_AUDIO) {
    AudioSize += pkt->size;
  } else if (type == AVMEDIA_TYPE_VIDEO) {
    VideoSize += pkt->size;
    ++ost.SyncOpts;
  } else if (type == AVMEDIA_TYPE_SUBTITLE) {
    SubtitleSize += pkt->size;
  }
  opkt->pts = pkt->pts != AV_NOPTS_VALUE ? av_rescale_q(pkt->pts, itb, otb) - startTb : AV_NOPTS_VALUE;
  if (pkt->dts == AV_NOPTS_VALUE)
    opkt->dts = av_rescale_q(ist.Dts, AV_TIME_BASE_Q, otb);
  else
    opkt->dts = av_rescale_q(pkt->dts, itb, otb);
  opkt->dts -= startTb;
  // Coarse input times would make audio packets jitter: 1024 samples at 44100 Hz last 23.22 ms,
  // which a millisecond base can only give as 23 or 24. av_rescale_delta follows the position in
  // samples, kept in FilterInRescaleDeltaLast from packet to packet.
  if (type == AVMEDIA_TYPE_AUDIO && pkt->dts != AV_NOPTS_VALUE && ist.St->codecpar->sample_rate > 0) {
    int duration = av_get_audio_frame_duration2(ist.St->codecpar, pkt->size);
    // If neither source gives a duration, the plainly rescaled times from above remain.
    if (!duration) duration = ist.St->codecpar->frame_size;
    if (duration > 0) {
      const AVRational srTb{1, ist.St->codecpar->sample_rate};
      opkt->dts = av_rescale_delta(itb, pkt->dts, srTb, duration, &ist.FilterInRescaleDeltaLast, otb) - startTb;
      opkt->pts = opkt->dts;
    }
  }
  opkt->duration = av_rescale_q(pkt->duration, itb, otb);
  opkt->flags = pkt->flags;
  // dts is made to rise first, then pts is lifted to it, as a packet cannot be shown before it is
  // decoded. After 500, dts 500 becomes 501, and a pts of 500 follows to 501.
  if (ost.LastMuxDts != AV_NOPTS_VALUE && opkt->dts != AV_NOPTS_VALUE && opkt->dts <= ost.LastMuxDts)
    opkt->dts = ost.LastMuxDts + 1;
  if (opkt->pts != AV_NOPTS_VALUE && opkt->dts != AV_NOPTS_VALUE && opkt->pts < opkt->dts) opkt->pts = opkt->dts;
  RateEmuSleep(ist);
  WriteFrame(ost, opkt.get());
}

// Drains the packets that encoders still hold once no more frames will come. Call it after the
// last frame has been sent: a drained encoder accepts no further input.
void TCustomFFmpeg::FlushEncoders() {
  for (int i = firstActive_; i <= lastActive_; ++i) {
    TOutStream &ost = *OutputStreams[i];
    const TOutStream &owner = EncoderOwner(i);
    if (!ost.EncodingNeeded || ost.Flushed || !owner.EncoderOpened || owner.EncoderClosed) continue;
    // Set before the checks below, so a stream is handled once even if this is called again.
    ost.Flushed = true;
    AVCodecContext *enc = ost.EncCtx.get();
    // Audio encoders without a fixed frame size, such as PCM, turn each frame into a packet at
    // once and have nothing to drain.
    if (enc->codec_type == AVMEDIA_TYPE_AUDIO && enc->frame_size <= 1) continue;
    if (enc->codec_type != AVMEDIA_TYPE_AUDIO && enc->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    bool got = false;
    if (EncodeAndWrite(ost, nullptr, got) < 0)
      FatalErrorFmt("%s encoding failed", enc->codec_type == AVMEDIA_TYPE_VIDEO ? "Video" : "Audio");
  }
}

}  // namespace lumo
