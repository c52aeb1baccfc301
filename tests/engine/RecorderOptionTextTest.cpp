// The option texts the recorder builds for one recording parse into the values input and output
// setup read.

#include <gtest/gtest.h>

#include "RecorderTexts.h"
#include "capture/GDICapture.h"
#include "engine/setup/FormatRegistry.h"
#include "tests/engine/EngineTestSupport.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace lumo::test {
namespace {

using TTexts = std::vector<std::pair<std::string, std::string>>;
using TInts = std::vector<std::pair<std::string, int>>;

// Adds no state of its own: the tests work on the fo_ and job_ members of EngineTest, and
// GoogleTest builds a new fixture object for each test.
class RecorderOptionTexts : public EngineTest {};

TEST_F(RecorderOptionTexts, CaptureInputText) {
  const std::string input =
      " -f gdicapture  -capture_offset 10,10 -capture_flags +showframe+client+cursor  -s 800x600 -r 15 -ar 22050 "
      "-ac 2 -sample_fmt s16 ";
  ASSERT_EQ(Parse(input, "input file"), 0) << LogDump() << job_->LastErrMsg;
  EXPECT_EQ(fo_.Format, "gdicapture");
  EXPECT_STREQ(fo_.g->FormatOpts.Get("capture_offset"), "10,10");
  EXPECT_STREQ(fo_.g->FormatOpts.Get("capture_flags"), "+showframe+client+cursor");
  // The first member of a pair is the stream specifier the option was written with. It is empty
  // here because -s names no stream; the mp4 text further down gives v and a.
  EXPECT_EQ(Values<std::string>(fo_.FrameSizes), (TTexts{{"", "800x600"}}));
  EXPECT_EQ(Values<std::string>(fo_.FrameRates), (TTexts{{"", "15"}}));
  EXPECT_EQ(Values<int>(fo_.AudioSampleRate), (TInts{{"", 22050}}));
  EXPECT_EQ(Values<int>(fo_.AudioChannels), (TInts{{"", 2}}));
  EXPECT_EQ(Values<std::string>(fo_.SampleFmts), (TTexts{{"", "s16"}}));
  // The two counts show that -s, -r, -ar, -ac and -sample_fmt went into the lists above, and that
  // just the two capture settings are left for the demuxer.
  EXPECT_EQ(fo_.g->CodecOpts.Count(), 0);
  EXPECT_EQ(fo_.g->FormatOpts.Count(), 2);
  EXPECT_EQ(fo_.RateEmu, 0);

  // The capture format takes both settings when the input is opened: offset and all three flags.
  const TCaptureValues taken = ConsumeCaptureOptions(fo_.g->FormatOpts);
  EXPECT_EQ(taken.Offset, "10,10");
  EXPECT_EQ(taken.Flags, 7);
  EXPECT_TRUE(taken.Rest.Empty());
}

TEST_F(RecorderOptionTexts, CaptureInputTextReachesTheCaptureFormat) {
  // Order matters: the tests' own capture format is taken out before the real one is registered,
  // and the pointer check below proves which of them the name finds before its priv_class is used.
  UnregisterCaptureInputFormat(CaptureOptionsFormat());
  RegisterGDICapture();
  const AVInputFormat *gdicapture = FindInputFormat("gdicapture");
  ASSERT_EQ(gdicapture, GDICaptureInputFormat());
  const std::string input =
      " -f gdicapture  -capture_offset 10,20 -capture_flags +showframe+client-cursor  -s 640x480 -r 15 ";
  ASSERT_EQ(Parse(input, "input file"), 0) << LogDump() << job_->LastErrMsg;
  EXPECT_EQ(fo_.g->FormatOpts.Count(), 2);

  // The format's private options take both settings, as opening the input does.
  std::vector<uint8_t> priv(static_cast<size_t>(gdicapture->priv_data_size));
  *reinterpret_cast<const AVClass **>(priv.data()) = gdicapture->priv_class;
  // The av_opt functions find the option table through the AVClass pointer at the start of the
  // private data, so that pointer has to be stored before this call.
  av_opt_set_defaults(priv.data());
  TAVDict rest = fo_.g->FormatOpts;
  // An unknown name is no error for av_opt_set_dict: it stays in the dictionary while recognised
  // entries are taken out. The return value alone would miss it, hence the check that rest is
  // empty.
  ASSERT_GE(av_opt_set_dict(priv.data(), rest.out()), 0);
  EXPECT_TRUE(rest.Empty());
  uint8_t *offset = nullptr;
  ASSERT_GE(av_opt_get(priv.data(), "capture_offset", 0, &offset), 0);
  EXPECT_STREQ(reinterpret_cast<char *>(offset), "10,20");
  // av_opt_get hands out an allocated string that the caller has to free.
  av_free(offset);
  int64_t flags = 0;
  ASSERT_GE(av_opt_get_int(priv.data(), "capture_flags", 0, &flags), 0);
  // A leading + or - changes the current value instead of replacing it: from the default 7, adding
  // showframe and client leaves 7, and removing cursor (4) gives 3.
  EXPECT_EQ(flags, 3);
  // Frees the strings the options allocated inside the block; the vector releases just its own
  // bytes.
  av_opt_free(priv.data());
}

TEST_F(RecorderOptionTexts, CaptureInputTextWithAutoRateAndHiddenPointer) {
  const std::string input =
      " -f gdicapture  -capture_offset 0,0 -capture_flags +showframe+client-cursor  -s 640x480 -re ";
  ASSERT_EQ(Parse(input, "input file"), 0) << LogDump();
  EXPECT_STREQ(fo_.g->FormatOpts.Get("capture_flags"), "+showframe+client-cursor");
  EXPECT_EQ(fo_.RateEmu, 1);
  EXPECT_TRUE(fo_.FrameRates.empty());
  EXPECT_EQ(ConsumeCaptureOptions(fo_.g->FormatOpts).Flags, 3);  // the default 7 without the cursor
}

TEST_F(RecorderOptionTexts, Mp4OutputText) {
  ASSERT_EQ(Parse(RecorderFormat("mp4").WithSound, "output file"), 0) << LogDump() << job_->LastErrMsg;
  EXPECT_EQ(Values<std::string>(fo_.CodecNames), (TTexts{{"v", "mpeg4"}, {"a", "aac"}}));
  EXPECT_EQ(Values<std::string>(fo_.FrameSizes), (TTexts{{"", "640x480"}}));
  EXPECT_EQ(Values<int>(fo_.AudioChannels), (TInts{{"", 2}}));
  EXPECT_EQ(Values<int>(fo_.AudioSampleRate), (TInts{{"", 44100}}));
  EXPECT_EQ(fo_.SubtitleDisable, 1);
  // A -qscale without a specifier counts as video quality, so the value is stored under v and the
  // warning below is logged.
  EXPECT_EQ(Values<double>(fo_.QScale), (std::vector<std::pair<std::string, double>>{{"v", 6.0}}));
  EXPECT_TRUE(Logged(llWarning, "Please use -q:a or -q:v, -qscale is ambiguous"));
  EXPECT_STREQ(fo_.g->CodecOpts.Get("b:a"), "128k");
  EXPECT_STREQ(fo_.g->CodecOpts.Get("b:v"), "768k");
  EXPECT_STREQ(fo_.g->CodecOpts.Get("threads"), "4");
  EXPECT_EQ(fo_.g->CodecOpts.Count(), 3);
  // The sync methods are stored on the job, not in the options of one file.
  EXPECT_EQ(job_->AudioSyncMethod, 1);
  EXPECT_EQ(job_->VideoSyncMethod, 1);

  // Filtered for each stream of an mp4 output, the settings are all taken by the encoders.
  AVFormatContext *raw = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&raw, nullptr, "mp4", nullptr), 0);
  TOutputContextPtr mux(raw);
  struct TStreamCase {
    AVMediaType Type;
    AVCodecID Codec;
    const char *Bitrate;
  };
  for (const TStreamCase &c : {TStreamCase{AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG4, "768k"},
                               TStreamCase{AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC, "128k"}}) {
    AVStream *st = avformat_new_stream(mux.get(), nullptr);
    // A new stream has an unknown type. It is set before filtering because a v or a specifier is
    // matched against the stream's type.
    st->codecpar->codec_type = c.Type;
    const AVCodec *enc = avcodec_find_encoder(c.Codec);
    ASSERT_NE(enc, nullptr);
    TAVDict opts = job_->FilterCodecOpts(fo_.g->CodecOpts, c.Codec, mux.get(), st, enc);
    // Filtering drops the specifier and the other stream's entry: for video, b:v becomes b, b:a is
    // left out and threads stays, so three settings become two.
    EXPECT_STREQ(opts.Get("b"), c.Bitrate);
    EXPECT_STREQ(opts.Get("threads"), "4");
    EXPECT_EQ(opts.Count(), 2);
    TCodecContextPtr ctx(avcodec_alloc_context3(enc));
    ASSERT_GE(av_opt_set_dict2(ctx.get(), opts.out(), AV_OPT_SEARCH_CHILDREN), 0);
    EXPECT_TRUE(opts.Empty());
    // The k suffix means 1000, not 1024, so 768k gives 768000.
    EXPECT_EQ(ctx->bit_rate, c.Type == AVMEDIA_TYPE_VIDEO ? 768000 : 128000);
    EXPECT_EQ(ctx->thread_count, 4);
  }
}

TEST_F(RecorderOptionTexts, OutputTextsOfEveryFormatWithAndWithoutSound) {
  const std::pair<const char *, TTexts> codecs[] = {
      {"mp4", {{"v", "mpeg4"}, {"a", "aac"}}},         {"swf", {{"a", "libmp3lame"}}}, {"flv", {{"a", "libmp3lame"}}},
      {"wmv", {{"v", "wmv2"}, {"a", "wmav2"}}},        {"mkv", {{"v", "libx264"}}},    {"avi", {{"v", "rawvideo"}}},
      {"webm", {{"v", "libvpx"}, {"a", "libvorbis"}}},
  };
  for (const auto &[name, expected] : codecs) {
    const TRecorderFormat &format = RecorderFormat(name);
    for (const char *text : {format.WithSound, format.WithoutSound}) {
      // The exact list comparisons below hold only if each Parse starts from empty options;
      // otherwise codecs of the previous text would still be there.
      ASSERT_EQ(Parse(text), 0) << text << "\n" << LogDump();
      EXPECT_EQ(Values<std::string>(fo_.CodecNames), expected) << text;
      EXPECT_EQ(Values<std::string>(fo_.FrameSizes), (TTexts{{"", "640x480"}})) << text;
      EXPECT_EQ(Values<int>(fo_.AudioChannels), (TInts{{"", 2}})) << text;
      // Compares addresses, which is enough to tell which of the two texts is being run. The text
      // without sound still names the same codecs and channel count; it lacks just the sample
      // rate.
      EXPECT_EQ(Values<int>(fo_.AudioSampleRate), text == format.WithSound ? (TInts{{"", 44100}}) : TInts{}) << text;
      EXPECT_STREQ(fo_.g->CodecOpts.Get("threads"), "4") << text;
      EXPECT_EQ(fo_.Format, name == std::string("webm") ? "webm" : "") << text;
    }
  }
}

TEST_F(RecorderOptionTexts, WatermarkFilterReachesTheVideoFilter) {
  const std::string filter =
      "movie=C\\\\:/img/logo.png [watermark]; [in] [watermark] overlay=main_w-overlay_w-5:main_h-overlay_h-5 [out]";
  ASSERT_EQ(Parse(WithFilter(RecorderFormat("mp4").WithSound, filter)), 0) << LogDump();
  // The filter has to arrive unchanged, with its blanks, brackets and semicolon. The four
  // backslashes in the literal are two in the text, one for each level of unescaping in the filter
  // graph, so that the drive's colon does not end the movie file name.
  EXPECT_EQ(Values<std::string>(fo_.Filters), (TTexts{{"v", filter}}));
}

}  // namespace
}  // namespace lumo::test
