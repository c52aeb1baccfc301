// Opening outputs: stream choice, maps, encoder settings, time limits, metadata, chapters,
// attachments, join segments and the undo of a failed setup.

#include <filesystem>
#include <fstream>

#include "IoTestSupport.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace lumo::test {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so file and stream indexes start at 0. Within a
// test they grow with each successful Output call, which is why later checks expect file 2 or
// stream 6.
class OutputFileTest : public ::testing::Test {
 protected:
  // Opens the fixture as input 0. Its streams are video 0, audio 1, subtitle 2 and attachment 3,
  // and the indexes in the tests rely on that. A failed ASSERT leaves just this helper, and the
  // calling test goes on.
  void OpenAv() { ASSERT_EQ(job.Input("", TFixtures::Get().AvMkv), 0) << job.LastErrMsg; }
  // Lists the streams of all outputs opened so far in creation order, so it describes a single
  // file only while that file is the sole output.
  std::vector<AVMediaType> Types() const {
    std::vector<AVMediaType> types;
    for (const auto &ost : job.OutputStreams) types.push_back(ost->St->codecpar->codec_type);
    return types;
  }
  // Flags of 0 make av_dict_get match the whole key without regard to case. A missing key gives
  // null, and the returned string belongs to the dictionary.
  const char *Meta(AVDictionary *d, const char *key) {
    const AVDictionaryEntry *e = av_dict_get(d, key, nullptr, 0);
    return e ? e->value : nullptr;
  }
  TIoTranscoder job;
};

TEST_F(OutputFileTest, AutomaticChoiceTakesVideoThenAudio) {
  OpenAv();
  const std::string out = TempPath("auto.mp4");
  ASSERT_EQ(job.Output("-c:v mpeg4 -c:a aac", out), 0) << job.LastErrMsg;
  EXPECT_EQ(Types(), (std::vector<AVMediaType>{AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}));
  EXPECT_EQ(job.OutputStreams[0]->SourceIndex, 0);
  EXPECT_EQ(job.OutputStreams[1]->SourceIndex, 1);
  // With no filter option given, the encoded streams get the pass-through filter of their type.
  EXPECT_EQ(job.OutputStreams[0]->Avfilter, "null");
  EXPECT_EQ(job.OutputStreams[1]->Avfilter, "anull");
  EXPECT_FALSE(job.InputStreams[0]->Discard);
  EXPECT_TRUE(job.InputStreams[2]->Discard);  // mp4 takes no subtitles of its own
  ASSERT_EQ(job.OutputFiles.size(), 1u);
  EXPECT_EQ(job.OutputFiles[0]->OstIndex, 0);
  EXPECT_TRUE(fs::exists(out));
}

TEST_F(OutputFileTest, DisabledTypesAreNotChosen) {
  OpenAv();
  struct TCase {
    const char *options;
    std::vector<AVMediaType> types;
  } cases[] = {
      {"", {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_SUBTITLE}},
      {"-an", {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_SUBTITLE}},
      {"-sn", {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}},
      {"-vn -sn", {AVMEDIA_TYPE_AUDIO}},
  };
  // A new transcoder per case keeps earlier outputs out of the list. Matroska accepts subtitles,
  // so an empty option text yields three streams here; the fixture's attachment is not chosen by
  // itself.
  for (const TCase &c : cases) {
    TIoTranscoder one;
    ASSERT_EQ(one.Input("", TFixtures::Get().AvMkv), 0);
    ASSERT_EQ(one.Output(c.options, TempPath("choice.mkv")), 0) << c.options << ": " << one.LastErrMsg;
    std::vector<AVMediaType> types;
    for (const auto &ost : one.OutputStreams) types.push_back(ost->St->codecpar->codec_type);
    EXPECT_EQ(types, c.types) << c.options;
  }
}

TEST_F(OutputFileTest, LargestVideoAndMostChannelsWinAcrossInputs) {
  ASSERT_EQ(job.Input("", TFixtures::Get().VideoMp4), 0);
  // Raw PCM has no header, so format, rate and channel count must come from the options. Source
  // indexes run across the inputs: video 0, this mono audio 1, then video 2 and stereo audio 3
  // from the last file.
  ASSERT_EQ(job.Input("-f s16le -ar 44100 -ac 1", TFixtures::Get().Pcm), 1);
  ASSERT_EQ(job.Input("", TFixtures::Get().Av2Mkv), 2);
  ASSERT_EQ(job.Output("", TempPath("pick.mkv")), 0) << job.LastErrMsg;
  ASSERT_EQ(job.OutputStreams.size(), 2u);
  EXPECT_EQ(job.OutputStreams[0]->SourceIndex, 0);  // equal areas: the first video
  EXPECT_EQ(job.OutputStreams[1]->SourceIndex, 3);  // stereo beats mono
}

TEST_F(OutputFileTest, StreamCopyGetsFlagsDirectly) {
  OpenAv();
  ASSERT_EQ(job.Output("-c:v copy -c:a aac -flags +global_header", TempPath("copy.mkv")), 0) << job.LastErrMsg;
  const TOutStream &v = *job.OutputStreams[0];
  EXPECT_EQ(v.StreamCopy, 1);
  EXPECT_EQ(v.Enc, nullptr);
  // A copied stream has no encoder to pass the option to, so the flag has to be set on the context
  // itself or it would be lost.
  EXPECT_TRUE(v.EncCtx->flags & AV_CODEC_FLAG_GLOBAL_HEADER);
  const TOutStream &a = *job.OutputStreams[1];
  EXPECT_EQ(a.StreamCopy, 0);
  EXPECT_STREQ(a.Enc->name, "aac");
}

TEST_F(OutputFileTest, RecorderQualityAndBitRateReachTheVideoEncoderOnly) {
  OpenAv();
  // Runs of spaces, also at both ends, must separate options without producing empty words, which
  // the parser would reject.
  const std::string text =
      " -c:v mpeg4 -c:a aac -s 800x600 -ac 2  -b:a 128k -ar 44100 -sn -b:v 768k -qscale 6  -threads 4   -async 1 "
      "-vsync 1 ";
  ASSERT_EQ(job.Output(text, TempPath("rec.mp4")), 0) << job.LastErrMsg;
  ASSERT_EQ(job.OutputStreams.size(), 2u);
  const TOutStream &v = *job.OutputStreams[0];
  const TOutStream &a = *job.OutputStreams[1];
  EXPECT_TRUE(v.EncCtx->flags & AV_CODEC_FLAG_QSCALE);
  // FFmpeg counts 118 quality units per quantiser step, so qscale 6 becomes 6 * 118 = 708. The
  // option has no specifier, yet the audio stream must stay free of it.
  EXPECT_EQ(v.EncCtx->global_quality, 708);
  // b:v and b:a both arrive as plain b, each among the options of the stream that its specifier
  // matches.
  EXPECT_STREQ(v.EncoderOpts.Get("b"), "768k");
  EXPECT_STREQ(v.EncoderOpts.Get("threads"), "4");
  EXPECT_EQ(v.EncCtx->width, 800);
  EXPECT_EQ(v.EncCtx->height, 600);
  EXPECT_FALSE(a.EncCtx->flags & AV_CODEC_FLAG_QSCALE);
  EXPECT_EQ(a.EncCtx->global_quality, 0);
  EXPECT_STREQ(a.EncoderOpts.Get("b"), "128k");
  EXPECT_EQ(a.EncCtx->sample_rate, 44100);
  EXPECT_EQ(a.EncCtx->ch_layout.nb_channels, 2);
  EXPECT_EQ(job.AudioSyncMethod, 1);
  EXPECT_EQ(job.VideoSyncMethod, 1);
}

TEST_F(OutputFileTest, VideoStreamSettings) {
  OpenAv();
  const std::string options =
      "-an -sn -r 30 -aspect 16:9 -pix_fmt +yuv420p -g 12 -pass 1 -passlogfile /tmp/x -force_key_frames 0,2 "
      "-rc_override 0,10,5/11,20,-50 -bsf:v dump_extra,null -tag:v DX50 -frames:v 7 -top 1 -vf hflip";
  ASSERT_EQ(job.Output(options, TempPath("video.mp4")), 0) << job.LastErrMsg;
  const TOutStream &v = *job.OutputStreams[0];
  const AVCodecContext *enc = v.EncCtx.get();
  EXPECT_EQ(v.FrameRate.num, 30);
  EXPECT_FLOAT_EQ(v.FrameAspectRatio, 16.0f / 9.0f);
  // The leading + is not part of the format name: it sets KeepPixFmt, and yuv420p is what gets
  // looked up.
  EXPECT_TRUE(v.KeepPixFmt);
  EXPECT_EQ(enc->pix_fmt, AV_PIX_FMT_YUV420P);
  EXPECT_TRUE(enc->flags & AV_CODEC_FLAG_PASS1);
  // Pass 1 has to show up twice, as a flag on the context and as a flags option for the encoder.
  EXPECT_STREQ(v.EncoderOpts.Get("flags"), "+pass1");
  EXPECT_EQ(v.LogfilePrefix, "/tmp/x");
  EXPECT_EQ(v.ForcedKeyframes, "0,2");
  // A slash separates the overrides, which consist of start, end and a value. The positive 5 is a
  // quantiser and leaves the factor at 1.0; a negative value is a percentage, so -50 gives
  // quantiser 0 and factor 0.5.
  ASSERT_EQ(enc->rc_override_count, 2);
  EXPECT_EQ(enc->rc_override[0].qscale, 5);
  EXPECT_FLOAT_EQ(enc->rc_override[0].quality_factor, 1.0f);
  EXPECT_EQ(enc->rc_override[1].qscale, 0);
  EXPECT_FLOAT_EQ(enc->rc_override[1].quality_factor, 0.5f);
  ASSERT_EQ(v.BitstreamFilters.size(), 2u);
  EXPECT_STREQ(v.BitstreamFilters[0]->filter->name, "dump_extra");
  EXPECT_EQ(enc->codec_tag, MKTAG('D', 'X', '5', '0'));
  EXPECT_EQ(v.MaxFrames, 7);
  EXPECT_EQ(v.TopFieldFirst, 1);
  EXPECT_EQ(v.Avfilter, "hflip");
}

TEST_F(OutputFileTest, FatalStreamSettingsCarryTheirTexts) {
  OpenAv();
  struct TCase {
    const char *options;
    const char *message;
  } cases[] = {
      {"-c:v nosuchencoder", "Unknown encoder \"nosuchencoder\""},
      {"-c:v aac", "Invalid encoder type \"aac\""},
      {"-r abc", "Invalid framerate value: abc"},
      {"-s 0x", "Invalid frame size: 0x."},
      {"-aspect 0:1", "Invalid aspect ratio: 0:1"},
      {"-pix_fmt nosuchfmt", "Unknown pixel format requested: nosuchfmt."},
      {"-intra_matrix 1,2,3", "Syntax error in matrix \"1,2,3\" at coeff 2"},
      {"-rc_override 1,2", "error parsing rc_override"},
      {"-bsf:v nosuchbsf", "Unknown bitstream filter \"nosuchbsf\""},
      {"-sample_fmt nosuchfmt", "Invalid sample format \"nosuchfmt\""},
  };
  // These problems raise, with LastErrMsg already filled. The settings are read before the output
  // is opened, so no file may appear. Matrix coefficients count from 0: "1,2,3" fills 0 to 2, and
  // the missing comma after the third value is reported at coeff 2.
  for (const TCase &c : cases) {
    TIoTranscoder one;
    ASSERT_EQ(one.Input("", TFixtures::Get().AvMkv), 0);
    const std::string out = TempPath("fatal.mkv");
    EXPECT_THROW(one.Output(c.options, out), FFmpegException) << c.options;
    EXPECT_EQ(one.LastErrMsg, c.message) << c.options;
    EXPECT_FALSE(fs::exists(out)) << c.options;
  }
}

TEST_F(OutputFileTest, CodecDescriptorNamesFindTheirEncoder) {
  OpenAv();
  TIoLogCapture log;
  // vp8 names a codec and not an encoder, so its descriptor has to lead to libvpx. The log capture
  // must exist before this call to see the message.
  ASSERT_EQ(job.Output("-c:v vp8 -an -sn", TempPath("desc.mkv")), 0) << job.LastErrMsg;
  EXPECT_STREQ(job.OutputStreams[0]->Enc->name, "libvpx");
  EXPECT_TRUE(log.Contains("Matched encoder \"libvpx\" for codec \"vp8\".")) << log.Text();
  // A codec this build can only decode.
  EXPECT_THROW(job.Output("-c:v vp6 -an -sn", TempPath("desc2.mkv")), FFmpegException);
  EXPECT_EQ(job.LastErrMsg, "Unknown encoder \"vp6\"");
}

TEST_F(OutputFileTest, TimeLimits) {
  OpenAv();
  TIoLogCapture log;
  ASSERT_EQ(job.Output("-t 10 -to 20", TempPath("t.mkv")), 0);
  EXPECT_TRUE(log.Contains("-t and -to cannot be used together; using -t.")) << log.Text();
  EXPECT_EQ(job.OutputFiles[0]->RecordingTime, 10000000);
  EXPECT_EQ(job.OutputFiles[0]->Ctx->duration, 10000000);
  EXPECT_EQ(job.TotalDuration, 10000000);

  ASSERT_EQ(job.Output("-ss 30 -to 20", TempPath("t2.mkv")), 1);
  EXPECT_TRUE(log.Contains("-to value smaller than -ss; ignoring -to.")) << log.Text();
  // INT64_MAX means no limit: the end at 20 s lies before the start at 30 s and is dropped, while
  // the start stays in force.
  EXPECT_EQ(job.OutputFiles[1]->RecordingTime, INT64_MAX);
  EXPECT_EQ(job.OutputFiles[1]->StartTime, 30000000);

  ASSERT_EQ(job.Output("-ss 5 -to 20 -fs 1000 -shortest", TempPath("t3.mkv")), 2);
  // -to is an end position, so the length is 20 - 5 = 15 s, in microseconds.
  EXPECT_EQ(job.OutputFiles[2]->RecordingTime, 15000000);
  EXPECT_EQ(job.OutputFiles[2]->LimitFilesize, 1000);
  EXPECT_EQ(job.OutputFiles[2]->Shortest, 1);
  // The two earlier files have three streams each (video, audio, subtitle), so this one begins at
  // stream 6.
  EXPECT_EQ(job.OutputFiles[2]->OstIndex, 6);
  // -to alone does not raise the total duration; -t does.
  EXPECT_EQ(job.TotalDuration, 10000000);
}

TEST_F(OutputFileTest, MuxerDelays) {
  OpenAv();
  ASSERT_EQ(job.Output("-muxpreload 0.5 -muxdelay 0.25", TempPath("delay.mkv")), 0);
  // Both options are given in seconds and kept in microseconds, the preload as text among the
  // muxer options and the delay as a number on the context.
  EXPECT_STREQ(job.OutputFiles[0]->Opts.Get("preload"), "500000");
  EXPECT_EQ(job.OutputFiles[0]->Ctx->max_delay, 250000);
}

TEST_F(OutputFileTest, MetadataCopiesAndSettings) {
  OpenAv();
  ASSERT_EQ(job.Output("-metadata artist=Me -metadata:s:a language=fre -t 1", TempPath("meta.mkv")), 0)
      << job.LastErrMsg;
  AVFormatContext *oc = job.OutputFiles[0]->Ctx.get();
  // The input's global metadata is copied and -metadata is laid over it, so title survives next to
  // the new artist. Streams work alike: the audio language is replaced, and ENCODER comes from the
  // input's video stream.
  EXPECT_STREQ(Meta(oc->metadata, "title"), "Fixture");
  EXPECT_STREQ(Meta(oc->metadata, "artist"), "Me");
  EXPECT_EQ(Meta(oc->metadata, "duration"), nullptr);
  EXPECT_STREQ(Meta(oc->streams[1]->metadata, "language"), "fre");
  EXPECT_STREQ(Meta(oc->streams[0]->metadata, "ENCODER"), "Lavc59.37.100 mpeg4");

  ASSERT_EQ(job.Output("-metadata title=", TempPath("meta2.mkv")), 1) << job.LastErrMsg;
  // An empty value after the equals sign removes the key, here the title copied from the input.
  EXPECT_EQ(Meta(job.OutputFiles[1]->Ctx->metadata, "title"), nullptr);

  // Global metadata mapped by hand is not copied automatically; -1 maps nothing.
  ASSERT_EQ(job.Output("-map_metadata -1", TempPath("meta3.mkv")), 2) << job.LastErrMsg;
  EXPECT_EQ(Meta(job.OutputFiles[2]->Ctx->metadata, "title"), nullptr);
  // A global map of -1 stops the automatic copies for streams as well, so ENCODER is missing too.
  EXPECT_EQ(Meta(job.OutputFiles[2]->Ctx->streams[0]->metadata, "ENCODER"), nullptr);

  // The specifier on the option names the target, the value names the source. The first map puts
  // the input's global metadata on the video stream; the second puts the audio stream's metadata
  // on the file, which is why ENCODER there ends in aac.
  ASSERT_EQ(job.Output("-map_metadata:s:v 0:g -map_metadata 0:s:a", TempPath("meta4.mkv")), 3) << job.LastErrMsg;
  AVFormatContext *oc4 = job.OutputFiles[3]->Ctx.get();
  EXPECT_STREQ(Meta(oc4->streams[0]->metadata, "title"), "Fixture");
  EXPECT_STREQ(Meta(oc4->metadata, "ENCODER"), "Lavc59.37.100 aac");
  EXPECT_EQ(Meta(oc4->metadata, "title"), nullptr);  // global mapped by hand
  // Chapter metadata mapped by hand: the chapters come without their own.
  ASSERT_EQ(job.Output("-map_metadata:c -1", TempPath("meta5.mkv")), 4) << job.LastErrMsg;
  const AVFormatContext *oc5 = job.OutputFiles[4]->Ctx.get();
  ASSERT_EQ(oc5->nb_chapters, 2u);
  EXPECT_EQ(Meta(oc5->chapters[0]->metadata, "title"), nullptr);
}

TEST_F(OutputFileTest, MetadataFailuresDeleteTheEmptyFile) {
  OpenAv();
  struct TCase {
    const char *options;
    const char *message;
  } cases[] = {
      {"-metadata title", "No \"=\" character in metadata string title."},
      {"-map_metadata 5:g", "Invalid input file index 5 while processing metadata maps"},
      {"-map_metadata:x 0", "Invalid metadata type x."},
      {"-map_metadata:sx 0", "Invalid metadata specifier sx."},
      {"-map_metadata 0:c:9", "Invalid chapter index 9 while processing metadata maps."},
      {"-map_metadata 0:s:d", "Stream specifier d does not match  any streams."},
      {"-metadata:c:5 a=b", "Invalid chapter index 5 in metadata specifier."},
      {"-metadata:p a=b", "Invalid metadata specifier p."},
      {"-map_chapters 4", "Invalid input file index 4 in chapter mapping."},
  };
  // Metadata and chapter errors return -1 and do not raise, and they come after the file was
  // opened. The undo therefore has to remove the file on disk as well as the OutputFiles entry.
  // Chapter indexes 9 and 5 lie beyond the fixture's two chapters.
  for (const TCase &c : cases) {
    TIoTranscoder one;
    ASSERT_EQ(one.Input("", TFixtures::Get().AvMkv), 0);
    const std::string out = TempPath("fail.mkv");
    EXPECT_EQ(one.Output(c.options, out), -1) << c.options;
    EXPECT_EQ(one.LastErrMsg, c.message) << c.options;
    EXPECT_FALSE(fs::exists(out)) << c.options;
    EXPECT_TRUE(one.OutputFiles.empty()) << c.options;
  }
}

TEST_F(OutputFileTest, AFailureAfterOpeningReplacesAndDeletesTheFile) {
  OpenAv();
  // The file is opened (and so emptied) before the metadata maps are read; the undo deletes it.
  const std::string out = TempPath("replaced.mkv");
  { std::ofstream(out) << "old content"; }
  EXPECT_EQ(job.Output("-map_metadata 5:g", out), -1);
  EXPECT_FALSE(fs::exists(out));
  // A failure before the file is opened leaves an existing file alone.
  { std::ofstream(out) << "old content"; }
  EXPECT_EQ(job.Output("-map [none]", out), -1);
  // "old content" is 11 bytes long, so an emptied or rewritten file would show here.
  EXPECT_EQ(fs::file_size(out), 11u);
}

TEST_F(OutputFileTest, ChaptersFollowStartAndLength) {
  OpenAv();
  // The output covers 0.5 s to 0.9 s of the input. Chapter One is already running at 0.5 s, so it
  // starts at 0 and is cut at 0.4 s; chapter Two lies outside the range and is dropped.
  ASSERT_EQ(job.Output("-ss 0.5 -t 0.4", TempPath("ch.mkv")), 0);
  const AVFormatContext *oc = job.OutputFiles[0]->Ctx.get();
  ASSERT_EQ(oc->nb_chapters, 1u);
  const AVRational ms{1, 1000};
  EXPECT_EQ(oc->chapters[0]->start, 0);
  // The end is rescaled because the chapter's time base need not be milliseconds; a start of 0 is
  // the same in any base.
  EXPECT_EQ(av_rescale_q(oc->chapters[0]->end, oc->chapters[0]->time_base, ms), 400);
  EXPECT_STREQ(Meta(oc->chapters[0]->metadata, "title"), "One");

  ASSERT_EQ(job.Output("-ss 1.5", TempPath("ch2.mkv")), 1);
  const AVFormatContext *oc2 = job.OutputFiles[1]->Ctx.get();
  ASSERT_EQ(oc2->nb_chapters, 1u);
  EXPECT_EQ(oc2->chapters[0]->start, 0);
  // Chapter Two ends at 2.0 s of the input, so a start at 1.5 s leaves 0.5 s of it. Chapter One is
  // over by then.
  EXPECT_EQ(av_rescale_q(oc2->chapters[0]->end, oc2->chapters[0]->time_base, ms), 500);
  EXPECT_STREQ(Meta(oc2->chapters[0]->metadata, "title"), "Two");
}

TEST_F(OutputFileTest, MapsSelectAndDisableStreams) {
  OpenAv();
  // Maps are applied in order: the minus sign disables what earlier maps selected, so the video
  // added first is taken out again.
  ASSERT_EQ(job.Output("-map 0:v -map -0:v:0 -map 0:a", TempPath("map.mkv")), 0) << job.LastErrMsg;
  EXPECT_EQ(Types(), (std::vector<AVMediaType>{AVMEDIA_TYPE_AUDIO}));

  ASSERT_EQ(job.Output("-map 0:s -map 0:1 -map 0:a,0:v", TempPath("map2.mkv")), 1) << job.LastErrMsg;
  // One stream from the first file plus three from this one. In "0:a,0:v" the part after the comma
  // names the stream to sync with, so the last map takes its data from the audio and its SyncIst
  // is the video.
  ASSERT_EQ(job.OutputStreams.size(), 4u);
  EXPECT_EQ(job.OutputStreams[1]->SourceIndex, 2);
  EXPECT_EQ(job.OutputStreams[2]->SourceIndex, 1);
  EXPECT_EQ(job.OutputStreams[3]->SyncIst, job.InputStreams[0].get());
  EXPECT_EQ(job.OutputStreams[1]->FileIndex, 1);
  // Index counts within the file, whereas the position in OutputStreams counts across files.
  EXPECT_EQ(job.OutputStreams[1]->Index, 0);

  // A map of a disabled type is skipped.
  ASSERT_EQ(job.Output("-map 0 -vn -sn", TempPath("map3.mkv")), 2) << job.LastErrMsg;
  ASSERT_EQ(job.OutputStreams.size(), 6u);
  EXPECT_EQ(job.OutputStreams[4]->St->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);
  EXPECT_EQ(job.OutputStreams[5]->St->codecpar->codec_type, AVMEDIA_TYPE_ATTACHMENT);

  // A wrong input index raises, while the unknown label below returns -1, so a caller has to
  // handle both.
  EXPECT_THROW(job.Output("-map 3", TempPath("map4.mkv")), FFmpegException);
  EXPECT_EQ(job.LastErrMsg, "Invalid input file index: 3.");
  EXPECT_EQ(job.Output("-map [nolabel]", TempPath("map5.mkv")), -1);
  EXPECT_EQ(job.LastErrMsg,
            "Output with label \"nolabel\" does not exist in any defined filter graph, or was already used elsewhere.");
}

TEST_F(OutputFileTest, DataStreamsAreOnlyCopied) {
  ASSERT_EQ(job.Input("", TFixtures::Get().Timecode), 0) << job.LastErrMsg;
  // Never chosen automatically.
  ASSERT_EQ(job.Output("", TempPath("auto.mov")), 0) << job.LastErrMsg;
  EXPECT_EQ(Types(), (std::vector<AVMediaType>{AVMEDIA_TYPE_VIDEO}));
  // A data stream can be mapped by hand as long as its codec is copy; the same map without -c:d
  // copy raises below.
  ASSERT_EQ(job.Output("-map 0:d -c:d copy", TempPath("data.mov")), 1) << job.LastErrMsg;
  EXPECT_EQ(job.OutputStreams[1]->StreamCopy, 1);
  EXPECT_THROW(job.Output("-map 0:d", TempPath("data2.mov")), FFmpegException);
  EXPECT_EQ(job.LastErrMsg, "Data stream encoding not supported yet (only streamcopy)");
}

TEST_F(OutputFileTest, QuantiserMatrices) {
  OpenAv();
  std::string matrix;
  // Builds "1,2,...,64", so the coefficient at index i is i + 1. A matrix with fewer than 64
  // values is a syntax error.
  for (int i = 1; i <= 64; ++i) matrix += (i > 1 ? "," : "") + std::to_string(i);
  ASSERT_EQ(job.Output("-an -sn -intra_matrix " + matrix + " -inter_matrix " + matrix, TempPath("m.mkv")), 0)
      << job.LastErrMsg;
  const AVCodecContext *enc = job.OutputStreams[0]->EncCtx.get();
  ASSERT_NE(enc->intra_matrix, nullptr);
  ASSERT_NE(enc->inter_matrix, nullptr);
  EXPECT_EQ(enc->intra_matrix[0], 1);
  EXPECT_EQ(enc->intra_matrix[63], 64);
  EXPECT_EQ(enc->inter_matrix[10], 11);
}

TEST_F(OutputFileTest, StreamIds) {
  OpenAv();
  // streamid takes an output stream index and the id for it. Mapping the audio twice gives the
  // file a third stream, so index 2 exists.
  ASSERT_EQ(job.Output("-map 0:v -map 0:a -map 0:a -streamid 2:300", TempPath("ids.mkv")), 0) << job.LastErrMsg;
  EXPECT_EQ(job.OutputStreams[2]->St->id, 300);
  EXPECT_EQ(job.OutputStreams[0]->St->id, 0);

  EXPECT_LT(job.Output("-streamid 1024:1", TempPath("ids2.mkv")), 0);
  // The text is searched for and not compared whole, because the parser adds further lines after
  // the handler's message.
  EXPECT_NE(job.LastErrMsg.find("The value for \"streamid\" was \"1024:1\" which is not within 0 - 1023"),
            std::string::npos)
      << job.LastErrMsg;
}

TEST_F(OutputFileTest, AttachmentsBecomeStreams) {
  OpenAv();
  // Switching off the three types leaves the attachment as the sole stream. The Matroska muxer
  // needs a mimetype for it, and s:0 can match because the attachment is added before the metadata
  // is applied.
  ASSERT_EQ(job.Output("-vn -an -sn -attach " + TFixtures::Get().Attachment +
                           " -metadata:s:0 mimetype=application/x-truetype-font",
                       TempPath("att.mkv")),
            0)
      << job.LastErrMsg;
  ASSERT_EQ(job.OutputStreams.size(), 1u);
  const TOutStream &ost = *job.OutputStreams[0];
  EXPECT_EQ(ost.St->codecpar->codec_type, AVMEDIA_TYPE_ATTACHMENT);
  EXPECT_EQ(ost.AttachmentFilename, TFixtures::Get().Attachment);
  EXPECT_EQ(ost.StreamCopy, 0);
  // No input feeds this stream: its source is -1 and it counts as finished from the start, with
  // its data already in extradata.
  EXPECT_EQ(ost.Finished, 1);
  EXPECT_EQ(ost.SourceIndex, -1);
  // extradata is a byte buffer with a separate size, so the string is built from both and does not
  // rely on a terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(ost.St->codecpar->extradata), ost.St->codecpar->extradata_size),
            "attachment bytes");
  EXPECT_STREQ(Meta(ost.St->metadata, "filename"), "notes.ttf");

  const std::string missing = TFixtures::Get().Dir + "/none.ttf";
  const std::string out = TempPath("att2.mkv");
  EXPECT_EQ(job.Output("-attach " + missing, out), -1);
  EXPECT_EQ(job.LastErrMsg, "Could not open attachment file " + missing + ".");
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(OutputFileTest, UnicodeNamesAreAccepted) {
  OpenAv();
  const std::string path = TempPath("vidéo.mkv");
  ASSERT_EQ(job.Output("", "unicode:utf8:" + path), 0) << job.LastErrMsg;
  // The file must exist under the plain path, so the unicode:utf8: prefix may not become part of
  // the name on disk.
  EXPECT_TRUE(fs::exists(path));

  const std::string failing = TempPath("échec.mkv");
  EXPECT_EQ(job.Output("-map_metadata 5:g", "unicode:utf8:" + failing), -1);
  // The undo has to delete by the plain path too; with the prefixed name it would miss the file.
  EXPECT_FALSE(fs::exists(failing));
}

TEST_F(OutputFileTest, MuxerFailures) {
  OpenAv();
  EXPECT_EQ(job.Output("-f nosuchmuxer", TempPath("x.bin")), -1);
  EXPECT_NE(job.LastErrMsg.find("x.bin: "), std::string::npos) << job.LastErrMsg;
  // This FFmpeg generation has no feed muxer, so a feed output fails like any unknown muxer.
  EXPECT_EQ(job.Output("-f ffm", "http://localhost:8090/feed1.ffm"), -1);
  // rfind with position 0 can match only at the very start, so this checks that the message begins
  // with the output's name.
  EXPECT_EQ(job.LastErrMsg.rfind("http://localhost:8090/feed1.ffm: ", 0), 0u) << job.LastErrMsg;
  EXPECT_EQ(job.Output("", TFixtures::Get().Dir + "/nofolder/x.mkv"), -1);
  EXPECT_NE(job.LastErrMsg.find("No such file or directory"), std::string::npos) << job.LastErrMsg;
  EXPECT_TRUE(job.OutputFiles.empty());
}

TEST_F(OutputFileTest, JoinRepeatsTheStreamsForEveryInput) {
  OpenAv();
  ASSERT_EQ(job.Input("", TFixtures::Get().Av2Mkv), 1);
  const std::string out = TempPath("join.mkv");
  // A join writes one file with a segment per input. Video and audio from two inputs give 2 * 2 =
  // 4 stream records, and the two file records share one muxer context.
  ASSERT_EQ(job.Output("-sn -c:v mpeg4 -c:a aac", out, true), 0) << job.LastErrMsg;
  ASSERT_EQ(job.OutputStreams.size(), 4u);
  ASSERT_EQ(job.OutputFiles.size(), 2u);
  EXPECT_EQ(job.OutputFiles[0]->Ctx, job.OutputFiles[1]->Ctx);
  EXPECT_EQ(job.OutputFiles[1]->OstIndex, 2);
  EXPECT_TRUE(job.JoinMode);
  EXPECT_EQ(job.JoinStreamCount, 2);
  const auto &s = job.OutputStreams;
  EXPECT_EQ(s[0]->SourceIndex, 0);
  EXPECT_EQ(s[1]->SourceIndex, 1);
  EXPECT_EQ(s[2]->SyncIst, job.InputStreams[4].get());
  EXPECT_EQ(s[3]->SyncIst, job.InputStreams[5].get());
  // The first input holds four streams, so the second input's video is 4 and its audio 5.
  EXPECT_EQ(s[2]->SourceIndex, 4);
  EXPECT_EQ(s[2]->St, s[0]->St);
  EXPECT_EQ(s[3]->EncCtx, s[1]->EncCtx);
  EXPECT_EQ(s[3]->FileIndex, 1);
  // The second segment writes through the first one's stream and encoder. This flag marks it as a
  // borrower, so the shared encoder keeps a single owner.
  EXPECT_FALSE(s[3]->OwnsCodecContext);
  // The segments follow one another in the output, so the input durations add up.
  EXPECT_EQ(job.TotalDuration, job.InputFiles[0]->Ctx->duration + job.InputFiles[1]->Ctx->duration);

  EXPECT_EQ(job.Output("", TempPath("join2.mkv"), true), -1);
  EXPECT_EQ(job.LastErrMsg, "Cannot join more than one output file.");
}

TEST_F(OutputFileTest, JoinFailsWhenAnInputLacksAStream) {
  OpenAv();
  ASSERT_EQ(job.Input("", TFixtures::Get().VideoMp4), 1);
  const std::string out = TempPath("join3.mkv");
  // The first input gives video and audio, but the second has video alone, so the segments do not
  // line up. The undo has to reset the join state as well as the stream and file lists.
  EXPECT_EQ(job.Output("-sn", out, true), -1);
  EXPECT_EQ(job.LastErrMsg, "Cannot join files with diffrent steams state");
  EXPECT_TRUE(job.OutputStreams.empty());
  EXPECT_TRUE(job.OutputFiles.empty());
  EXPECT_FALSE(job.JoinMode);
  EXPECT_EQ(job.JoinStreamCount, 0);
  EXPECT_FALSE(fs::exists(out));

  // With maps, only the entries of each input bind its segment.
  TIoTranscoder mapped;
  ASSERT_EQ(mapped.Input("", TFixtures::Get().AvMkv), 0);
  ASSERT_EQ(mapped.Input("", TFixtures::Get().VideoMp4), 1);
  // Segment 0 takes the map of input 0 and segment 1 that of input 1. With one video each the
  // counts agree, although the second input has no audio.
  ASSERT_EQ(mapped.Output("-map 0:v -map 1:v", TempPath("join4.mkv"), true), 0) << mapped.LastErrMsg;
  ASSERT_EQ(mapped.OutputStreams.size(), 2u);
  EXPECT_EQ(mapped.OutputStreams[1]->SourceIndex, 4);
}

}  // namespace
}  // namespace lumo::test
