// Filter graph records and their (re)configuration: simple graphs of one output stream and
// complex graphs from "filter_complex".

#include <cstdarg>
#include <cstdio>

#include "engine/FFmpegOpt.h"
#include "engine/GrowArray.h"
#include "engine/filter/FilterGraphText.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/avstring.h>
#include <libavutil/opt.h>
}

namespace lumo {

namespace {

// A key or value inside a filter's option text: separators and quotes lose their meaning.
std::string EscapeOptionText(const char *text) {
  char *escaped = nullptr;
  // Any failure is raised as bad_alloc, which ConfigureFilterGraph turns into AVERROR(ENOMEM).
  if (av_escape(&escaped, text, ":=", AV_ESCAPE_MODE_BACKSLASH, 0) < 0) throw std::bad_alloc();
  std::string result = escaped;
  av_free(escaped);
  return result;
}

// The settings as key=value pairs joined by ":", in dictionary order.
std::string JoinSettings(const TAVDict &settings) {
  std::string text;
  const AVDictionaryEntry *e = nullptr;
  // The empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
  // moves on to the next. Entries a=1 and b=x:y give "a=1:b=x\:y".
  while ((e = av_dict_get(settings.get(), "", e, AV_DICT_IGNORE_SUFFIX))) {
    if (!text.empty()) text += ':';
    text += EscapeOptionText(e->key) + "=" + EscapeOptionText(e->value);
  }
  return text;
}

}  // namespace

std::string Printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A formatting error or an empty result leaves a one-byte buffer that the final resize cuts to
  // an empty string.
  std::string text(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

// The pad's own name is added only when the filter has several pads on that side, so an overlay's
// first input reads like "Parsed_overlay_0:main" while a single-input filter gives just its name.
std::string GraphPadName(const AVFilterContext *ctx, int padIdx, bool input) {
  std::string name = ctx->name ? ctx->name : "";
  const unsigned count = input ? ctx->nb_inputs : ctx->nb_outputs;
  if (count > 1) name += std::string(":") + avfilter_pad_get_name(input ? ctx->input_pads : ctx->output_pads, padIdx);
  return name;
}

// Only links the records; the FFmpeg graph itself is built later by ConfigureFilterGraph. The
// graph record owns its input and output records, and the streams merely point at them. Those
// pointers survive the moves into the vectors because moving a unique_ptr does not move its
// object.
TGraphRec *TCustomFFmpegOpt::CreateSimpleGraph(TInStream *ist, TOutStream *ost) {
  try {
    auto fg = std::make_unique<TGraphRec>();
    // Equals the position the graph takes when it is appended below.
    fg->Index = static_cast<int>(FilterGraphs.size());

    auto out = std::make_unique<TGraphOutput>();
    out->Ost = ost;
    out->Graph = fg.get();
    ost->Filter = out.get();
    fg->Outputs.push_back(std::move(out));

    auto in = std::make_unique<TGraphInput>();
    in->Ist = ist;
    in->Graph = fg.get();
    ist->Filters.push_back(in.get());
    fg->Inputs.push_back(std::move(in));

    FilterGraphs.push_back(std::move(fg));
  } catch (const std::bad_alloc &) {
    FatalError("av_mallocz() failed");
  }
  return FilterGraphs.back().get();
}

// An empty GraphDesc marks a simple graph, which takes its text from its output stream and is
// completed in one call. The first call for a complex graph binds the inputs, parks the open
// outputs in new records and stops before avfilter_graph_config, as those outputs have no stream
// yet. A later call parses the text again, connects the outputs and configures the whole graph.
int TCustomFFmpegOpt::ConfigureFilterGraph(TGraphRec &fg) {
  const bool simple = fg.GraphDesc.empty();
  const std::string desc = simple ? fg.Outputs[0]->Ost->Avfilter : fg.GraphDesc;
  // Has to be read before the reset below, after which Graph is set in either case.
  const bool firstConfig = !fg.Graph;

  fg.Graph.reset(avfilter_graph_alloc());
  if (!fg.Graph) return AVERROR(ENOMEM);
  AVFilterGraph *graph = fg.Graph.get();

  if (simple) {
    const TOutStream &ost = *fg.Outputs[0]->Ost;
    char args[64];
    std::snprintf(args, sizeof args, "flags=0x%X", static_cast<unsigned>(ost.SwsFlags));
    // Set before parsing, because the parser hands these options to the scale filters it creates.
    // The graph frees the string itself, so it must come from FFmpeg's allocator. SwsFlags of 4
    // gives "flags=0x4".
    graph->scale_sws_opts = av_strdup(args);
    if (!graph->scale_sws_opts) return AVERROR(ENOMEM);
    std::string swr;
    try {
      swr = JoinSettings(ost.SwrOpts);
    } catch (const std::bad_alloc &) {
      return AVERROR(ENOMEM);
    }
    if (!swr.empty()) {
      const int ret = av_opt_set(graph, "aresample_swr_opts", swr.c_str(), 0);
      if (ret < 0) return ret;
    }
  }

  AVFilterInOut *inputsRaw = nullptr;
  AVFilterInOut *outputsRaw = nullptr;
  int ret = avfilter_graph_parse2(graph, desc.c_str(), &inputsRaw, &outputsRaw);
  // Both lists get owners before ret is checked, so an early return frees whatever is left of
  // them.
  TFilterInOutPtr inputs(inputsRaw);
  TFilterInOutPtr outputs(outputsRaw);
  if (ret < 0) return ret;

  // A null head means no open pad and a next entry means more than one. "split", for example,
  // leaves two open outputs and is refused here.
  if (simple && (!inputsRaw || inputsRaw->next || !outputsRaw || outputsRaw->next)) {
    av_log(nullptr, AV_LOG_ERROR, "Simple filtergraph \"%s\" does not have exactly one input and output.\n",
           desc.c_str());
    return AVERROR(EINVAL);
  }

  if (!simple && firstConfig) {
    // Done on the first pass only; a rebuild reuses the bindings already held in fg.Inputs.
    for (AVFilterInOut *cur = inputsRaw; cur; cur = cur->next) BindComplexInput(fg, cur);
  }

  size_t i = 0;
  for (AVFilterInOut *cur = inputsRaw; cur; cur = cur->next, ++i) {
    // Open pads and records are paired by position, so the list must not be longer than fg.Inputs.
    if (i >= fg.Inputs.size()) return AVERROR(EINVAL);
    ret = ConfigureInputFilter(fg, *fg.Inputs[i], cur);
    if (ret < 0) return ret;
  }
  inputs.reset();

  if (simple || !firstConfig) {
    i = 0;
    for (AVFilterInOut *cur = outputsRaw; cur; cur = cur->next, ++i) {
      if (i >= fg.Outputs.size()) return AVERROR(EINVAL);
      if (!fg.Outputs[i]->Ost) {
        // A labelled output that no "map" took has nothing to feed.
        av_log(nullptr, AV_LOG_ERROR, "Filter %s has an unconnected output\n", cur->filter_ctx->name);
        return AVERROR(EINVAL);
      }
      ret = ConfigureOutputFilter(fg, *fg.Outputs[i], cur);
      if (ret < 0) return ret;
    }
    outputs.reset();
    ret = avfilter_graph_config(graph, nullptr);
    if (ret < 0) return ret;
  } else {
    // Each node moves into an output record of its own. The successor is saved and the link
    // cleared first, because freeing a node also frees all nodes after it, and two records would
    // otherwise free the same ones.
    AVFilterInOut *cur = outputs.release();
    while (cur) {
      AVFilterInOut *next = cur->next;
      cur->next = nullptr;
      auto out = std::make_unique<TGraphOutput>();
      out->Graph = &fg;
      out->OutTmp.reset(cur);
      fg.Outputs.push_back(std::move(out));
      cur = next;
    }
  }

  // Reached only on success; a failed pass leaves the flag as it was.
  fg.Reconfiguration = 1;
  return 0;
}

// Graphs handled here get their first pass, so their outputs are left waiting for streams. When
// one fails, those before it stay as they are.
int TCustomFFmpegOpt::ConfigurePendingComplexGraphs() {
  for (auto &fg : FilterGraphs) {
    // Simple graphs are configured by the job that creates them.
    if (fg->Graph || fg->GraphDesc.empty()) continue;
    const int ret = ConfigureFilterGraph(*fg);
    if (ret < 0) return ret;
  }
  return 0;
}

// Compares record addresses; a graph without inputs, such as one fed by a source filter, gives
// false.
bool TCustomFFmpegOpt::GraphUsesInputStream(const TGraphRec &fg, const TInStream *ist) const {
  for (const auto &in : fg.Inputs) {
    if (in->Ist == ist) return true;
  }
  return false;
}

}  // namespace lumo
