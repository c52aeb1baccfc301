// Graph outputs: the buffer sinks behind every output pad with the scaler, pixel format, channel
// mapping and audio format filters that make frames fit the encoder; the format choice rules;
// binding a complex graph's output to a new output stream.

#include "engine/FFmpegOpt.h"
#include "engine/filter/FilterGraphText.h"
#include "engine/filter/FormatLists.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

namespace lumo {

namespace {

// List separator of the format filters' options in this FFmpeg generation.
constexpr char kListSeparator = '|';

const AVPixelFormat kMjpegFormats[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P,
                                       AV_PIX_FMT_NONE};
const AVPixelFormat kLjpegFormats[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P,
                                       AV_PIX_FMT_YUV420P,  AV_PIX_FMT_YUV422P,  AV_PIX_FMT_YUV444P,
                                       AV_PIX_FMT_BGRA,     AV_PIX_FMT_NONE};

// The candidate formats of an encoder: its own, or the JPEG lists where unofficial formats are
// allowed.
const AVPixelFormat *PixelCandidates(const AVCodecContext *enc, const AVCodec *codec) {
  // Negative compliance levels are the ones that admit unofficial or experimental features. In all
  // other cases the encoder's own list is returned, which may be null, so callers test
  // codec->pix_fmts first.
  if (enc->strict_std_compliance < 0) {
    if (codec->id == AV_CODEC_ID_MJPEG) return kMjpegFormats;
    if (codec->id == AV_CODEC_ID_LJPEG) return kLjpegFormats;
  }
  return codec->pix_fmts;
}

// Joins the items up to, but not including, the end marker, in list order: 44100, 48000, 0 with
// end marker 0 gives "44100|48000". The list must contain the marker, as nothing else stops the
// loop.
template <class T, class F>
std::string JoinList(const T *items, T end, F text) {
  std::string list;
  for (const T *p = items; *p != end; ++p) {
    if (!list.empty()) list += kListSeparator;
    list += text(*p);
  }
  return list;
}

std::string LayoutText(const AVChannelLayout &layout) {
  return Printf("0x%llx", static_cast<unsigned long long>(layout.u.mask));
}

}  // namespace

// A kept format is passed on unchecked, a requested one goes through ChoosePixelFormat, and with
// no request the encoder's whole list is offered for the graph to pick from. The encoder context
// itself is not changed here.
std::string PixelFormatList(AVFilterGraph *graph, const TOutStream &ost) {
  const AVCodecContext *enc = ost.EncCtx.get();
  if (ost.KeepPixFmt) {
    avfilter_graph_set_auto_convert(graph, AVFILTER_AUTO_CONVERT_NONE);
    return enc->pix_fmt == AV_PIX_FMT_NONE ? std::string() : av_get_pix_fmt_name(enc->pix_fmt);
  }
  if (enc->pix_fmt != AV_PIX_FMT_NONE) {
    return av_get_pix_fmt_name(TCustomFFmpegOpt::ChoosePixelFormat(enc, ost.Enc, enc->pix_fmt));
  }
  if (ost.Enc && ost.Enc->pix_fmts) {
    return JoinList(PixelCandidates(enc, ost.Enc), AV_PIX_FMT_NONE,
                    [](AVPixelFormat f) { return std::string(av_get_pix_fmt_name(f)); });
  }
  return std::string();
}

// A format already set in the encoder context is used without comparing it to the encoder's list;
// that comparison is the job of ChooseSampleFormat.
std::string SampleFormatList(const TOutStream &ost) {
  const AVCodecContext *enc = ost.EncCtx.get();
  if (enc->sample_fmt != AV_SAMPLE_FMT_NONE) return av_get_sample_fmt_name(enc->sample_fmt);
  if (ost.Enc && ost.Enc->sample_fmts) {
    return JoinList(ost.Enc->sample_fmts, AV_SAMPLE_FMT_NONE,
                    [](AVSampleFormat f) { return std::string(av_get_sample_fmt_name(f)); });
  }
  return std::string();
}

std::string SampleRateList(const TOutStream &ost) {
  const AVCodecContext *enc = ost.EncCtx.get();
  if (enc->sample_rate) return std::to_string(enc->sample_rate);
  if (ost.Enc && ost.Enc->supported_samplerates) {
    return JoinList(ost.Enc->supported_samplerates, 0, [](int r) { return std::to_string(r); });
  }
  return std::string();
}

std::string ChannelLayoutList(const TOutStream &ost) {
  const AVCodecContext *enc = ost.EncCtx.get();
  // Only a native layout with a mask pins the choice. A bare channel count falls through to the
  // encoder's list, which is why ConfigureOutputFilter turns such a count into a default layout
  // first.
  if (enc->ch_layout.order == AV_CHANNEL_ORDER_NATIVE && enc->ch_layout.u.mask) return LayoutText(enc->ch_layout);
  std::string list;
  if (ost.Enc && ost.Enc->ch_layouts) {
    // The array ends with an entry of zero channels, not with a null pointer.
    for (const AVChannelLayout *l = ost.Enc->ch_layouts; l->nb_channels; ++l) {
      if (!list.empty()) list += kListSeparator;
      list += LayoutText(*l);
    }
  }
  return list;
}

// Returns target if the encoder accepts it, or else the listed format that loses least in
// conversion. An encoder without a list is taken to accept anything.
AVPixelFormat TCustomFFmpegOpt::ChoosePixelFormat(const AVCodecContext *enc, const AVCodec *codec,
                                                  AVPixelFormat target) {
  if (!codec || !codec->pix_fmts) return target;
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(target);
  // An even number of components means an alpha channel: YUVA420P has 4, YUV420P has 3. The flag
  // makes the loss of alpha count in the comparison.
  const int hasAlpha = desc ? desc->nb_components % 2 == 0 : 0;
  const AVPixelFormat *p = PixelCandidates(enc, codec);
  AVPixelFormat best = AV_PIX_FMT_NONE;
  for (; *p != AV_PIX_FMT_NONE; ++p) {
    // best carries the winner so far from round to round. It starts as AV_PIX_FMT_NONE, so the
    // first candidate wins by default.
    best = av_find_best_pix_fmt_of_2(best, *p, target, hasAlpha, nullptr);
    if (*p == target) break;
  }
  // p tells how the loop ended: on a format after the break, meaning target was found, or on the
  // end marker when it was not.
  if (*p != AV_PIX_FMT_NONE) return target;
  if (target != AV_PIX_FMT_NONE) {
    av_log(nullptr, AV_LOG_WARNING, "Incompatible pixel format \"%s\" for codec \"%s\", auto-selecting format \"%s\"\n",
           av_get_pix_fmt_name(target), codec->name, av_get_pix_fmt_name(best));
  }
  return best;
}

// Unlike ChoosePixelFormat, this writes its result straight into the encoder context, and the
// replacement is simply the first listed format, not the closest one.
void TCustomFFmpegOpt::ChooseSampleFormat(AVCodecContext *enc, const AVCodec *codec) {
  if (!codec || !codec->sample_fmts) return;
  for (const AVSampleFormat *p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p) {
    if (*p == enc->sample_fmt) return;
  }
  // An unset format has no name, so it is replaced without a warning.
  if (const char *name = av_get_sample_fmt_name(enc->sample_fmt)) {
    av_log(nullptr, AV_LOG_WARNING,
           "Incompatible sample format \"%s\" for codec \"%s\", auto-selecting format \"%s\"\n", name, codec->name,
           av_get_sample_fmt_name(codec->sample_fmts[0]));
  }
  enc->sample_fmt = codec->sample_fmts[0];
}

// Builds the chain from the graph's output pad through optional conversion filters to a buffer
// sink. The sink is created first, so that ofilter.Filter is set, but linked last, when the end of
// the chain is known. The encoder's settings decide which filters go in between.
int TCustomFFmpegOpt::ConfigureOutputFilter(TGraphRec &fg, TGraphOutput &ofilter, AVFilterInOut *out) {
  ofilter.Name = GraphPadName(out->filter_ctx, out->pad_idx, false);
  TOutStream &ost = *ofilter.Ost;
  AVCodecContext *enc = ost.EncCtx.get();
  AVFilterGraph *graph = fg.Graph.get();
  AVFilterContext *last = out->filter_ctx;
  // The first link leaves from the graph's own pad number; append resets pad to 0 for the filters
  // it adds. With nothing appended, the final link still uses the original pad.
  int pad = out->pad_idx;
  int ret;

  auto append = [&](const char *filterName, const std::string &instance, const std::string &args) {
    AVFilterContext *ctx = nullptr;
    int r = avfilter_graph_create_filter(&ctx, avfilter_get_by_name(filterName), instance.c_str(), args.c_str(),
                                         nullptr, graph);
    if (r < 0) return r;
    r = avfilter_link(last, pad, ctx, 0);
    if (r < 0) return r;
    last = ctx;
    pad = 0;
    return 0;
  };
  const std::string sinkName = Printf("output stream %d:%d", ost.FileIndex, ost.Index);

  switch (avfilter_pad_get_type(out->filter_ctx->output_pads, out->pad_idx)) {
    case AVMEDIA_TYPE_VIDEO: {
      ret = avfilter_graph_create_filter(&ofilter.Filter, avfilter_get_by_name("buffersink"), sinkName.c_str(), nullptr,
                                         nullptr, graph);
      if (ret < 0) return ret;
      // One given side is enough. The scale filter reads 0 as the input's size, so 1280 and 0
      // change the width and keep the height.
      if (enc->width || enc->height) {
        ret = append("scale", Printf("scaler for output stream %d:%d", ost.FileIndex, ost.Index),
                     Printf("%d:%d:flags=0x%X", enc->width, enc->height, static_cast<unsigned>(ost.SwsFlags)));
        if (ret < 0) return ret;
      }
      // Called even if no format filter follows, because with KeepPixFmt the call also changes how
      // the graph converts formats.
      const std::string formats = PixelFormatList(graph, ost);
      if (!formats.empty()) {
        ret = append("format", Printf("pixel format for output stream %d:%d", ost.FileIndex, ost.Index), formats);
        if (ret < 0) return ret;
      }
      break;
    }
    case AVMEDIA_TYPE_AUDIO: {
      ret = avfilter_graph_create_filter(&ofilter.Filter, avfilter_get_by_name("abuffersink"), sinkName.c_str(),
                                         nullptr, nullptr, graph);
      if (ret < 0) return ret;
      if (ost.AudioChannelsMapped) {
        AVChannelLayout mapped;
        av_channel_layout_default(&mapped, ost.AudioChannelsMapped);
        std::string args = LayoutText(mapped);
        av_channel_layout_uninit(&mapped);
        for (int i = 0; i < ost.AudioChannelsMapped; ++i) {
          // An entry of -1 adds no term, which leaves that output channel silent. Two channels
          // with the map {1, 0} give "0x3|c0=c1|c1=c0", a swap of left and right.
          if (ost.AudioChannelsMap[i] != -1) args += Printf("%cc%d=c%d", kListSeparator, i, ost.AudioChannelsMap[i]);
        }
        LogFmt(llInfo, "%s is forwarded to lavfi similarly to -af %s=%s.", "-map_channel", "pan", args.c_str());
        ret = append("pan", "pan", args);
        if (ret < 0) return ret;
      }
      // A count without a layout gets the default one for that count, for example 5.1 for 6
      // channels. This must precede ChannelLayoutList, which accepts only native layouts, and the
      // count is saved first because uninit clears it.
      if (enc->ch_layout.nb_channels && enc->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        const int channels = enc->ch_layout.nb_channels;
        av_channel_layout_uninit(&enc->ch_layout);
        av_channel_layout_default(&enc->ch_layout, channels);
      }
      const std::string formats = SampleFormatList(ost);
      const std::string rates = SampleRateList(ost);
      const std::string layouts = ChannelLayoutList(ost);
      // Constraints the encoder leaves open are omitted, and with none at all the filter is
      // dropped. A fixed s16 format with two possible rates gives
      // "sample_fmts=s16:sample_rates=44100|48000:".
      if (!formats.empty() || !rates.empty() || !layouts.empty()) {
        std::string args;
        if (!formats.empty()) args += "sample_fmts=" + formats + ":";
        if (!rates.empty()) args += "sample_rates=" + rates + ":";
        if (!layouts.empty()) args += "channel_layouts=" + layouts + ":";
        ret = append("aformat", Printf("audio format for output stream %d:%d", ost.FileIndex, ost.Index), args);
        if (ret < 0) return ret;
      }
      break;
    }
    default: FatalError("Never occur");
  }
  return avfilter_link(last, pad, ofilter.Filter, 0);
}

// Creates the output stream for a complex graph's open output and completes the chain to it. The
// stream must exist and be stored in ofilter.Ost before ConfigureOutputFilter runs, since the
// filters depend on its encoder settings.
void TCustomFFmpegOpt::BindGraphOutput(TGraphOutput &ofilter, TFileOptions &o, AVFormatContext *oc) {
  TOutStream *ost = nullptr;
  switch (avfilter_pad_get_type(ofilter.OutTmp->filter_ctx->output_pads, ofilter.OutTmp->pad_idx)) {
    case AVMEDIA_TYPE_VIDEO: ost = NewVideoStream(o, oc, -1); break;
    case AVMEDIA_TYPE_AUDIO: ost = NewAudioStream(o, oc, -1); break;
    default: FatalError("Only video and audio filters are supported currently.");
  }
  // -1 records that no single input stream is the source of this output.
  ost->SourceIndex = -1;
  ost->Filter = &ofilter;
  ofilter.Ost = ost;
  if (ost->StreamCopy) {
    FatalErrorFmt(
        "Streamcopy requested for output stream %d:%d, which is fed from a complex filtergraph. Filtering and "
        "streamcopy cannot be used together.",
        ost->FileIndex, ost->Index);
  }
  if (ConfigureOutputFilter(*ofilter.Graph, ofilter, ofilter.OutTmp.get()) < 0) FatalError("Error configuring filter.");
  // OutTmp holds the filter and pad to link from, so it can be released only after the chain is
  // connected.
  ofilter.OutTmp.reset();
}

}  // namespace lumo
