// The codec parameters of each output stream: stream copy takes the input's, encoding takes the
// filter graph's output; forced key frames and two-pass log files.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/FFmpeg.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavutil/avstring.h>
#include <libavutil/parseutils.h>
}

namespace lumo {

namespace {
// Extra bytes every copied extra-data buffer carries, as the decoders expect.
constexpr int kPaddingSize = AV_INPUT_BUFFER_PADDING_SIZE;
// Time bases finer than this suggest a muxer-chosen base that stream copy may coarsen.
constexpr AVRational kFineTimeBase{1, 500};
// The two-pass log file prefix when "passlogfile" is not given.
constexpr const char *kDefaultPassLogPrefix = "ffencoder2pass";

// Compares whole names, so "mp4" does not match a longer name that contains it.
bool NamedIn(const char *name, std::initializer_list<const char *> names) {
  for (const char *n : names)
    if (std::strcmp(name, n) == 0) return true;
  return false;
}
}  // namespace

// Fills the output stream from the input's codec parameters without opening an encoder. The time
// base is chosen in steps, a later one overriding an earlier one, and options that need decoded
// frames are refused. On failure LastErrMsg holds the reason and the negative result makes
// TranscodeInit return at once.
int TCustomFFmpeg::InitOutputStreamCopy(TOutStream &ost, TInStream *ist) {
  if (!ist || ost.Filter) FatalError("Assertion failed: stream copy needs an input stream and no filter");
  AVCodecParameters *ipar = ist->St->codecpar;
  AVCodecParameters *opar = ost.St->codecpar;
  AVFormatContext *oc = OutputFiles[ost.FileIndex]->Ctx.get();
  AVCodecContext *dec = ist->DecCtx.get();

  // The sum is taken in 64 bits, so that a huge size cannot wrap around before it is compared with
  // INT_MAX.
  if (static_cast<uint64_t>(ipar->extradata_size) + kPaddingSize > INT_MAX) {
    LastErrMsg = "icodec.extradata_size is invalid (too large)";
    return AVERROR(EINVAL);
  }
  // The copy overwrites all of `opar`, so a tag already chosen for the output has to be saved and
  // put back.
  const uint32_t keepTag = opar->codec_tag;
  const int ret = avcodec_parameters_copy(opar, ipar);
  if (ret < 0) {
    LastErrMsg = "av_mallocz() failed";
    return ret;
  }
  opar->codec_tag = keepTag;
  if (!opar->codec_tag) {
    unsigned int tag = 0;
    // The input's tag is kept if the muxer has no tag table, if its table maps the tag to the same
    // codec, or if it knows no tag for this codec. Otherwise the tag stays 0 and the muxer picks
    // its own.
    if (!oc->oformat->codec_tag || av_codec_get_id(oc->oformat->codec_tag, ipar->codec_tag) == ipar->codec_id ||
        !av_codec_get_tag2(oc->oformat->codec_tag, ipar->codec_id, &tag))
      opar->codec_tag = ipar->codec_tag;
  }

  // Time base.
  AVRational tb = ist->St->time_base;
  const AVRational decTb = dec->time_base;
  const int ticks = std::max(1, dec->ticks_per_frame);
  const AVRational rfr = ist->St->r_frame_rate;
  const AVRational afr = ist->St->avg_frame_rate;
  const bool decTbSet = decTb.num > 0 && decTb.den > 0;
  // AVI gets a base of half a frame. CopyTb -1 applies the heuristics, 0 takes the decoder's base
  // and 2 the input's frame rate. With 25 fps, an input base of 1/90000 and no decoder base, the
  // automatic case gives 1/50.
  if (std::strcmp(oc->oformat->name, "avi") == 0) {
    if ((CopyTb == -1 && rfr.num > 0 && av_q2d(rfr) >= av_q2d(afr) && 0.5 / av_q2d(rfr) > av_q2d(tb) &&
         (!decTbSet || 0.5 / av_q2d(rfr) > av_q2d(decTb)) && av_q2d(tb) < av_q2d(kFineTimeBase) &&
         (!decTbSet || av_q2d(decTb) < av_q2d(kFineTimeBase))) ||
        (CopyTb == 2 && rfr.num > 0)) {
      tb = AVRational{rfr.den, 2 * rfr.num};
    } else if (decTbSet &&
               ((CopyTb == -1 && av_q2d(decTb) * ticks > 2 * av_q2d(tb) && av_q2d(tb) < av_q2d(kFineTimeBase)) ||
                CopyTb == 0)) {
      // The frame length of the decoder, halved: a base of 1/50 with 2 ticks per frame becomes
      // 2/100, again half a frame at 25 fps.
      tb = AVRational{decTb.num * ticks, decTb.den * 2};
    }
  } else if (!(oc->oformat->flags & AVFMT_VARIABLE_FPS) &&
             !NamedIn(oc->oformat->name, {"mov", "mp4", "3gp", "3g2", "psp", "ipod", "f4v"})) {
    // Muxers with a constant frame rate get a whole frame as their base, so 1/50 with 2 ticks
    // gives 1/25. The MP4 family is left out above and keeps the input's finer base.
    if (decTbSet &&
        ((CopyTb == -1 && av_q2d(decTb) * ticks > av_q2d(tb) && av_q2d(tb) < av_q2d(kFineTimeBase)) || CopyTb == 0))
      tb = AVRational{decTb.num * ticks, decTb.den};
  }
  // A time code track takes the decoder's base if that lies between 1/121 s and 1 s, as 1001/30000
  // does; anything else is no plausible frame length.
  if (opar->codec_tag == MKTAG('t', 'm', 'c', 'd') && decTb.num > 0 && decTb.num < decTb.den &&
      121LL * decTb.num > decTb.den)
    tb = decTb;
  // A frame rate set on the output stream comes last and so wins over every choice above.
  if (ost.FrameRate.num > 0 && ost.FrameRate.den > 0) tb = av_inv_q(ost.FrameRate);
  // Brings the fraction to lowest terms, 2/100 to 1/50, with both parts held within INT_MAX.
  av_reduce(&tb.num, &tb.den, tb.num, tb.den, INT_MAX);
  ost.St->time_base = tb;
  ost.EncCtx->time_base = tb;

  switch (opar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
      // Hooks and filters work on decoded pictures, which a copied stream never has. The job stops
      // here instead of running with them left out.
      if (HasVideoInputHook() || HasVideoOutputHook()) {
        LastErrMsg = "-vcodec copy and VideoHook are incompatible (frames are not decoded)";
        return AVERROR(EINVAL);
      }
      if (HasFrameInputHook() || HasFrameOutputHook()) {
        LastErrMsg = "-vcodec copy and FrameHook are incompatible (frames are not decoded)";
        return AVERROR(EINVAL);
      }
      if (!VHookModules.Empty()) {
        LastErrMsg = "-vcodec copy and -vhook are incompatible (frames are not decoded)";
        return AVERROR(EINVAL);
      }
      if (PreviewOn()) {
        LastErrMsg = "-vcodec copy and PostHooks are incompatible (frames are not decoded)";
        return AVERROR(EINVAL);
      }
      // The container's aspect ratio goes before the one in the codec parameters; 0/1 means
      // unknown. The stream and its parameters must agree, as a muxer may compare them.
      if (ist->St->sample_aspect_ratio.num)
        opar->sample_aspect_ratio = ist->St->sample_aspect_ratio;
      else if (ipar->sample_aspect_ratio.num)
        opar->sample_aspect_ratio = ipar->sample_aspect_ratio;
      else
        opar->sample_aspect_ratio = AVRational{0, 1};
      ost.St->sample_aspect_ratio = opar->sample_aspect_ratio;
      ost.St->avg_frame_rate = ist->St->avg_frame_rate;
      ost.St->r_frame_rate = ist->St->r_frame_rate;
      break;
    case AVMEDIA_TYPE_AUDIO:
      // 256 is the one volume that asks for no scaling; any other would need decoded samples.
      if (AudioVolume != 256) {
        LastErrMsg = "-acodec copy and -vol are incompatible (frames are not decoded)";
        return AVERROR(EINVAL);
      }
      if (HasAudioInputHook() || HasAudioOutputHook()) {
        LastErrMsg = "-acodec copy and AudioHook are incompatible (frames are not decoded)";
        return AVERROR(EINVAL);
      }
      // 1152 and 576 are the samples in an MP3 frame, not a block size in bytes. Zero leaves the
      // field unset, so that the muxer does not take them for one.
      if ((opar->block_align == 1 || opar->block_align == 1152 || opar->block_align == 576) &&
          opar->codec_id == AV_CODEC_ID_MP3)
        opar->block_align = 0;
      if (opar->codec_id == AV_CODEC_ID_AC3) opar->block_align = 0;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
    case AVMEDIA_TYPE_DATA:
    case AVMEDIA_TYPE_ATTACHMENT: break;
    default: LastErrMsg = "invalid codec_type of output stream"; return -1;
  }
  return 0;
}

// Prepares the encoder's context but does not open it; OpenEncoder does that later. A failure that
// fills `error` lets TranscodeInit still print the mapping, while one that only sets LastErrMsg
// ends it directly.
int TCustomFFmpeg::InitOutputStreamEncode(TOutStream &ost, TInStream *ist, std::string &error) {
  AVCodecContext *enc = ost.EncCtx.get();
  AVFormatContext *oc = OutputFiles[ost.FileIndex]->Ctx.get();
  const AVMediaType type = ost.St->codecpar->codec_type;
  if (!ost.Enc) ost.Enc = avcodec_find_encoder(ost.St->codecpar->codec_id);
  if (!ost.Enc) {
    char text[256];
    std::snprintf(text, sizeof text, "Encoder (codec %s) not found for output stream #%d:%d",
                  avcodec_get_name(ost.St->codecpar->codec_id), ost.FileIndex, ost.Index);
    error = text;
    return AVERROR(EINVAL);
  }
  enc->codec_id = ost.Enc->id;
  enc->codec_type = ost.Enc->type;
  // InitInputStream opens a decoder only where this count is nonzero, so this must run for all
  // outputs before the decoders are opened.
  if (ist) ++ist->DecodingNeeded;
  ost.EncodingNeeded = true;
  // The flag has to be set before the encoder is opened, since the headers are placed in the extra
  // data at that point.
  if (oc->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  // Sound and pictures reach the encoder through a filter graph in every case. A stream without
  // one gets a simple graph, and it must be configured before the sink is asked for formats below.
  if ((type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) && !ost.Filter) {
    if (!ist || !CreateSimpleGraph(ist, &ost) || ConfigureFilterGraph(*ost.Filter->Graph) < 0)
      FatalError("Error opening filters!");
  }
  AVFilterContext *sink = ost.Filter ? ost.Filter->Filter : nullptr;

  if (type == AVMEDIA_TYPE_VIDEO && !ost.FrameRate.num) {
    // The first rate that is set wins: the filter's, the one given for the input, the one the
    // demuxer estimated, and at last 25 fps.
    ost.FrameRate = sink ? av_buffersink_get_frame_rate(sink) : AVRational{0, 1};
    if (!ost.FrameRate.num && ist) ost.FrameRate = ist->FrameRate;
    if (!ost.FrameRate.num && ist) ost.FrameRate = ist->St->r_frame_rate;
    if (!ost.FrameRate.num) ost.FrameRate = AVRational{25, 1};
  }
  if (type == AVMEDIA_TYPE_VIDEO && ost.Enc->supported_framerates && !ost.ForceFps) {
    // An encoder with a fixed list gets the nearest rate in it: with 25 and 30 on the list, 26
    // becomes 25. A forced rate is left alone.
    const int idx = av_find_nearest_q_idx(ost.FrameRate, ost.Enc->supported_framerates);
    ost.FrameRate = ost.Enc->supported_framerates[idx];
  }

  switch (type) {
    case AVMEDIA_TYPE_AUDIO: {
      enc->sample_fmt = static_cast<AVSampleFormat>(av_buffersink_get_format(sink));
      enc->sample_rate = av_buffersink_get_sample_rate(sink);
      // Releases what the layout may own before it is overwritten.
      av_channel_layout_uninit(&enc->ch_layout);
      av_buffersink_get_ch_layout(sink, &enc->ch_layout);
      // One tick per sample, so that time stamps can count samples exactly.
      enc->time_base = AVRational{1, enc->sample_rate};
      break;
    }
    case AVMEDIA_TYPE_VIDEO: {
      enc->time_base = av_inv_q(ost.FrameRate);
      if (sink && !(enc->time_base.num && enc->time_base.den)) enc->time_base = av_buffersink_get_time_base(sink);
      // A base below 1 ms means more than 1000 frames a second. That matters only where frames are
      // duplicated to hold a constant rate, hence the tests on the sync method.
      if (av_q2d(enc->time_base) < 0.001 && ost.VsyncMethod != 0 &&
          (ost.VsyncMethod == 1 || (ost.VsyncMethod == kVsyncAuto && !(oc->oformat->flags & AVFMT_VARIABLE_FPS))))
        av_log(oc, AV_LOG_WARNING,
               "Frame rate very high for a muxer not efficiently supporting it.\nPlease consider specifying a "
               "lower framerate, a different muxer or -vsync 2\n");
      // Times already listed are in microseconds: 2000000 becomes 50 at 1/25. This must come
      // before ParseForcedKeyFrames, whose values are already in the encoder's base and would be
      // scaled twice.
      for (int64_t &t : ost.ForcedKfPts) t = av_rescale_q(t, AV_TIME_BASE_Q, enc->time_base);
      enc->framerate = ost.FrameRate;
      enc->width = av_buffersink_get_w(sink);
      enc->height = av_buffersink_get_h(sink);
      if (ost.FrameAspectRatio > 0) {
        // Turns the display aspect into a pixel aspect: 16:9 at 720x576 gives 64/45.
        AVRational sar = av_d2q(static_cast<double>(ost.FrameAspectRatio) * enc->height / enc->width, 255);
        enc->sample_aspect_ratio = sar;
      } else {
        enc->sample_aspect_ratio = av_buffersink_get_sample_aspect_ratio(sink);
      }
      ost.St->sample_aspect_ratio = enc->sample_aspect_ratio;
      enc->pix_fmt = static_cast<AVPixelFormat>(av_buffersink_get_format(sink));
      // TranscodeInit copied the decoder's sample depth. It no longer holds once size or pixel
      // format differ, so the configured value replaces it.
      if (!ist || !ist->DecCtx || enc->width != ist->DecCtx->width || enc->height != ist->DecCtx->height ||
          enc->pix_fmt != ist->DecCtx->pix_fmt)
        enc->bits_per_raw_sample = FrameBitsPerRawSample;
      if (!ost.ForcedKeyframes.empty()) {
        if (ost.ForcedKeyframes.rfind("expr:", 0) == 0) {
          static const char *const kNames[] = {"n", "n_forced", "prev_forced_n", "prev_forced_t", "t", nullptr};
          AVExpr *expr = nullptr;
          const int ret = av_expr_parse(&expr, ost.ForcedKeyframes.c_str() + 5, kNames, nullptr, nullptr, nullptr,
                                        nullptr, 0, nullptr);
          if (ret < 0) {
            LogFmt(llError, "Invalid force_key_frames expression \"%s\"", ost.ForcedKeyframes.c_str() + 5);
            LastErrMsg = "Invalid force_key_frames expression \"" + ost.ForcedKeyframes.substr(5) + "\"";
            return ret;
          }
          ost.ForcedKeyframesPexpr.reset(expr);
          // The slots follow the order of kNames. NAN for the previous forced frame lets an
          // expression tell that there has been none.
          ost.ForcedKeyframesExprConstValues[0] = 0;
          ost.ForcedKeyframesExprConstValues[1] = 0;
          ost.ForcedKeyframesExprConstValues[2] = NAN;
          ost.ForcedKeyframesExprConstValues[3] = NAN;
        } else {
          ParseForcedKeyFrames(ost, ost.ForcedKeyframes);
        }
      }
      break;
    }
    case AVMEDIA_TYPE_SUBTITLE:
      enc->time_base = AVRational{1, 1000};
      // Bitmap subtitles are placed on a canvas, so the encoder takes the decoder's size unless it
      // already has one.
      if (!enc->width && ist && ist->DecCtx) {
        enc->width = ist->DecCtx->width;
        enc->height = ist->DecCtx->height;
      }
      break;
    default: break;
  }
  // Join segments share the first segment's encoder and its log file.
  if (!ost.OwnsCodecContext) return 0;
  return SetupPassLogFile(ost);
}

// Turns a comma-separated list of times into sorted time stamps in the encoder's time base, which
// must be final by now. An item starting with "chapters" stands for the start of each chapter of
// the output file, with an optional offset.
void TCustomFFmpeg::ParseForcedKeyFrames(TOutStream &ost, const std::string &text) {
  AVFormatContext *oc = OutputFiles[ost.FileIndex]->Ctx.get();
  const AVRational tb = ost.EncCtx->time_base;
  std::vector<int64_t> pts;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item.rfind("chapters", 0) == 0) {
      int64_t shift = 0;
      if (item.size() > 8 && av_parse_time(&shift, item.c_str() + 8, 1) < 0)
        FatalErrorFmt("Invalid duration specification for force_key_frames: %s", item.c_str() + 8);
      if (pts.size() + oc->nb_chapters >= static_cast<size_t>(INT_MAX))
        FatalError("Could not allocate forced key frames array.");
      for (unsigned j = 0; j < oc->nb_chapters; ++j) {
        const AVChapter *c = oc->chapters[j];
        // With "chapters-0.2" and a base of 1/25, a chapter at 10 s gives 250 - 5 = 245.
        pts.push_back(av_rescale_q(c->start, c->time_base, tb) + av_rescale_q(shift, AV_TIME_BASE_Q, tb));
      }
    } else {
      int64_t t = 0;
      if (av_parse_time(&t, item.c_str(), 1) < 0)
        FatalErrorFmt("Invalid duration specification for force_key_frames: %s", item.c_str());
      pts.push_back(av_rescale_q(t, AV_TIME_BASE_Q, tb));
    }
  }
  // Items may come in any order and chapters mix with plain times; ForcedKfIndex walks the list
  // forward from 0, which needs ascending values.
  std::sort(pts.begin(), pts.end());
  ost.ForcedKfPts = std::move(pts);
  ost.ForcedKfIndex = 0;
}

// Does nothing unless a pass flag is set. The stream's index is part of the name, as in
// "ffencoder2pass-0.log", so two streams do not share a log and both passes must number them
// alike.
int TCustomFFmpeg::SetupPassLogFile(TOutStream &ost) {
  AVCodecContext *enc = ost.EncCtx.get();
  if (!(enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))) return 0;
  const std::string name = (ost.LogfilePrefix.empty() ? std::string(kDefaultPassLogPrefix) : ost.LogfilePrefix) + "-" +
                           std::to_string(ost.Index) + ".log";
  // This encoder handles its statistics file itself and only needs the name. A "stats" option that
  // is already set is kept.
  if (std::strcmp(ost.Enc->name, "libx264") == 0) {
    ost.EncoderOpts.Set("stats", name, AV_DICT_DONT_OVERWRITE);
    return 0;
  }
  // Reading comes before writing: with both flags set, opening the same log for pass 1 would empty
  // it before pass 2 had read it.
  if (enc->flags & AV_CODEC_FLAG_PASS2) {
    std::ifstream f(name, std::ios::binary);
    if (!f) {
      LastErrMsg = "Error reading log file \"" + name + "\" for pass-2 encoding";
      Log(llFatal, LastErrMsg);
      return -1;
    }
    std::ostringstream all;
    all << f.rdbuf();
    ost.PassStats = all.str();
    // The context gets its own allocation from FFmpeg's allocator, which FreePassFiles releases
    // with av_freep.
    enc->stats_in = av_strdup(ost.PassStats.c_str());
    if (!enc->stats_in) {
      LastErrMsg = "Could not allocate file buffer: Error reading log file \"" + name + "\" for pass-2 encoding";
      Log(llFatal, LastErrMsg);
      return AVERROR(ENOMEM);
    }
  }
  if (enc->flags & AV_CODEC_FLAG_PASS1) {
    ost.Logfile.reset(std::fopen(name.c_str(), "wb"));
    if (!ost.Logfile) {
      LastErrMsg = "Cannot write log file " + name + " for pass-1 encoding";
      Log(llFatal, LastErrMsg);
      return -1;
    }
  }
  return 0;
}

}  // namespace lumo
