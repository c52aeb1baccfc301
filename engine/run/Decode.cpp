// Decoding one packet of an input stream (or flushing its decoder) and handing the frames to
// the filter graphs; stream-copied packets go straight to their outputs.

#include "engine/FFmpeg.h"
#include "engine/filter/Deinterlace.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/pixdesc.h>
}

namespace lumo {

namespace {
// Frame duration in microseconds from the decoder's time base, as the Part's rule for streams
// whose packets carry no duration.
int64_t TimeBaseDuration(const TInStream &ist) {
  // A time base of 1/50 with two ticks per frame gives 1000000 * 2 / 50 = 40000. The parser's
  // repeat count takes precedence because it describes the current picture.
  const AVCodecContext *dec = ist.DecCtx.get();
  if (dec && dec->time_base.num > 0 && dec->time_base.den > 0) {
    const AVCodecParserContext *parser = av_stream_get_parser(ist.St);
    const int ticks = parser ? parser->repeat_pict + 1 : std::max(1, dec->ticks_per_frame);
    return static_cast<int64_t>(AV_TIME_BASE) * dec->time_base.num * ticks / dec->time_base.den;
  }
  // Without a usable decoder time base the frame rate decides, a set FrameRate before the stream's
  // average: 25/1 gives 40000. The result is 0 when neither is known.
  const AVRational fr = ist.FrameRate.num ? ist.FrameRate : ist.St->avg_frame_rate;
  if (fr.num > 0 && fr.den > 0) return av_rescale_q(1, av_inv_q(fr), AV_TIME_BASE_Q);
  return 0;
}
}  // namespace

// A null packet flushes the decoder. Dts and Pts hold the current position in microseconds, and
// NextDts and NextPts the predicted one, which fills in when a packet has no timestamp. A stream
// can be decoded for one output and copied to another, so the copy loop at the end runs after
// either branch.
int TCustomFFmpeg::OutputPacket(TInStream &ist, const AVPacket *pkt) {
  const AVMediaType type = ist.St->codecpar->codec_type;
  if (!ist.SawFirstTs) {
    const AVRational afr = ist.St->avg_frame_rate;
    // The clock starts early by the decoder's reorder delay: two B-frames at 25 frames per second
    // give -80000.
    ist.Dts = (afr.num && ist.DecCtx) ? -ist.DecCtx->has_b_frames * AV_TIME_BASE / av_q2d(afr) : 0;
    ist.Pts = 0;
    // With no decoding there are no frames to take a time from, so the clock starts at the
    // packet's own time.
    if (pkt && pkt->pts != AV_NOPTS_VALUE && !ist.DecodingNeeded) {
      ist.Dts += av_rescale_q(pkt->pts, ist.St->time_base, AV_TIME_BASE_Q);
      ist.Pts = ist.Dts;
    }
    ist.SawFirstTs = true;
  }
  if (ist.NextDts == AV_NOPTS_VALUE) ist.NextDts = ist.Dts;
  if (ist.NextPts == AV_NOPTS_VALUE) ist.NextPts = ist.Pts;
  if (pkt && pkt->dts != AV_NOPTS_VALUE) {
    // A real timestamp replaces the prediction, so errors in guessed durations do not add up.
    ist.Dts = ist.NextDts = av_rescale_q(pkt->dts, ist.St->time_base, AV_TIME_BASE_Q);
    // Decoded video is left out because reordering makes its presentation time differ from its
    // decoding time; DecodeVideo sets Pts from the frames.
    if (type != AVMEDIA_TYPE_VIDEO || !ist.DecodingNeeded) ist.Pts = ist.NextPts = ist.Dts;
  }

  if (ist.DecodingNeeded && ist.DecCtx && !ist.DecoderClosed) {
    // The decoder is drained once. A drain under loopDrain_ does not set the mark, so the final
    // flush can still take place.
    if (!pkt && ist.Flushed) return 0;
    if (!pkt && !loopDrain_) ist.Flushed = true;
    if (pkt && !ist.DecodePacket) ist.DecodePacket.reset(av_packet_alloc());
    // Decoding works on a separate reference because DecodeVideo rewrites the packet's dts, while
    // the copy loop below still needs the caller's packet as it came.
    if (pkt && (!ist.DecodePacket || av_packet_ref(ist.DecodePacket.get(), pkt) < 0)) return AVERROR(ENOMEM);
    TPacketUse copy(pkt ? ist.DecodePacket.get() : nullptr);
    ist.Dts = ist.NextDts;
    ist.Pts = ist.NextPts;
    bool gotOutput = false;
    int ret = 0;
    switch (type) {
      case AVMEDIA_TYPE_VIDEO:
        ret = DecodeVideo(ist, copy.get(), gotOutput);
        if (ist.NextDts != AV_NOPTS_VALUE) {
          int64_t duration = 0;
          if (pkt && pkt->duration > 0)
            duration = av_rescale_q(pkt->duration, ist.St->time_base, AV_TIME_BASE_Q);
          else
            duration = TimeBaseDuration(ist);
          // A flush brings no new packet, so the decoding clock stands still then.
          if (pkt) ist.NextDts += duration;
        }
        break;
      case AVMEDIA_TYPE_AUDIO: ret = DecodeAudio(ist, copy.get(), gotOutput); break;
      case AVMEDIA_TYPE_SUBTITLE: ret = DecodeSubtitle(ist, copy.get(), gotOutput); break;
      default: ret = -1; break;
    }
    copy.reset();
    // A decoding error returns here, before the packet is copied to any output.
    if (ret < 0) return ret;
  } else if (!ist.DecodingNeeded) {
    // This branch advances the clock from the stream's parameters alone, since no frames come out
    // to correct it.
    RateEmuSleep(ist);
    ist.Dts = ist.NextDts;
    if (type == AVMEDIA_TYPE_AUDIO && ist.St->codecpar->sample_rate > 0) {
      // Codecs with a fixed frame size give an exact step: 1024 samples at 48000 Hz are 21333
      // microseconds.
      const int frameSize = ist.St->codecpar->frame_size;
      if (frameSize > 0)
        ist.NextDts += static_cast<int64_t>(AV_TIME_BASE) * frameSize / ist.St->codecpar->sample_rate;
      else if (pkt && pkt->duration > 0)
        ist.NextDts += av_rescale_q(pkt->duration, ist.St->time_base, AV_TIME_BASE_Q);
    } else if (type == AVMEDIA_TYPE_VIDEO) {
      if (pkt && pkt->duration > 0)
        ist.NextDts += av_rescale_q(pkt->duration, ist.St->time_base, AV_TIME_BASE_Q);
      else
        ist.NextDts += TimeBaseDuration(ist);
    }
    // In a copied stream both clocks run together.
    ist.Pts = ist.Dts;
    ist.NextPts = ist.NextDts;
  }

  if (!pkt) return 0;
  // Outputs name their source by its index in the flat array of all input streams, so the file's
  // offset is added to the stream's own index.
  const int istIndex = InputFiles[ist.FileIndex]->IstIndex + ist.St->index;
  for (int i = firstActive_; i <= lastActive_; ++i) {
    TOutStream &ost = *OutputStreams[i];
    if (ost.SourceIndex != istIndex || ost.EncodingNeeded || ost.Finished) continue;
    const TOutFile &of = *OutputFiles[ost.FileIndex];
    // Packets from before the output's start time are dropped; a start time of 0 sets no limit.
    if (of.StartTime && ist.Pts < of.StartTime) continue;
    DoStreamCopy(ist, ost, pkt);
  }
  return 0;
}

// Sends one packet and hands out all frames that are ready, which may be none or several. A null
// packet puts the decoder into draining, so the loop then runs to its end of stream.
int TCustomFFmpeg::ReceiveDecodedFrames(TInStream &ist, AVPacket *pkt, const std::function<int(AVFrame *)> &onFrame) {
  AVCodecContext *dec = ist.DecCtx.get();
  // The frame is allocated once per stream and reused for each picture or block.
  if (!ist.DecodedFrame) {
    ist.DecodedFrame.reset(av_frame_alloc());
    if (!ist.DecodedFrame) return AVERROR(ENOMEM);
  }
  int ret = avcodec_send_packet(dec, pkt);
  // End of file here means the decoder is already draining, so the loop below still runs to
  // collect what is left.
  if (ret < 0 && ret != AVERROR_EOF) return ret;
  AVFrame *frame = ist.DecodedFrame.get();
  for (;;) {
    ret = avcodec_receive_frame(dec, frame);
    // The decoder wants more input, which is the normal end after a packet.
    if (ret == AVERROR(EAGAIN)) return 0;
    if (ret == AVERROR_EOF) {
      // Under loopDrain_ the filter inputs stay open, because a closed buffer source takes no
      // further frames.
      if (!pkt && !loopDrain_) SendEofToFilters(ist);
      return 0;
    }
    if (ret < 0) return ret;
    ret = onFrame(frame);
    // Released before the result is checked, so a failing callback does not leave buffers held.
    av_frame_unref(frame);
    if (ret < 0) return ret;
  }
}

int TCustomFFmpeg::DecodeVideo(TInStream &ist, AVPacket *pkt, bool &gotOutput) {
  // Gives the decoder the stream's running clock in stream units, so packets without a dts still
  // carry one.
  if (pkt) pkt->dts = av_rescale_q(ist.Dts, AV_TIME_BASE_Q, ist.St->time_base);
  return ReceiveDecodedFrames(ist, pkt, [&](AVFrame *frame) {
    gotOutput = true;
    // A negative setting leaves the decoder's flags alone; 0 or 1 forces the field order and marks
    // the frame as interlaced.
    if (ist.TopFieldFirst >= 0) {
      frame->interlaced_frame = 1;
      frame->top_field_first = ist.TopFieldFirst;
    }
    const int64_t bestEffort = frame->best_effort_timestamp;
    if (bestEffort != AV_NOPTS_VALUE) {
      frame->pts = bestEffort;
      // The frame's own time replaces the prediction here, before the hooks below are given
      // ist.Pts.
      ist.NextPts = ist.Pts = av_rescale_q(bestEffort, ist.St->time_base, AV_TIME_BASE_Q);
    }
    const int64_t duration = frame->pkt_duration > 0
                                 ? av_rescale_q(frame->pkt_duration, ist.St->time_base, AV_TIME_BASE_Q)
                                 : TimeBaseDuration(ist);

    // Hooks change the picture in place; the decoder's own buffers must not be touched.
    ++ist.FramesDecoded;
    if (DoDeinterlace || HasFrameInputHook() || HasVideoInputHook() || !VHookModules.Empty()) {
      // Copying is limited to frames that something will change. If it fails, the frame goes on
      // without deinterlacing or hooks.
      if (av_frame_make_writable(frame) < 0) {
        Log(llError, "memory malloc error in pre_process_video_frame().");
      } else {
        if (DoDeinterlace && DeinterlaceInPlace(frame) < 0) Log(llWarning, "Deinterlacing failed.");
        PreProcessHooks(ist, frame);
      }
    }
    RateEmuSleep(ist);
    // The container's aspect ratio, where set, overrides the one in the frame.
    if (ist.St->sample_aspect_ratio.num) frame->sample_aspect_ratio = ist.St->sample_aspect_ratio;

    if (frame->width != ist.ResampleWidth || frame->height != ist.ResampleHeight ||
        frame->format != ist.ResamplePixFmt) {
      if (ist.ResampleWidth || ist.ResampleHeight) {
        LogFmt(llInfo, "Input stream #%d:%d frame changed from size:%dx%d fmt:%s to size:%dx%d fmt:%s", ist.FileIndex,
               ist.St->index, ist.ResampleWidth, ist.ResampleHeight,
               av_get_pix_fmt_name(static_cast<AVPixelFormat>(ist.ResamplePixFmt)), frame->width, frame->height,
               av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format)));
      }
      // Must be read before the fields below are overwritten. The first frame merely records its
      // format and triggers no rebuild.
      const bool first = !ist.ResampleWidth && !ist.ResampleHeight;
      ist.ResampleWidth = frame->width;
      ist.ResampleHeight = frame->height;
      ist.ResamplePixFmt = frame->format;
      // A ReinitFilters of 0 keeps the existing graphs despite the change.
      if (!first && ist.ReinitFilters != 0) {
        for (TGraphInput *in : ist.Filters) {
          if (ConfigureFilterGraph(*in->Graph) < 0) FatalError("Error reinitializing filters!");
        }
      }
    }
    // Comes after the rebuild, so a frame of a new size reaches a graph configured for it.
    const int sent = SendFramesToFilters(ist, frame);
    if (sent < 0) return sent;
    // Predicts the time of the next frame in case that one carries no timestamp.
    if (ist.NextPts != AV_NOPTS_VALUE) ist.NextPts += duration;
    return 0;
  });
}

// The callback hooks take precedence; the loaded modules run when neither callback is present.
void TCustomFFmpeg::PreProcessHooks(TInStream &ist, AVFrame *frame) {
  if (HasFrameInputHook() || HasVideoInputHook()) {
    VideoInputHook(frame, ist.Pts, ist.FramesDecoded);
  } else if (!VHookModules.Empty()) {
    TAVPicture picture = PictureOf(*frame);
    VHookModules.Process(&picture, static_cast<AVPixelFormat>(frame->format), frame->width, frame->height, ist.Pts);
  }
}

int TCustomFFmpeg::DecodeAudio(TInStream &ist, AVPacket *pkt, bool &gotOutput) {
  return ReceiveDecodedFrames(ist, pkt, [&](AVFrame *frame) {
    // The rate is a divisor below and must be positive. Zero also marks "no frame seen yet" in
    // ResampleSampleRate.
    if (frame->sample_rate <= 0) {
      av_log(ist.DecCtx.get(), AV_LOG_ERROR, "Sample rate %d invalid\n", frame->sample_rate);
      return AVERROR_INVALIDDATA;
    }
    gotOutput = true;
    ist.LastFrameSamples = frame->nb_samples;
    if (frame->nb_samples <= 0) FatalErrorFmt("the decoder \"%s\" return bad result.", ist.Dec->name);
    // 1024 samples at 48000 Hz move both predictions on by 21333 microseconds.
    const int64_t span = static_cast<int64_t>(AV_TIME_BASE) * frame->nb_samples / frame->sample_rate;
    ist.NextPts += span;
    ist.NextDts += span;

    if (HasAudioInputHook()) {
      const int channels = frame->ch_layout.nb_channels;
      const int size =
          channels * frame->nb_samples * av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format));
      AudioInputHook(frame->data[0], static_cast<AVSampleFormat>(frame->format), channels, frame->sample_rate, size,
                     ist.Pts);
    }
    RateEmuSleep(ist);

    const int channels = frame->ch_layout.nb_channels;
    if (frame->format != ist.ResampleSampleFmt || channels != ist.ResampleChannels ||
        frame->sample_rate != ist.ResampleSampleRate) {
      if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        // Guessing a layout from a channel count gets less certain as the count grows, so
        // GuessLayoutMax limits it. Two channels become stereo.
        if (channels > ist.GuessLayoutMax)
          FatalErrorFmt("Unable to find default channel layout for Input Stream #%d.%d", ist.FileIndex, ist.St->index);
        av_channel_layout_default(&frame->ch_layout, channels);
      }
      const bool first = !ist.ResampleSampleRate;
      if (!first) {
        char was[128];
        char now[128];
        AVChannelLayout old{};
        av_channel_layout_default(&old, ist.ResampleChannels);
        av_channel_layout_describe(&old, was, sizeof was);
        av_channel_layout_describe(&frame->ch_layout, now, sizeof now);
        LogFmt(llInfo,
               "Input stream #%d:%d frame changed from rate:%d fmt:%s ch:%d chl:%s to rate:%d fmt:%s ch:%d chl:%s",
               ist.FileIndex, ist.St->index, ist.ResampleSampleRate,
               av_get_sample_fmt_name(static_cast<AVSampleFormat>(ist.ResampleSampleFmt)), ist.ResampleChannels, was,
               frame->sample_rate, av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format)), channels, now);
      }
      // The new format is stored before the graphs are rebuilt, and the old values are needed for
      // the log line above.
      ist.ResampleSampleFmt = frame->format;
      ist.ResampleChannels = channels;
      ist.ResampleSampleRate = frame->sample_rate;
      if (!first) {
        for (TGraphInput *in : ist.Filters) {
          if (ConfigureFilterGraph(*in->Graph) < 0) FatalError("Error reinitializing filters!");
          // A new sink forgot the frame size of encoders that take fixed-size frames.
          for (auto &out : in->Graph->Outputs) {
            TOutStream *o = out->Ost;
            if (o && o->Enc && o->EncoderOpened && o->Enc->type == AVMEDIA_TYPE_AUDIO &&
                !(o->Enc->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
              av_buffersink_set_frame_size(out->Filter, static_cast<unsigned>(o->EncCtx->frame_size));
          }
        }
      }
    }

    // The frame's time, in samples, without drifting across frames.
    AVRational tb{1, 1};
    int64_t pts = AV_NOPTS_VALUE;
    // The time comes from the frame's pts, else from its packet's dts, else from the running
    // clock, which is in microseconds and so needs another time base.
    if (frame->pts != AV_NOPTS_VALUE) {
      pts = frame->pts;
      tb = ist.St->time_base;
      ist.Dts = ist.NextDts = ist.Pts = ist.NextPts = av_rescale_q(pts, tb, AV_TIME_BASE_Q);
    } else if (frame->pkt_dts != AV_NOPTS_VALUE) {
      pts = frame->pkt_dts;
      tb = ist.St->time_base;
    } else {
      pts = ist.Dts;
      tb = AV_TIME_BASE_Q;
    }
    const AVRational sampleTb{1, frame->sample_rate};
    // With a millisecond time base, blocks of 1024 samples at 48000 Hz arrive at 0, 21 and 43,
    // which convert to 0, 1008 and 2064. av_rescale_delta counts on from the previous block and
    // gives 0, 1024 and 2048 instead.
    frame->pts = av_rescale_delta(tb, pts, sampleTb, frame->nb_samples, &ist.FilterInRescaleDeltaLast, sampleTb);
    return SendFramesToFilters(ist, frame);
  });
}

// Subtitles use the one-call decoding interface rather than ReceiveDecodedFrames. With
// FixSubDuration set, each subtitle is held back until the next call, because its end depends on
// the start of the one after it.
int TCustomFFmpeg::DecodeSubtitle(TInStream &ist, AVPacket *pkt, bool &gotOutput) {
  AVSubtitle sub{};
  int got = 0;
  AVPacket empty{};
  int ret = avcodec_decode_subtitle2(ist.DecCtx.get(), &sub, &got, pkt ? pkt : &empty);
  if (ist.FixSubDuration) {
    // The previous subtitle ends where this one starts, and goes out now.
    if (ist.PrevSubGotOutput && got) {
      // The gap is turned from microseconds into milliseconds: starts at 1000000 and 3500000 give
      // 2500, which shortens a display time of 5000.
      const int end = static_cast<int>(av_rescale(sub.pts - ist.PrevSub.Sub.pts, 1000, AV_TIME_BASE));
      if (end < static_cast<int>(ist.PrevSub.Sub.end_display_time)) {
        av_log(ist.DecCtx.get(), AV_LOG_DEBUG, "Subtitle duration reduced from %u to %d\n",
               ist.PrevSub.Sub.end_display_time, end);
        ist.PrevSub.Sub.end_display_time = static_cast<uint32_t>(end);
      }
    }
    // Exchanges the new result with the held one, error code included. The first call therefore
    // puts out nothing, and the flush, which decodes nothing new, releases the last subtitle.
    std::swap(got, ist.PrevSubGotOutput);
    std::swap(ret, ist.PrevSubRet);
    std::swap(sub, ist.PrevSub.Sub);
  }
  // After the swap this frees the result being dropped, not the one held in PrevSub.
  if (ret < 0 || !got) avsubtitle_free(&sub);
  if (ret < 0) return ret;
  if (!got) {
    if (!pkt) Sub2VideoFlush(ist);
    return 0;
  }
  gotOutput = true;
  // Runs before the test for rectangles, so an empty subtitle gets here too, although it is not
  // sent to the encoders.
  Sub2VideoUpdate(ist, &sub);
  if (sub.num_rects > 0) {
    RateEmuSleep(ist);
    const int istIndex = InputFiles[ist.FileIndex]->IstIndex + ist.St->index;
    for (int i = firstActive_; i <= lastActive_; ++i) {
      TOutStream &ost = *OutputStreams[i];
      // The counterpart of the copy loop in OutputPacket: here the outputs that encode are served,
      // and there the ones that copy.
      if (ost.SourceIndex != istIndex || !ost.EncodingNeeded || ost.Finished || !ost.Enc ||
          ost.Enc->type != AVMEDIA_TYPE_SUBTITLE)
        continue;
      AVSubtitle copy = sub;  // the encoder pass rewrites the display times
      DoSubtitleOut(ost, &copy);
    }
  }
  // The copies made in the loop share the rectangles with this subtitle, so they are freed once,
  // after the last output.
  avsubtitle_free(&sub);
  return 0;
}

// Each graph input takes its own reference to the frame, so one frame can feed several graphs and
// the caller still releases its own. The push flag makes the graph process it at once.
int TCustomFFmpeg::SendFramesToFilters(TInStream &ist, AVFrame *frame) {
  for (TGraphInput *in : ist.Filters) {
    // An input without a buffer source has nothing to receive the frame.
    if (!in->Filter) continue;
    if (!frame->sample_aspect_ratio.num) frame->sample_aspect_ratio = ist.St->sample_aspect_ratio;
    const int ret =
        av_buffersrc_add_frame_flags(in->Filter, frame, AV_BUFFERSRC_FLAG_KEEP_REF | AV_BUFFERSRC_FLAG_PUSH);
    // End of file means this graph takes no more input, which is no error for the other graphs.
    if (ret < 0 && ret != AVERROR_EOF) FatalError("Failed to inject frame into filter network");
  }
  return 0;
}

void TCustomFFmpeg::SendEofToFilters(TInStream &ist) {
  for (TGraphInput *in : ist.Filters) {
    if (!in->Filter) continue;
    // A null frame marks the end of the input, which lets filters put out what they still buffer.
    // A failure is just logged, so the remaining inputs are closed too.
    const int ret = av_buffersrc_add_frame_flags(in->Filter, nullptr, AV_BUFFERSRC_FLAG_PUSH);
    if (ret < 0 && ret != AVERROR_EOF) Log(llWarning, ErrorText("Error while closing the filter input", ret));
  }
}

}  // namespace lumo
