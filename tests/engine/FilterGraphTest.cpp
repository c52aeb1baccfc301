// Filter graphs: the instances and arguments of simple graphs, complex graph inputs and outputs,
// the subtitle canvas and the format choice rules.

#include <filesystem>
#include <set>

#include "IoTestSupport.h"
#include "engine/filter/FilterArgument.h"
#include "engine/filter/FormatLists.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace lumo::test {
namespace {

// Output configures complex graphs by itself, while simple graphs are made here by
// BuildSimpleGraphs, so a test for -vf or -af style options calls Input, Output and then the
// helper.
class FilterGraphTest : public ::testing::Test {
 protected:
  // What the job's initialisation does for encoded streams without a filter: a simple graph each.
  int BuildSimpleGraphs() {
    for (auto &ost : job.OutputStreams) {
      // A copied stream is never filtered, and one with a Filter is already fed by a complex
      // graph. Such a stream has SourceIndex -1, which must not be used as an index into
      // InputStreams below.
      if (ost->StreamCopy || ost->Filter || ost->SourceIndex < 0) continue;
      TGraphRec *fg = job.CreateSimpleGraph(job.InputStreams[ost->SourceIndex].get(), ost.get());
      const int ret = job.ConfigureFilterGraph(*fg);
      // The first failure ends the loop, but the graph that failed stays in job.FilterGraphs,
      // where a test can still look at it.
      if (ret < 0) return ret;
    }
    return 0;
  }
  static AVFilterContext *Find(const TGraphRec &fg, const std::string &name) {
    for (unsigned i = 0; i < fg.Graph->nb_filters; ++i) {
      if (name == fg.Graph->filters[i]->name) return fg.Graph->filters[i];
    }
    return nullptr;
  }
  // AV_OPT_SEARCH_CHILDREN is needed because settings such as "video_size" belong to the filter's
  // private context and not to AVFilterContext. av_opt_get allocates the text, so it is copied and
  // then freed.
  static std::string Opt(AVFilterContext *ctx, const char *name) {
    uint8_t *value = nullptr;
    if (!ctx || av_opt_get(ctx, name, AV_OPT_SEARCH_CHILDREN, &value) < 0) return "<none>";
    std::string text = reinterpret_cast<char *>(value);
    av_free(value);
    return text;
  }
  static std::string Kind(AVFilterContext *ctx) { return ctx ? ctx->filter->name : "<none>"; }

  TIoTranscoder job;
};

TEST_F(FilterGraphTest, WatermarkExampleBuildsTheNamedInstances) {
  TIoLogCapture log;
  ASSERT_EQ(job.Input("", TFixtures::Get().Av2Mkv), 0);
  // The parser numbers filters in the order of the text: movie is 0 and overlay is 1, hence
  // "Parsed_overlay_1" further down.
  const std::string watermark = "movie=" + TFixtures::Get().Png +
                                " [watermark]; [in] [watermark] overlay=main_w-overlay_w-5:main_h-overlay_h-5 [out]";
  ASSERT_EQ(job.Output("-c:v mpeg4 -c:a aac -s 640x480 -vf \"" + watermark + "\" -async 1", TempPath("wm.mp4")), 0)
      << job.LastErrMsg;
  ASSERT_EQ(BuildSimpleGraphs(), 0) << log.Text();
  ASSERT_EQ(job.FilterGraphs.size(), 2u);

  const TGraphRec &video = *job.FilterGraphs[0];
  EXPECT_EQ(video.Index, 0);
  EXPECT_TRUE(video.Reconfiguration);
  AVFilterContext *src = Find(video, "graph 0 input from stream 0:0");
  EXPECT_EQ(Kind(src), "buffer");
  EXPECT_EQ(Opt(src, "video_size"), "320x240");
  EXPECT_EQ(Opt(src, "pix_fmt"), "yuv420p");
  // Matroska counts time in milliseconds by default, and without -r on the input that time base
  // reaches the source unchanged.
  EXPECT_EQ(Opt(src, "time_base"), "1/1000");
  EXPECT_EQ(Opt(src, "frame_rate"), "25/1");
  // The instance that forces a constant rate appears for an input opened with -r, as
  // ForcedInputRateMakesFrameNumbersTimeStamps shows.
  EXPECT_EQ(Find(video, "force CFR for input from stream 0:0"), nullptr);
  EXPECT_EQ(Kind(Find(video, "output stream 0:0")), "buffersink");
  // The -s 640x480 of the output becomes a scaler of its own behind the user's filters, while the
  // source above keeps the input's 320x240.
  AVFilterContext *scaler = Find(video, "scaler for output stream 0:0");
  EXPECT_EQ(Kind(scaler), "scale");
  EXPECT_EQ(Opt(scaler, "w"), "640");
  EXPECT_EQ(Opt(scaler, "h"), "480");
  EXPECT_EQ(Opt(scaler, "flags"), "0x4");
  AVFilterContext *format = Find(video, "pixel format for output stream 0:0");
  EXPECT_EQ(Kind(format), "format");
  EXPECT_EQ(Opt(format, "pix_fmts"), "yuv420p");
  // The open input is named together with its pad, because overlay has two of them. The single
  // output carries the filter name alone.
  EXPECT_EQ(video.Inputs[0]->Name, "Parsed_overlay_1:main");
  EXPECT_EQ(video.Outputs[0]->Name, "Parsed_overlay_1");
  // lavfi applies this text to the scalers it inserts itself, so they work with the same flags as
  // the named one.
  EXPECT_EQ(std::string(video.Graph->scale_sws_opts), "flags=0x4");

  const TGraphRec &audio = *job.FilterGraphs[1];
  EXPECT_EQ(audio.Index, 1);
  EXPECT_EQ(Kind(Find(audio, "graph 1 input from stream 0:1")), "abuffer");
  EXPECT_EQ(Kind(Find(audio, "graph 1 aresample for input stream 0:1")), "aresample");
  EXPECT_EQ(Kind(Find(audio, "output stream 0:1")), "abuffersink");
  AVFilterContext *aformat = Find(audio, "audio format for output stream 0:1");
  EXPECT_EQ(Kind(aformat), "aformat");
  // The AAC encoder takes planar float, so the format filter in front of the sink has to ask for
  // it.
  EXPECT_EQ(Opt(aformat, "sample_fmts"), "fltp");
  EXPECT_TRUE(log.Contains("-async is forwarded to lavfi similarly to -af aresample=async=1:first_pts=0.\n"))
      << log.Text();

  // Checked both ways: the audio graph reads input stream 1 and must not claim the video stream 0.
  EXPECT_TRUE(job.GraphUsesInputStream(audio, job.InputStreams[1].get()));
  EXPECT_FALSE(job.GraphUsesInputStream(audio, job.InputStreams[0].get()));
  EXPECT_EQ(job.InputStreams[1]->Filters.size(), 1u);
  EXPECT_EQ(job.OutputStreams[1]->Filter, audio.Outputs[0].get());

  // A rebuild after a successful configuration no longer resets the first time stamp.
  ASSERT_EQ(job.ConfigureFilterGraph(*job.FilterGraphs[1]), 0);
  // The text searched for ends right after "async=1.", while the first build logged
  // "async=1:first_pts=0.", so a match can come from the rebuild alone.
  EXPECT_TRUE(log.Contains("-async is forwarded to lavfi similarly to -af aresample=async=1.\n")) << log.Text();
}

TEST_F(FilterGraphTest, EscapedFileNamesStayOneArgument) {
  // The C++ literal stands for two backslashes before the colon. The graph parser removes one
  // level and leaves "\:", then the filter's option parser turns that into ":". With a single
  // level the colon would split the name into two options.
  EXPECT_EQ(EscapeFilterArgument("C:/img/logo.png"), "C\\\\:/img/logo.png");
  EXPECT_EQ(EscapeFilterArgument("D:/a b/w.png"), "D\\\\:/a b/w.png");
  // A name full of the graph's own separators still names one file.
  const std::string odd = TFixtures::Get().Dir + "/it's [a], b; c=d:e.png";
  // The fixture folder is shared, so a copy left by an earlier run of this test is replaced
  // instead of making the copy fail.
  std::filesystem::copy_file(TFixtures::Get().Png, odd, std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(job.Input("", TFixtures::Get().Av2Mkv), 0);
  const std::string text = "movie=" + EscapeFilterArgument(odd) + " [wm]; [in][wm] overlay=5:5 [out]";
  ASSERT_EQ(job.Output("-an -vf \"" + text + "\"", TempPath("odd.mkv")), 0) << job.LastErrMsg;
  ASSERT_EQ(BuildSimpleGraphs(), 0);
  AVFilterContext *movie = Find(*job.FilterGraphs[0], "Parsed_movie_0");
  EXPECT_EQ(Kind(movie), "movie");
  // The filter's own option holds the plain name again, which shows that both parsers together
  // took off exactly what the escaping added.
  EXPECT_EQ(Opt(movie, "filename"), odd);
}

TEST_F(FilterGraphTest, DriftThresholdAndVolumeAddTheirFilters) {
  TIoLogCapture log;
  ASSERT_EQ(job.Input("", TFixtures::Get().Av2Mkv), 0);
  ASSERT_EQ(job.Output("-vn -async 1 -adrift_threshold 0.5 -vol 512", TempPath("vol.mkv")), 0) << job.LastErrMsg;
  ASSERT_EQ(BuildSimpleGraphs(), 0);
  // Searched as one text, so the order of the settings counts too: async, then the threshold with
  // six decimals, then first_pts.
  EXPECT_TRUE(log.Contains("-af aresample=async=1:min_hard_comp=0.500000:first_pts=0.")) << log.Text();
  EXPECT_TRUE(log.Contains("-vol has been deprecated. Use the volume audio filter instead.")) << log.Text();
  // The option counts in steps of 1/256, so 512 is forwarded as 512 / 256 = 2.000000.
  EXPECT_TRUE(log.Contains("-vol is forwarded to lavfi similarly to -af volume=2.000000.")) << log.Text();
  // With -vn the audio graph is the first one and gets index 0, but the stream in the name is
  // still 0:1, its place in the input.
  EXPECT_EQ(Kind(Find(*job.FilterGraphs[0], "graph 0 volume for input stream 0:1")), "volume");
}

TEST_F(FilterGraphTest, ResamplerSettingsReachTheGraphEscaped) {
  ASSERT_EQ(job.Input("", TFixtures::Get().Av2Mkv), 0);
  ASSERT_EQ(job.Output("-vn -dither_method triangular", TempPath("swr.mkv")), 0) << job.LastErrMsg;
  // A value never adds settings of its own: its separators are escaped.
  job.OutputStreams[0]->SwrOpts.Set("filter_type", "cubic:phase_shift=1");
  // The settings are read when the graph is configured, so a value set after Output still arrives.
  ASSERT_EQ(BuildSimpleGraphs(), 0);
  // The colon between the two settings stays bare, while those inside a value are escaped:
  // "cubic:phase_shift=1" becomes "cubic\:phase_shift\=1" and remains the value of filter_type.
  EXPECT_STREQ(job.FilterGraphs[0]->Graph->aresample_swr_opts,
               "dither_method=triangular:filter_type=cubic\\:phase_shift\\=1");
}

TEST_F(FilterGraphTest, ForcedInputRateMakesFrameNumbersTimeStamps) {
  ASSERT_EQ(job.Input("-r 15", TFixtures::Get().Av2Mkv), 0);
  ASSERT_EQ(job.Output("-an", TempPath("cfr.mkv")), 0) << job.LastErrMsg;
  ASSERT_EQ(BuildSimpleGraphs(), 0);
  const TGraphRec &fg = *job.FilterGraphs[0];
  AVFilterContext *src = Find(fg, "graph 0 input from stream 0:0");
  // One tick lasts one frame at the forced rate. With setpts writing the frame number N, frame 30
  // lies at 30 * 1/15 = 2 seconds, whatever time stamps the file had.
  EXPECT_EQ(Opt(src, "time_base"), "1/15");
  EXPECT_EQ(Opt(src, "frame_rate"), "15/1");
  AVFilterContext *setpts = Find(fg, "force CFR for input from stream 0:0");
  EXPECT_EQ(Kind(setpts), "setpts");
  EXPECT_EQ(Opt(setpts, "expr"), "N");
  // The link counts are asserted first, because outputs[0] is followed right after.
  ASSERT_EQ(setpts->nb_outputs, 1u);
  ASSERT_EQ(src->nb_outputs, 1u);
  // The setpts has to be the direct neighbour of the source, so that the filters behind it see the
  // new time stamps.
  EXPECT_EQ(src->outputs[0]->dst, setpts);
}

TEST_F(FilterGraphTest, SimpleGraphsNeedOneInputAndOneOutput) {
  TIoLogCapture log;
  ASSERT_EQ(job.Input("", TFixtures::Get().Av2Mkv), 0);
  // Output still succeeds, as the filter text is not judged until the graph is configured. The
  // split has one input and two open outputs.
  ASSERT_EQ(job.Output("-an -vf \"split [a][b]\"", TempPath("split.mkv")), 0);
  EXPECT_EQ(BuildSimpleGraphs(), AVERROR(EINVAL));
  EXPECT_TRUE(log.Contains("Simple filtergraph \"split [a][b]\" does not have exactly one input and output.\n"))
      << log.Text();
  // The freshly allocated graph stays until it is configured again or cleaned up.
  EXPECT_NE(job.FilterGraphs[0]->Graph, nullptr);
  // The flag is set by a successful configuration (see the watermark test), so after this failure
  // the next attempt still counts as the first.
  EXPECT_FALSE(job.FilterGraphs[0]->Reconfiguration);
}

TEST_F(FilterGraphTest, KeptPixelFormatSwitchesAutomaticConversionOff) {
  ASSERT_EQ(job.Input("", TFixtures::Get().Av2Mkv), 0);
  // The plus sign asks to keep exactly this format. The list then holds one entry and lavfi may
  // not insert a conversion to reach it.
  ASSERT_EQ(job.Output("-an -pix_fmt +yuv420p", TempPath("keep.mkv")), 0) << job.LastErrMsg;
  ASSERT_EQ(BuildSimpleGraphs(), 0);
  const TGraphRec &fg = *job.FilterGraphs[0];
  EXPECT_EQ(Opt(Find(fg, "pixel format for output stream 0:0"), "pix_fmts"), "yuv420p");
  // The constant is -1 and the field is unsigned, so the cast avoids comparing values of different
  // signs.
  EXPECT_EQ(fg.Graph->disable_auto_convert, static_cast<unsigned>(AVFILTER_AUTO_CONVERT_NONE));
}

TEST_F(FilterGraphTest, FormatListsFollowTheEncoder) {
  ASSERT_EQ(job.Input("", TFixtures::Get().Av2Mkv), 0);
  ASSERT_EQ(job.Output("-c:v png -c:a pcm_s16le", TempPath("lists.mkv")), 0) << job.LastErrMsg;
  TOutStream &v = *job.OutputStreams[0];
  TOutStream &a = *job.OutputStreams[1];
  TFilterGraphPtr graph(avfilter_graph_alloc());
  // No format is set on the encoder context yet, so the encoder's whole list is offered, joined
  // with "|" as the format filter expects it.
  EXPECT_EQ(PixelFormatList(graph.get(), v), "rgb24|rgba|rgb48be|rgba64be|pal8|gray|ya8|gray16be|ya16be|monob");
  v.EncCtx->pix_fmt = AV_PIX_FMT_YUV420P;
  EXPECT_EQ(PixelFormatList(graph.get(), v), "rgb24");  // the nearest the encoder takes
  // The PCM encoder takes one sample format, so the list has one entry although nothing was asked
  // for.
  EXPECT_EQ(SampleFormatList(a), "s16");
  // An empty text means no restriction: the user set no rate or layout and this encoder declares
  // no list of them.
  EXPECT_EQ(SampleRateList(a), "");
  EXPECT_EQ(ChannelLayoutList(a), "");
  a.EncCtx->sample_rate = 22050;
  av_channel_layout_default(&a.EncCtx->ch_layout, 1);
  // Once the context has a value, that value alone is returned, whether or not the encoder
  // declares a list.
  EXPECT_EQ(SampleRateList(a), "22050");
  // The layout is written as its channel mask. One channel defaults to mono, which is the front
  // centre bit 0x4.
  EXPECT_EQ(ChannelLayoutList(a), "0x4");

  // MP2 does declare rates and layouts. A job of its own keeps the contexts changed above out of
  // the result.
  TIoTranscoder mp2;
  ASSERT_EQ(mp2.Input("", TFixtures::Get().Av2Mkv), 0);
  ASSERT_EQ(mp2.Output("-vn -c:a mp2", TempPath("lists2.mkv")), 0);
  const TOutStream &m = *mp2.OutputStreams[0];
  EXPECT_EQ(SampleRateList(m), "44100|48000|32000|22050|24000|16000");
  // Mono is 0x4, and stereo is front left and front right, 0x1 + 0x2 = 0x3.
  EXPECT_EQ(ChannelLayoutList(m), "0x4|0x3");
}

TEST_F(FilterGraphTest, ChannelMapsBecomeAPan) {
  TIoLogCapture log;
  ASSERT_EQ(job.Input("", TFixtures::Get().Av2Mkv), 0);
  // "0.1.1" reads as file 0, stream 1, channel 1, and "-1" asks for a silent channel. The order of
  // the options is the order of the output channels.
  ASSERT_EQ(job.Output("-vn -map 0:a -map_channel 0.1.1 -map_channel -1", TempPath("pan.mkv")), 0) << job.LastErrMsg;
  const TOutStream &ost = *job.OutputStreams[0];
  ASSERT_EQ(ost.AudioChannelsMapped, 2);
  EXPECT_EQ(ost.AudioChannelsMap[0], 1);
  EXPECT_EQ(ost.AudioChannelsMap[1], -1);
  ASSERT_EQ(BuildSimpleGraphs(), 0);
  EXPECT_EQ(Kind(Find(*job.FilterGraphs[0], "pan")), "pan");
  // Two mapped channels make a stereo layout, 0x3. Output channel 0 takes input channel 1, and the
  // silent channel 1 gets no term at all.
  EXPECT_TRUE(log.Contains("-map_channel is forwarded to lavfi similarly to -af pan=0x3|c0=c1.")) << log.Text();
}

TEST_F(FilterGraphTest, ComplexGraphsBindByLabelOrAutomatically) {
  ASSERT_EQ(job.Input("", TFixtures::Get().Av2Mkv), 0);
  ASSERT_EQ(job.Output("-filter_complex \"[0:v] hflip [flipped]\" -map [flipped] -map 0:a", TempPath("cx.mkv")), 0)
      << job.LastErrMsg;
  // The graph exists without a call to BuildSimpleGraphs, and the mapped audio stream has not been
  // given one.
  ASSERT_EQ(job.FilterGraphs.size(), 1u);
  TGraphRec &fg = *job.FilterGraphs[0];
  ASSERT_EQ(fg.Inputs.size(), 1u);
  ASSERT_EQ(fg.Outputs.size(), 1u);
  EXPECT_EQ(fg.Inputs[0]->Ist, job.InputStreams[0].get());
  // Binding an input pad marks the stream for decoding and lifts the Discard that each stream has
  // after opening.
  EXPECT_EQ(job.InputStreams[0]->DecodingNeeded, 1);
  EXPECT_FALSE(job.InputStreams[0]->Discard);
  TOutStream &ost = *job.OutputStreams[0];
  EXPECT_EQ(fg.Outputs[0]->Ost, &ost);
  // The links run both ways, from the graph's output to the stream and back. The -1 in SourceIndex
  // tells later steps that no input stream feeds it directly.
  EXPECT_EQ(ost.Filter, fg.Outputs[0].get());
  EXPECT_EQ(ost.SourceIndex, -1);
  EXPECT_EQ(fg.Outputs[0]->OutTmp, nullptr);
  EXPECT_EQ(fg.Outputs[0]->Name, "Parsed_hflip_0");
  EXPECT_EQ(Kind(Find(fg, "graph 0 input from stream 0:0")), "buffer");
  EXPECT_EQ(Kind(Find(fg, "output stream 0:0")), "buffersink");
  // The audio was mapped straight from the file, so it keeps the index of its input stream.
  EXPECT_EQ(job.OutputStreams[1]->SourceIndex, 1);
  // Configuring the graph again checks its links and formats. A result of 0 shows that no pad was
  // left open.
  EXPECT_EQ(avfilter_graph_config(fg.Graph.get(), nullptr), 0);

  // An unlabelled output gets a stream of its own and keeps the automatic choice off its type.
  TIoTranscoder automatic;
  ASSERT_EQ(automatic.Input("", TFixtures::Get().Av2Mkv), 0);
  ASSERT_EQ(automatic.Output("-filter_complex hflip", TempPath("cx2.mkv")), 0) << automatic.LastErrMsg;
  ASSERT_EQ(automatic.OutputStreams.size(), 2u);
  // The graph's video output comes first and has no source stream. The automatic choice then adds
  // just the audio, as video is already covered.
  EXPECT_EQ(automatic.OutputStreams[0]->SourceIndex, -1);
  EXPECT_EQ(automatic.OutputStreams[0]->St->codecpar->codec_type, AVMEDIA_TYPE_VIDEO);
  EXPECT_EQ(automatic.OutputStreams[1]->St->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);
  // The pad without a label was given the first stream of its type, the video stream 0.
  EXPECT_EQ(automatic.FilterGraphs[0]->Inputs[0]->Ist, automatic.InputStreams[0].get());
}

TEST_F(FilterGraphTest, ComplexGraphFailures) {
  // The input is file 0 with one video and one audio stream. So file 2 and "v:5" name nothing, and
  // in the third case the second hflip finds no free video stream. The last case shows that a
  // copied stream cannot come from a filter.
  struct TCase {
    const char *options;
    const char *message;
  } cases[] = {
      {"-filter_complex \"[2:v]null[o]\" -map [o]", "Invalid file index 2 in filtergraph description [2:v]null[o]."},
      {"-filter_complex \"[0:v:5]null[o]\" -map [o]",
       "Stream specifier \"v:5\" in filtergraph description [0:v:5]null[o] matches no streams."},
      {"-filter_complex \"[0:v]hflip[a];hflip[b]\" -map [a] -map [b]",
       "Cannot find a matching stream for unlabeled input pad 0 on filter Parsed_hflip_1"},
      {"-c:v copy -filter_complex \"[0:v]hflip[o]\" -map [o]",
       "Streamcopy requested for output stream 0:0, which is fed from a complex filtergraph. Filtering and "
       "streamcopy cannot be used together."},
  };
  for (const TCase &c : cases) {
    // Each case gets a fresh job, because an Output that throws may leave graphs and streams
    // behind.
    TIoTranscoder one;
    ASSERT_EQ(one.Input("", TFixtures::Get().Av2Mkv), 0);
    EXPECT_THROW(one.Output(c.options, TempPath("cxf.mkv")), FFmpegException) << c.options;
    // The whole message is compared, so the quoted specifier and the graph text have to be
    // reported exactly as given.
    EXPECT_EQ(one.LastErrMsg, c.message) << c.options;
  }
  // A labelled output nothing maps cannot be configured again.
  TIoTranscoder unmapped;
  ASSERT_EQ(unmapped.Input("", TFixtures::Get().Av2Mkv), 0);
  // Here Output succeeds, since [a] is mapped. The open [b] is noticed when the graph is
  // configured again below.
  ASSERT_EQ(unmapped.Output("-filter_complex \"[0:v]split[a][b]\" -map [a]", TempPath("cxu.mkv")), 0);
  {
    // The capture starts after Output, so the message has to come from the second configuration.
    TIoLogCapture log;
    EXPECT_EQ(unmapped.ConfigureFilterGraph(*unmapped.FilterGraphs[0]), AVERROR(EINVAL));
    EXPECT_TRUE(log.Contains("Filter Parsed_split_0 has an unconnected output")) << log.Text();
  }

  TIoTranscoder parse;
  ASSERT_EQ(parse.Input("", TFixtures::Get().Av2Mkv), 0);
  // A graph that cannot be parsed is reported by the return value -1, unlike the binding errors
  // above, which throw.
  EXPECT_EQ(parse.Output("-filter_complex nosuchfilter", TempPath("cxf.mkv")), -1);
  EXPECT_EQ(parse.LastErrMsg, "Error configuring filters.");
}

TEST_F(FilterGraphTest, SubtitlesGetACanvas) {
  TIoLogCapture log;
  ASSERT_EQ(job.Input("", TFixtures::Get().AvMkv), 0);
  ASSERT_EQ(job.Output("-filter_complex \"[0:s]null[o]\" -map [o]", TempPath("sub.mkv")), 0) << job.LastErrMsg;
  const TInStream &ist = *job.InputStreams[2];
  // Stream 2 is the subtitle. It has no picture size of its own and takes the 320x240 of the video
  // in the same file.
  EXPECT_EQ(ist.Sub2VideoW, 320);
  EXPECT_EQ(ist.Sub2VideoH, 240);
  ASSERT_NE(ist.Sub2VideoFrame, nullptr);
  EXPECT_EQ(ist.Sub2VideoFrame->format, AV_PIX_FMT_RGB32);
  EXPECT_EQ(ist.Sub2VideoFrame->width, 320);
  // The canvas starts cleared, and its first byte is checked as a sample of that.
  EXPECT_EQ(ist.Sub2VideoFrame->data[0][0], 0);
  EXPECT_EQ(ist.ResamplePixFmt, AV_PIX_FMT_RGB32);
  // The graph's source must be opened with the canvas size, or the frames sent into it would not
  // match.
  EXPECT_EQ(Opt(Find(*job.FilterGraphs[0], "graph 0 input from stream 0:2"), "video_size"), "320x240");
  EXPECT_TRUE(log.Contains("sub2video: using 320x240 canvas")) << log.Text();

  TIoTranscoder alone;
  ASSERT_EQ(alone.Input("", TFixtures::Get().SubMkv), 0);
  ASSERT_EQ(alone.Output("-filter_complex \"[0:s]null[o]\" -map [o]", TempPath("sub2.mkv")), 0) << alone.LastErrMsg;
  // A file with subtitles alone offers no video to measure, so the fixed size 720x576 is used.
  EXPECT_EQ(alone.InputStreams[0]->Sub2VideoW, 720);
  EXPECT_EQ(alone.InputStreams[0]->Sub2VideoH, 576);
}

TEST_F(FilterGraphTest, PixelFormatChoice) {
  const AVCodec *mjpeg = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  ASSERT_NE(mjpeg, nullptr);
  TCodecContextPtr enc(avcodec_alloc_context3(mjpeg));
  {
    TIoLogCapture log;
    // At the default compliance level the request is returned as it is, and nothing is logged.
    EXPECT_EQ(TCustomFFmpegOpt::ChoosePixelFormat(enc.get(), mjpeg, AV_PIX_FMT_YUV444P), AV_PIX_FMT_YUV444P);
    EXPECT_FALSE(log.Contains("Incompatible pixel format"));
  }
  // From this level on, MJPEG is matched against the four formats in the set below. None of them
  // is 4:4:4, so the same request as before now has to be replaced.
  enc->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  {
    TIoLogCapture log;
    const AVPixelFormat chosen = TCustomFFmpegOpt::ChoosePixelFormat(enc.get(), mjpeg, AV_PIX_FMT_YUV444P);
    // A set and not one value, because which of them counts as nearest is left to the library.
    const std::set<AVPixelFormat> jpeg{AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV420P,
                                       AV_PIX_FMT_YUV422P};
    EXPECT_TRUE(jpeg.count(chosen)) << av_get_pix_fmt_name(chosen);
    EXPECT_TRUE(log.Contains(std::string("Incompatible pixel format \"yuv444p\" for codec \"mjpeg\", auto-selecting "
                                         "format \"") +
                             av_get_pix_fmt_name(chosen) + "\""))
        << log.Text();
  }
  {
    TIoLogCapture log;
    // With nothing requested a format is still chosen, but there is no wish to contradict and so
    // no warning.
    EXPECT_NE(TCustomFFmpegOpt::ChoosePixelFormat(enc.get(), mjpeg, AV_PIX_FMT_NONE), AV_PIX_FMT_NONE);
    EXPECT_FALSE(log.Contains("Incompatible pixel format"));
  }
  // Without a list of its own the encoder takes what is asked.
  const AVCodec *raw = avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
  // The context still belongs to MJPEG. The codec passed as an argument supplies the list, and raw
  // video has none.
  EXPECT_EQ(TCustomFFmpegOpt::ChoosePixelFormat(enc.get(), raw, AV_PIX_FMT_BGRA), AV_PIX_FMT_BGRA);
}

TEST_F(FilterGraphTest, SampleFormatChoice) {
  const AVCodec *aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
  TCodecContextPtr enc(avcodec_alloc_context3(aac));
  enc->sample_fmt = AV_SAMPLE_FMT_S16;
  TIoLogCapture log;
  // Unlike ChoosePixelFormat this returns nothing and changes the sample_fmt of the context, so
  // the context is what gets checked.
  TCustomFFmpegOpt::ChooseSampleFormat(enc.get(), aac);
  EXPECT_EQ(enc->sample_fmt, AV_SAMPLE_FMT_FLTP);
  EXPECT_TRUE(log.Contains("Incompatible sample format \"s16\" for codec \"aac\", auto-selecting format \"fltp\""))
      << log.Text();
}

}  // namespace
}  // namespace lumo::test
