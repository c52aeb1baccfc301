// Simple filter graphs (one input stream to one output stream): the buffer source, the stream's
// filter description, the scaler and format constraints the encoder needs, and the buffer sink.

#include <cstring>

#include "engine/FFmpeg.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/bprint.h>
#include <libavutil/pixdesc.h>
}

namespace lumo {

namespace {
// Joins the encoder's formats for the format filter, as in "yuv420p|nv12". An empty result means
// the encoder names none, and the caller then adds no constraint.
std::string PixFmtList(const AVCodec *enc) {
  std::string list;
  if (!enc || !enc->pix_fmts) return list;
  for (const AVPixelFormat *p = enc->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) {
    if (!list.empty()) list += '|';
    list += av_get_pix_fmt_name(*p);
  }
  return list;
}

// Adds a filter instance and links it after last.
int InsertFilter(AVFilterGraph *graph, AVFilterContext *&last, const char *filter, const std::string &name,
                 const std::string &args) {
  AVFilterContext *ctx = nullptr;
  int ret =
      avfilter_graph_create_filter(&ctx, avfilter_get_by_name(filter), name.c_str(), args.c_str(), nullptr, graph);
  if (ret < 0) return ret;
  ret = avfilter_link(last, 0, ctx, 0);
  if (ret < 0) return ret;
  // last moves on only after both steps succeed, so it always names the linked end of the chain.
  // The graph owns the new filter.
  last = ctx;
  return 0;
}
}  // namespace

// Ties one input stream to one output stream without building any filters; ConfigureFilterGraph
// does that.
TGraphRec *TCustomFFmpeg::CreateSimpleGraph(TInStream *istp, TOutStream *ostp) {
  TInStream &ist = *istp;
  TOutStream &ost = *ostp;
  auto graph = std::make_unique<TGraphRec>();
  // The index is the graph's place in FilterGraphs, so it must be taken before the push below.
  graph->Index = static_cast<int>(FilterGraphs.size());
  auto in = std::make_unique<TGraphInput>();
  in->Ist = &ist;
  in->Graph = graph.get();
  auto out = std::make_unique<TGraphOutput>();
  out->Ost = &ost;
  out->Graph = graph.get();
  // The streams keep plain pointers while the graph record owns the ends. The pointers are taken
  // before the moves, which empty the local holders but leave the objects where they are.
  ist.Filters.push_back(in.get());
  ost.Filter = out.get();
  ist.Discard = 0;
  graph->Inputs.push_back(std::move(in));
  graph->Outputs.push_back(std::move(out));
  FilterGraphs.push_back(std::move(graph));
  return FilterGraphs.back().get();
}

// Builds source, description, tail, encoder constraints and sink in that order. It reads the
// decoder's current format, which must be known by then, and returns a negative error on failure.
int TCustomFFmpeg::ConfigureFilterGraph(TGraphRec &rec) {
  if (!rec.GraphDesc.empty() || rec.Inputs.size() != 1 || rec.Outputs.size() != 1) {
    LastErrMsg = "Complex filter graphs are configured by the output setup";
    return AVERROR(ENOSYS);
  }
  TInStream &ist = *rec.Inputs[0]->Ist;
  TOutStream &ost = *rec.Outputs[0]->Ost;
  AVCodecContext *dec = ist.DecCtx.get();
  AVCodecContext *enc = ost.EncCtx.get();
  const bool video = ist.St->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;

  // Each call starts with a new graph, so the function can run again for the same record.
  rec.Graph.reset(avfilter_graph_alloc());
  if (!rec.Graph) return AVERROR(ENOMEM);
  AVFilterGraph *graph = rec.Graph.get();
  graph->nb_threads = 1;
  // File and stream numbers in the names, such as "in_0_1", tell the streams apart in filter
  // messages.
  const std::string suffix = "_" + std::to_string(ist.FileIndex) + "_" + std::to_string(ist.St->index);
  const std::string osuffix = "_" + std::to_string(ost.FileIndex) + "_" + std::to_string(ost.Index);
  char args[512];
  AVFilterContext *src = nullptr;
  AVFilterContext *sink = nullptr;
  int ret = 0;
  if (video) {
    // The container's aspect ratio takes precedence over the decoder's. A zero denominator becomes
    // 0/1, which stands for unknown.
    AVRational sar = ist.St->sample_aspect_ratio.num ? ist.St->sample_aspect_ratio : dec->sample_aspect_ratio;
    if (!sar.den) sar = AVRational{0, 1};
    // A rate set on the input stream overrides the one guessed from the stream.
    AVRational fr = ist.FrameRate.num ? ist.FrameRate : av_guess_frame_rate(nullptr, ist.St, nullptr);
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d:frame_rate=%d/%d",
                  dec->width, dec->height, dec->pix_fmt, ist.St->time_base.num, ist.St->time_base.den, sar.num, sar.den,
                  fr.num, fr.den ? fr.den : 1);
    ret = avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), ("in" + suffix).c_str(), args, nullptr,
                                       graph);
    if (ret >= 0)
      ret = avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), ("out" + osuffix).c_str(), nullptr,
                                         nullptr, graph);
  } else {
    char layout[128] = "";
    // A decoder that knows just the channel count gets the default layout, stereo for 2, since the
    // source needs a named one. The decoder context itself is changed.
    if (dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&dec->ch_layout, dec->ch_layout.nb_channels);
    av_channel_layout_describe(&dec->ch_layout, layout, sizeof layout);
    // The time base is one sample, 1/48000 at 48 kHz, so frames fed to this source need timestamps
    // counted in samples.
    std::snprintf(args, sizeof args, "time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s", dec->sample_rate,
                  dec->sample_rate, av_get_sample_fmt_name(dec->sample_fmt), layout);
    ret = avfilter_graph_create_filter(&src, avfilter_get_by_name("abuffer"), ("in" + suffix).c_str(), args, nullptr,
                                       graph);
    if (ret >= 0)
      ret = avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), ("out" + osuffix).c_str(), nullptr,
                                         nullptr, graph);
  }
  if (ret < 0) return ret;

  // The stream's own description sits between the source and the encoder's constraints.
  AVFilterInOut *outputs = avfilter_inout_alloc();
  AVFilterInOut *inputs = avfilter_inout_alloc();
  // The holders free both lists if a step before the parse fails.
  TFilterInOutPtr outputsHolder(outputs);
  TFilterInOutPtr inputsHolder(inputs);
  if (!outputs || !inputs) return AVERROR(ENOMEM);
  // A pass-through filter gives the description a fixed end, so the constraints can be linked
  // after it whatever the description contains.
  AVFilterContext *tail = nullptr;
  ret = avfilter_graph_create_filter(&tail, avfilter_get_by_name(video ? "null" : "anull"), ("tail" + osuffix).c_str(),
                                     nullptr, nullptr, graph);
  if (ret < 0) return ret;
  // Names are seen from the description: its "in" is fed by the source's open output, and its
  // "out" leads to the tail's input.
  outputs->name = av_strdup("in");
  outputs->filter_ctx = src;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = tail;
  const std::string desc = ost.Avfilter.empty() ? (video ? "null" : "anull") : ost.Avfilter;
  // The parser takes over both lists and updates the pointers, so the holders must let go first.
  // What it leaves is freed below, on success and failure alike.
  AVFilterInOut *in = inputsHolder.release();
  AVFilterInOut *out = outputsHolder.release();
  ret = avfilter_graph_parse_ptr(graph, desc.c_str(), &in, &out, nullptr);
  avfilter_inout_free(&in);
  avfilter_inout_free(&out);
  if (ret < 0) return ret;

  AVFilterContext *last = tail;
  if (video) {
    // The scaler is added when the encoder has a size set: 1280x720 with the default bicubic flag
    // gives "1280:720:flags=0x4". Otherwise the picture size is that of the description's output.
    if (enc->width || enc->height) {
      std::snprintf(args, sizeof args, "%d:%d:flags=0x%X", enc->width, enc->height,
                    static_cast<unsigned>(ost.SwsFlags ? ost.SwsFlags : SWS_BICUBIC));
      ret = InsertFilter(graph, last, "scale", "scaler" + osuffix, args);
      if (ret < 0) return ret;
    }
    // A format set on the encoder comes first, then the encoder's own list. KeepPixFmt leaves out
    // both, and with them the format filter.
    std::string fmts;
    if (enc->pix_fmt != AV_PIX_FMT_NONE && !ost.KeepPixFmt)
      fmts = av_get_pix_fmt_name(enc->pix_fmt);
    else if (!ost.KeepPixFmt)
      fmts = PixFmtList(ost.Enc);
    if (!fmts.empty()) {
      ret = InsertFilter(graph, last, "format", "format" + osuffix, "pix_fmts=" + fmts);
      if (ret < 0) return ret;
    }
  } else {
    // Collects the parts that are set, joined by ':', as in
    // "sample_fmts=fltp:sample_rates=48000:channel_layouts=stereo". If none is set, no filter is
    // added.
    std::string a;
    if (enc->sample_fmt != AV_SAMPLE_FMT_NONE) {
      a = std::string("sample_fmts=") + av_get_sample_fmt_name(enc->sample_fmt);
    } else if (ost.Enc && ost.Enc->sample_fmts) {
      a = "sample_fmts=";
      for (const AVSampleFormat *p = ost.Enc->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
        a += std::string(p == ost.Enc->sample_fmts ? "" : "|") + av_get_sample_fmt_name(*p);
    }
    if (enc->sample_rate) a += (a.empty() ? "" : ":") + std::string("sample_rates=") + std::to_string(enc->sample_rate);
    const int channels = enc->ch_layout.nb_channels;
    if (channels) {
      // The constraint is built from the channel count alone, so the default layout for that count
      // is requested.
      AVChannelLayout l{};
      av_channel_layout_default(&l, channels);
      char layout[128];
      av_channel_layout_describe(&l, layout, sizeof layout);
      a += (a.empty() ? "" : ":") + std::string("channel_layouts=") + layout;
    }
    if (!a.empty()) {
      ret = InsertFilter(graph, last, "aformat", "format" + osuffix, a);
      if (ret < 0) return ret;
    }
  }
  ret = avfilter_link(last, 0, sink, 0);
  if (ret < 0) return ret;
  // Checks the links and negotiates formats; it must follow the last link and precede any frame.
  ret = avfilter_graph_config(graph, nullptr);
  if (ret < 0) return ret;
  // The ends are published once the graph is fully configured, so they never point into a graph
  // that failed here.
  rec.Inputs[0]->Filter = src;
  rec.Outputs[0]->Filter = sink;
  rec.Reconfiguration = 1;
  // Encoders without variable frame size need exactly frame_size samples per frame, for example
  // 1024 for AAC. That size is known once the encoder is open, so the sink is set here for an
  // encoder already open.
  if (ost.EncoderOpened && ost.Enc->type == AVMEDIA_TYPE_AUDIO &&
      !(ost.Enc->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
    av_buffersink_set_frame_size(sink, static_cast<unsigned>(enc->frame_size));
  return 0;
}

}  // namespace lumo
