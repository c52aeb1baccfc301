// Graph inputs: binding a complex graph's input pads to input streams, the buffer sources in
// front of every input pad, and the subtitle canvas of a subtitle stream fed to a video pad.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/FFmpegOpt.h"
#include "engine/filter/FilterGraphText.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace lumo {

namespace {

// Ratio by which the average frame rate may differ from the base rate before the codec's own
// rate is trusted, and the share of the base rate the codec's rate must stay below.
constexpr double kFrameRateSpread = 0.1;
constexpr double kCodecRateShare = 0.7;
// Canvas used for subtitles when neither they nor the input's video give a size (PAL).
constexpr int kDefaultCanvasWidth = 720;
constexpr int kDefaultCanvasHeight = 576;
// Row alignment of the subtitle canvas.
constexpr int kCanvasAlign = 32;

}  // namespace

// Gives one open input pad its input stream. A label names the stream; an unlabeled pad takes the
// first stream of its type that is not in use yet. The code relies on the fatal errors not
// returning: past them, ist is taken to be set.
void TCustomFFmpegOpt::BindComplexInput(TGraphRec &fg, AVFilterInOut *in) {
  const AVMediaType type = avfilter_pad_get_type(in->filter_ctx->input_pads, in->pad_idx);
  if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) {
    FatalError("Only video and audio filters supported currently.");
  }

  TInStream *ist = nullptr;
  if (in->name) {
    char *p = nullptr;
    // A label is a file index, optionally followed by ":" and a stream specifier: "1:a" gives
    // index 1 and specifier "a". Without leading digits the number parses as 0 and p stays at the
    // start, so "v" means specifier "v" in file 0. Base 0 also accepts hexadecimal and octal
    // numbers.
    const long fileIndex = std::strtol(in->name, &p, 0);
    if (fileIndex < 0 || fileIndex >= static_cast<long>(InputFiles.size())) {
      FatalErrorFmt("Invalid file index %d in filtergraph description %s.", static_cast<int>(fileIndex),
                    fg.GraphDesc.c_str());
    }
    const TInFile &file = *InputFiles[fileIndex];
    AVFormatContext *s = file.Ctx.get();
    const char *spec = *p == ':' ? p + 1 : p;
    for (unsigned i = 0; i < s->nb_streams && !ist; ++i) {
      const AVMediaType stType = s->streams[i]->codecpar->codec_type;
      // A subtitle stream may feed a video pad; ConfigureInputFilter then prepares a canvas for
      // it. Other mismatches are skipped before the specifier is tried, so the label "1" alone
      // picks the first stream of file 1 that fits the pad.
      if (stType != type && !(stType == AVMEDIA_TYPE_SUBTITLE && type == AVMEDIA_TYPE_VIDEO)) continue;
      const int match = avformat_match_stream_specifier(s, s->streams[i], spec);
      if (match < 0) FatalError(ErrorText("check_stream_specifier", match));
      // The streams of a file lie side by side in InputStreams, starting at IstIndex: with
      // IstIndex 3, stream 2 of the file is entry 5. Setting ist also ends the loop, so the first
      // match wins.
      if (match > 0) ist = InputStreams[file.IstIndex + i].get();
    }
    if (!ist) {
      FatalErrorFmt("Stream specifier \"%s\" in filtergraph description %s matches no streams.", spec,
                    fg.GraphDesc.c_str());
    }
  } else {
    for (auto &candidate : InputStreams) {
      // Discard still being set marks a stream that is free. Binding clears it below, so two
      // unlabeled audio pads get two different streams, while a label may name a stream already in
      // use.
      if (candidate->St->codecpar->codec_type == type && candidate->Discard) {
        ist = candidate.get();
        break;
      }
    }
    if (!ist) {
      FatalErrorFmt("Cannot find a matching stream for unlabeled input pad %d on filter %s", in->pad_idx,
                    in->filter_ctx->name);
    }
  }

  ist->Discard = false;
  ist->St->discard = AVDISCARD_DEFAULT;
  // A count rather than a flag, because one stream can feed several pads and each binding adds
  // one.
  ++ist->DecodingNeeded;
  auto input = std::make_unique<TGraphInput>();
  input->Ist = ist;
  input->Graph = &fg;
  // The stream keeps a plain pointer while the graph owns the object, so the pointer is taken
  // before the move and is valid only as long as the entry in fg.Inputs lives.
  ist->Filters.push_back(input.get());
  fg.Inputs.push_back(std::move(input));
}

// Chooses the canvas size of a subtitle stream and allocates the canvas. Size and format also go
// to the Resample fields, from which ConfigureInputFilter describes the buffer source, so source
// and frames agree.
int TCustomFFmpegOpt::Sub2VideoPrepare(TInStream &ist) {
  AVCodecContext *dec = ist.DecCtx.get();
  int w = dec->width;
  int h = dec->height;
  if (!(w && h)) {
    const TInFile &file = *InputFiles[ist.FileIndex];
    for (int i = file.IstIndex; i < file.IstIndex + file.NbStreams; ++i) {
      const AVCodecParameters *par = InputStreams[i]->St->codecpar;
      if (par->codec_type != AVMEDIA_TYPE_VIDEO) continue;
      // Each side takes its own maximum, so the canvas covers every video of the file: 1920x800
      // and 1280x1080 together give 1920x1080.
      w = std::max(w, par->width);
      h = std::max(h, par->height);
    }
    if (!(w && h)) {
      // Reached only while a side is still 0. The maximum keeps a larger side that is already
      // known: 1280x0 becomes 1280x576.
      w = std::max(w, kDefaultCanvasWidth);
      h = std::max(h, kDefaultCanvasHeight);
    }
    av_log(file.Ctx.get(), AV_LOG_INFO, "sub2video: using %dx%d canvas\n", w, h);
  }
  ist.Sub2VideoW = dec->width = ist.ResampleWidth = w;
  ist.Sub2VideoH = dec->height = ist.ResampleHeight = h;
  dec->pix_fmt = AV_PIX_FMT_RGB32;
  ist.ResamplePixFmt = AV_PIX_FMT_RGB32;

  TFramePtr frame(av_frame_alloc());
  if (!frame) return AVERROR(ENOMEM);
  frame->format = AV_PIX_FMT_RGB32;
  frame->width = w;
  frame->height = h;
  if (av_frame_get_buffer(frame.get(), kCanvasAlign) < 0) return AVERROR(ENOMEM);
  // Zero bytes mean alpha 0, so the canvas starts fully transparent. Rows are addressed through
  // linesize because alignment can make it larger than the w * 4 bytes of pixels.
  for (int y = 0; y < h; ++y) std::memset(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0], 0, w * 4);
  ist.Sub2VideoFrame = std::move(frame);
  return 0;
}

// Builds the chain from a buffer source through optional helper filters and an optional trim to
// the graph's own input pad. last is the current end of that chain. On a negative return the
// filters made so far stay in the graph, which owns them.
int TCustomFFmpegOpt::ConfigureInputFilter(TGraphRec &fg, TGraphInput &ifilter, AVFilterInOut *in) {
  ifilter.Name = GraphPadName(in->filter_ctx, in->pad_idx, true);
  TInStream &ist = *ifilter.Ist;
  AVFilterGraph *graph = fg.Graph.get();
  const int fileIndex = ist.FileIndex;
  const int streamIndex = ist.St->index;
  AVFilterContext *last = nullptr;
  int ret;

  switch (avfilter_pad_get_type(in->filter_ctx->input_pads, in->pad_idx)) {
    case AVMEDIA_TYPE_VIDEO: {
      // A forced rate makes frame numbers the time stamps, except for a device that keeps its own.
      const bool forceCfr = ist.FrameRate.num && !ist.PacedBySource;
      // A forced rate of 25/1 gives a time base of 1/25, and the setpts filter below numbers the
      // frames, so frame 50 lands at 2 s. The two belong together: in the stream's own time base
      // these numbers would mean other times.
      const AVRational tb = forceCfr ? av_inv_q(ist.FrameRate) : ist.St->time_base;
      AVRational fr = ist.FrameRate;
      if (!fr.num) {
        fr = ist.St->r_frame_rate;
        const AVCodecContext *dec = ist.DecCtx.get();
        if (dec->ticks_per_frame > 1 && dec->time_base.num > 0 && dec->time_base.den > 0 && fr.num && fr.den) {
          // Example: time_base 1/50 with 2 ticks per frame gives 50 / 2 = 25. For a base rate of
          // 50 that is below 0.7 * 50 = 35, and an average of 25 deviates by 0.5, more than 0.1,
          // so 25 replaces 50. With an average of 49 the deviation is 0.02 and 50 stays.
          const AVRational codecFr = av_div_q(av_inv_q(dec->time_base), AVRational{dec->ticks_per_frame, 1});
          const AVRational avg = ist.St->avg_frame_rate;
          if (av_q2d(codecFr) > 0 && av_q2d(codecFr) < kCodecRateShare * av_q2d(fr) &&
              std::abs(1.0 - av_q2d(av_div_q(avg, fr))) > kFrameRateSpread) {
            fr = codecFr;
          }
        }
      }
      if (ist.St->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) {
        // Must run before the arguments are built, because it sets the size and pixel format they
        // contain.
        ret = Sub2VideoPrepare(ist);
        if (ret < 0) return ret;
      }
      AVRational sar = ist.St->sample_aspect_ratio.num ? ist.St->sample_aspect_ratio : ist.DecCtx->sample_aspect_ratio;
      // A ratio with denominator 0 is turned into 0/1, which FFmpeg reads as an unknown aspect
      // ratio.
      if (!sar.den) sar = AVRational{0, 1};
      // The buffer source of this FFmpeg generation ignores scaler settings (and warns about them),
      // so none are passed.
      std::string args = Printf("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", ist.ResampleWidth,
                                ist.ResampleHeight, ist.ResamplePixFmt, tb.num, tb.den, sar.num, sar.den);
      if (fr.num && fr.den) args += Printf(":frame_rate=%d/%d", fr.num, fr.den);
      const std::string name = Printf("graph %d input from stream %d:%d", fg.Index, fileIndex, streamIndex);
      ret = avfilter_graph_create_filter(&ifilter.Filter, avfilter_get_by_name("buffer"), name.c_str(), args.c_str(),
                                         nullptr, graph);
      if (ret < 0) return ret;
      last = ifilter.Filter;
      if (forceCfr) {
        AVFilterContext *setpts = nullptr;
        const std::string cfrName = Printf("force CFR for input from stream %d:%d", fileIndex, streamIndex);
        ret =
            avfilter_graph_create_filter(&setpts, avfilter_get_by_name("setpts"), cfrName.c_str(), "N", nullptr, graph);
        if (ret < 0) return ret;
        ret = avfilter_link(last, 0, setpts, 0);
        if (ret < 0) return ret;
        last = setpts;
      }
      break;
    }
    case AVMEDIA_TYPE_AUDIO: {
      const AVCodecContext *dec = ist.DecCtx.get();
      const char *fmtName = av_get_sample_fmt_name(dec->sample_fmt);
      // The time base is one sample, so time stamps count samples: at 48000 Hz, one second is
      // 48000.
      std::string args = Printf("time_base=%d/%d:sample_rate=%d:sample_fmt=%s", 1, dec->sample_rate, dec->sample_rate,
                                fmtName ? fmtName : "none");
      // Only a native layout has a mask that can be passed on, such as 0x3 for stereo. For the
      // rest the source learns just the channel count.
      if (dec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE && dec->ch_layout.u.mask) {
        args += Printf(":channel_layout=0x%llx", static_cast<unsigned long long>(dec->ch_layout.u.mask));
      } else {
        args += Printf(":channels=%d", dec->ch_layout.nb_channels);
      }
      const std::string name = Printf("graph %d input from stream %d:%d", fg.Index, fileIndex, streamIndex);
      ret = avfilter_graph_create_filter(&ifilter.Filter, avfilter_get_by_name("abuffer"), name.c_str(), args.c_str(),
                                         nullptr, graph);
      if (ret < 0) return ret;
      last = ifilter.Filter;

      // Creates a filter and links it behind last, which moves on only after the link succeeds.
      // last is captured by reference, so calls chain up: with both options below in use the order
      // is abuffer, aresample, volume.
      auto append = [&](const char *filterName, const std::string &filterArgs) {
        AVFilterContext *ctx = nullptr;
        const std::string instance =
            Printf("graph %d %s for input stream %d:%d", fg.Index, filterName, fileIndex, streamIndex);
        int r = avfilter_graph_create_filter(&ctx, avfilter_get_by_name(filterName), instance.c_str(),
                                             filterArgs.c_str(), nullptr, graph);
        if (r < 0) return r;
        r = avfilter_link(last, 0, ctx, 0);
        if (r < 0) return r;
        last = ctx;
        return 0;
      };

      if (AudioSyncMethod > 0) {
        std::string resample = Printf("async=%d", AudioSyncMethod);
        if (AudioDriftThreshold != 0.1f) resample += Printf(":min_hard_comp=%f", AudioDriftThreshold);
        // first_pts=0 makes aresample pad or trim the start so that the sound begins at 0. A graph
        // rebuilt in mid-stream starts at a later time and would be padded with silence from 0, so
        // it goes without.
        if (!fg.Reconfiguration) resample += ":first_pts=0";
        LogFmt(llInfo, "%s is forwarded to lavfi similarly to -af %s=%s.", "-async", "aresample", resample.c_str());
        ret = append("aresample", resample);
        if (ret < 0) return ret;
      }
      // 256 is unit gain and needs no filter; 128 gives 0.5 and 512 gives 2.0.
      if (AudioVolume != 256) {
        av_log(nullptr, AV_LOG_WARNING, "-vol has been deprecated. Use the volume audio filter instead.\n");
        const std::string volume = Printf("%f", AudioVolume / 256.0);
        LogFmt(llInfo, "%s is forwarded to lavfi similarly to -af %s=%s.", "-vol", "volume", volume.c_str());
        ret = append("volume", volume);
        if (ret < 0) return ret;
      }
      break;
    }
    default: FatalError("Never occur");
  }
  ret = InsertInputTrim(fg, ist, last);
  if (ret < 0) return ret;
  return avfilter_link(last, 0, in->filter_ctx, in->pad_idx);
}

// Adds a trim behind last for an accurate seek or a limited duration. last is a reference that
// moves to the new filter, so the caller's final link is the same whether or not a trim was added.
int TCustomFFmpegOpt::InsertInputTrim(TGraphRec &fg, const TInStream &ist, AVFilterContext *&last) {
  const TInFile &file = *InputFiles[ist.FileIndex];
  // Time stamps of a seeked input start at 0 at the seek position (or at the position itself
  // when they are copied); an accurate seek drops what the demuxer gave before it.
  const bool trimStart = file.AccurateSeek && file.StartTime != 0;
  if (!trimStart && file.RecordingTime == INT64_MAX) return 0;
  // Subtitles count as video here, since their canvas enters the graph as video frames.
  const bool video = ist.St->codecpar->codec_type != AVMEDIA_TYPE_AUDIO;
  const std::string name = Printf("trim for input stream %d:%d", ist.FileIndex, ist.St->index);
  // Only allocated at this point: the options have to be set before avfilter_init_str initialises
  // the filter.
  AVFilterContext *trim =
      avfilter_graph_alloc_filter(fg.Graph.get(), avfilter_get_by_name(video ? "trim" : "atrim"), name.c_str());
  if (!trim) return AVERROR(ENOMEM);
  int ret = 0;
  if (trimStart) {
    int64_t start = 0;
    if (CopyTs) {
      // Copied time stamps include the file's own start offset: a seek to 10 s in a file that
      // starts at 1.5 s gives 11500000 microseconds.
      start = file.StartTime;
      if (file.Ctx->start_time != AV_NOPTS_VALUE) start += file.Ctx->start_time;
    }
    ret = av_opt_set_int(trim, "starti", start, AV_OPT_SEARCH_CHILDREN);
  }
  if (ret >= 0 && file.RecordingTime != INT64_MAX)
    ret = av_opt_set_int(trim, "durationi", file.RecordingTime, AV_OPT_SEARCH_CHILDREN);
  if (ret >= 0) ret = avfilter_init_str(trim, nullptr);
  if (ret >= 0) ret = avfilter_link(last, 0, trim, 0);
  if (ret < 0) return ret;
  last = trim;
  return 0;
}

}  // namespace lumo
