#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>

#include "engine/options/ParserMessage.h"
#include "tests/engine/EngineTestSupport.h"

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace lumo::test {
namespace {

using TTexts = std::vector<std::pair<std::string, std::string>>;
using TInts = std::vector<std::pair<std::string, int>>;
// The text expected for AVERROR(EINVAL). It closes LastErrMsg after a refused option and also
// appears inside the CPU flags message.
const std::string kInvalidArgument = "Invalid argument / Invalid data found when processing input";

// The process id keeps test processes that run side by side from sharing a file. PresetFiles
// rebuilds the same prefix by hand, so the two must change together.
std::string TempPath(const std::string &name) {
  return ::testing::TempDir() + "lumo-engine-" + std::to_string(::getpid()) + "-" + name;
}

// Whether text has the form of pattern, where '#' stands for any digit.
bool HasForm(const std::string &text, const std::string &pattern) {
  // Equal lengths are settled first, which lets the loop index pattern with text's positions.
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    // A '#' accepts one digit and any other character must match exactly: "vstats_######.log"
    // accepts "vstats_093015.log" but not "vstats_93015.log". The cast is needed because isdigit
    // is undefined for negative char values.
    if (pattern[i] == '#' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != pattern[i]) return false;
  }
  return true;
}

// Extends the shared engine fixture with a stand-alone input, so that target selection can be
// tested without opening a media file.
class OptionHandlers : public EngineTest {
 protected:
  // An opened input with one video stream at the given frame rate, for the target's norm.
  void AddVideoInput(AVRational rate) {
    auto file = std::make_unique<TInFile>();
    file->Ctx.reset(avformat_alloc_context());
    // The stream belongs to the format context and is freed with it, so no separate cleanup is
    // needed. Only its type and average frame rate are filled in below.
    AVStream *st = avformat_new_stream(file->Ctx.get(), nullptr);
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    st->avg_frame_rate = rate;
    job_->InputFiles.push_back(std::move(file));
  }
};

// Walks the expected names and the table side by side, so a missing, extra, renamed or moved row
// fails. A new option has to be added to this list at its exact position.
TEST_F(OptionHandlers, TableHoldsEveryRowInOrder) {
  const char *const names[] = {"L",
                               "h",
                               "?",
                               "help",
                               "-help",
                               "version",
                               "formats",
                               "codecs",
                               "decoders",
                               "encoders",
                               "bsfs",
                               "protocols",
                               "filters",
                               "pix_fmts",
                               "layouts",
                               "sample_fmts",
                               "loglevel",
                               "v",
                               "report",
                               "max_alloc",
                               "cpuflags",
                               "f",
                               "y",
                               "n",
                               "c",
                               "codec",
                               "pre",
                               "map",
                               "map_channel",
                               "map_metadata",
                               "map_chapters",
                               "t",
                               "t_microsecond",
                               "to",
                               "to_microsecond",
                               "fs",
                               "ss",
                               "ss_microsecond",
                               "itsoffset",
                               "itsoffset_microsecond",
                               "itsscale",
                               "timestamp",
                               "metadata",
                               "dframes",
                               "benchmark",
                               "benchmark_all",
                               "progress",
                               "stdin",
                               "timelimit",
                               "dump",
                               "hex",
                               "re",
                               "target",
                               "vsync",
                               "async",
                               "adrift_threshold",
                               "copyts",
                               "copytb",
                               "shortest",
                               "dts_delta_threshold",
                               "dts_error_threshold",
                               "xerror",
                               "copyinkf",
                               "copypriorss",
                               "frames",
                               "tag",
                               "q",
                               "qscale",
                               "profile",
                               "filter",
                               "reinit_filter",
                               "filter_complex",
                               "stats",
                               "attach",
                               "dump_attachment",
                               "vframes",
                               "r",
                               "s",
                               "aspect",
                               "pix_fmt",
                               "bits_per_raw_sample",
                               "intra",
                               "vn",
                               "vdt",
                               "rc_override",
                               "vcodec",
                               "sameq",
                               "same_quant",
                               "timecode",
                               "pass",
                               "passlogfile",
                               "deinterlace",
                               "psnr",
                               "vstats",
                               "vstats_file",
                               "vf",
                               "intra_matrix",
                               "inter_matrix",
                               "top",
                               "dc",
                               "vtag",
                               "qphist",
                               "force_fps",
                               "streamid",
                               "force_key_frames",
                               "b",
                               "aframes",
                               "aq",
                               "ar",
                               "ac",
                               "an",
                               "acodec",
                               "atag",
                               "vol",
                               "sample_fmt",
                               "channel_layout",
                               "af",
                               "guess_layout_max",
                               "sn",
                               "scodec",
                               "stag",
                               "fix_sub_duration",
                               "vc",
                               "tvstd",
                               "isync",
                               "muxdelay",
                               "muxpreload",
                               "bsf",
                               "absf",
                               "vbsf",
                               "apre",
                               "vpre",
                               "spre",
                               "fpre",
                               "dcodec",
                               "dn",
                               "vhook",
                               "VideoHookBitsPixel",
                               "TimeStart",
                               "timestart",
                               "TimeLength",
                               "timelength",
                               "AudioInputHook",
                               "AudioOutputHook",
                               "VideoInputHook",
                               "VideoOutputHook",
                               "FrameInputHook",
                               "FrameOutputHook",
                               "Join",
                               "accurate_seek",
                               "disposition",
                               "fps_mode",
                               "stream_loop",
                               "max_muxing_queue_size"};
  const TOptionEntry *row = job_->OptionTable;
  for (const char *name : names) {
    // Has to be fatal: going on past the closing row would read beyond the table.
    ASSERT_NE(row->Name, nullptr) << "table ends before " << name;
    EXPECT_STREQ(row->Name, name);
    ++row;
  }
  // A null name closes the table, and finding it here shows that no row follows the last expected
  // one.
  EXPECT_EQ(row->Name, nullptr);
  // A second build keeps the table.
  const TOptionEntry *first = job_->OptionTable;
  // Comparing the pointers, not the contents, shows that the second call did not allocate a new
  // table.
  job_->BuildOptionTable();
  EXPECT_EQ(job_->OptionTable, first);
}

TEST_F(OptionHandlers, AmbiguousBitrateQualityAndProfile) {
  // A stream specifier settles the meaning, so the key is stored as written and no warning is due.
  ASSERT_EQ(Parse("-b:v 768k"), 0);
  EXPECT_STREQ(fo_.g->CodecOpts.Get("b:v"), "768k");
  EXPECT_FALSE(Logged(llWarning, "Please use -b:a or -b:v, -b is ambiguous"));

  // Without a specifier, -b and -profile are stored under the video key and -qscale under "v",
  // each with a warning. The quality list keeps command order and duplicates: 6 for v, then 2 from
  // -qscale:a and 4 from -aq, both for a.
  ASSERT_EQ(Parse("-b 500k -profile high -qscale 6 -qscale:a 2 -aq 4"), 0) << LogDump();
  EXPECT_TRUE(Logged(llWarning, "Please use -b:a or -b:v, -b is ambiguous"));
  EXPECT_TRUE(Logged(llWarning, "Please use -profile:a or -profile:v, -profile is ambiguous"));
  EXPECT_TRUE(Logged(llWarning, "Please use -q:a or -q:v, -qscale is ambiguous"));
  EXPECT_STREQ(fo_.g->CodecOpts.Get("b:v"), "500k");
  // The bare key must stay unset, as the value was moved to "b:v" and not copied there.
  EXPECT_EQ(fo_.g->CodecOpts.Get("b"), nullptr);
  EXPECT_STREQ(fo_.g->CodecOpts.Get("profile:v"), "high");
  EXPECT_EQ((Values<double>(fo_.QScale)),
            (std::vector<std::pair<std::string, double>>{{"v", 6.0}, {"a", 2.0}, {"a", 4.0}}));
}

// Covers names in any letter case, the numbers that stand for them, and values that are refused.
TEST_F(OptionHandlers, VideoSyncMethod) {
  struct TCase {
    const char *Arg;
    int Method;
  };
  for (const TCase &c : {TCase{"1", 1}, TCase{"cfr", 1}, TCase{"CFR", 1}, TCase{"vfr", 2}, TCase{"Passthrough", 0},
                         TCase{"drop", 255}, TCase{"255", 255}, TCase{"-1", -1}, TCase{"0", 0}}) {
    // The method lives in the job and outlasts a Parse call, so each case starts again from -1.
    // Otherwise a case that set nothing could pass on the previous value.
    job_->VideoSyncMethod = -1;
    ASSERT_EQ(Parse(std::string("-vsync ") + c.Arg), 0) << c.Arg;
    EXPECT_EQ(job_->VideoSyncMethod, c.Method) << c.Arg;
  }
  for (const char *bad : {"3", "x", "1.5", "-2"}) {
    // This reset decides the outcome: from -1 the argument "3" is refused, while with a method
    // already set the same argument returns 0, as the end of the test shows.
    job_->VideoSyncMethod = -1;
    EXPECT_EQ(Parse(std::string("-vsync ") + bad), AVERROR(EINVAL)) << bad;
    EXPECT_TRUE(Logged(llError, std::string("The value for \"vsync\" was \"") + bad + "\" which is invalid"));
  }
  // Once set, a number that is no name leaves the method alone.
  job_->VideoSyncMethod = 2;
  EXPECT_EQ(Parse("-vsync 3"), 0);
  EXPECT_EQ(job_->VideoSyncMethod, 2);
}

TEST_F(OptionHandlers, LogLevelAppliesBeforeEverythingElse) {
  // The level option stands after -y, yet the trace for -y must already be silent. That works only
  // if the level is looked up in a scan ahead of the normal parsing.
  ASSERT_EQ(Parse("-y -loglevel quiet -s 1x1"), 0);
  EXPECT_EQ(logger_->LogLevel(), llQuiet);
  // Only the header before the scan was logged; the per-option trace was already silenced.
  ASSERT_EQ(lines_.size(), 1u) << LogDump();
  EXPECT_EQ(lines_[0].Text, "ParseOptions for output file: -y -loglevel quiet -s 1x1");

  // The opposite direction: starting at error level, a debug trace for -y can only appear if the
  // later -v debug took effect before -y was read.
  logger_->SetLogLevel(llError);
  lines_.clear();
  job_->InitFileOptions(fo_);
  // Calls the parser directly on options initialised just above, in place of the Parse helper used
  // elsewhere.
  ASSERT_EQ(job_->ParseFileOptions(fo_, "-y -v debug", "output file", ""), 0);
  EXPECT_EQ(logger_->LogLevel(), llDebug);
  EXPECT_TRUE(Logged(llDebug, "Reading option \"-y\" ... ")) << LogDump();

  ASSERT_EQ(Parse("-loglevel -8"), 0);
  EXPECT_EQ(logger_->LogLevel(), llQuiet);
  struct TCase {
    const char *Arg;
    TLogLevel Level;
  };
  // The division truncates towards zero: -1 is still panic.
  for (const TCase &c : {TCase{"-1", llPanic}, TCase{"-9", llQuiet}, TCase{"panic", llPanic}, TCase{"fatal", llFatal},
                         TCase{"16", llError}, TCase{"warning", llWarning}, TCase{"32", llInfo},
                         TCase{"verbose", llVerbose}, TCase{"56", llDebug}, TCase{"1000", llDebug}}) {
    // Numbers follow FFmpeg's scale, where levels lie 8 apart and panic is 0. So -1 / 8 gives 0,
    // panic, and -9 / 8 gives -1, quiet; 16 / 8 gives 2, error, and 32 / 8 gives 4, info. Both 56
    // (7) and 1000 (125) lie past debug and are held at debug.
    ASSERT_EQ(Parse(std::string("-v ") + c.Arg), 0);
    EXPECT_EQ(logger_->LogLevel(), c.Level) << c.Arg;
  }
}

TEST_F(OptionHandlers, UnknownLogLevelListsTheNames) {
  EXPECT_EQ(Parse("-loglevel loud"), AVERROR(EINVAL));
  const std::string list =
      "Invalid loglevel \"loud\". Possible levels are numbers or:\r\n\"quiet\"\r\n\"panic\"\r\n\"fatal\"\r\n"
      "\"error\"\r\n\"warning\"\r\n\"info\"\r\n\"verbose\"\r\n\"debug\"\r\n";
  // The message is built in layers: the handler's own text, then the option and value that failed,
  // then the text of the error code.
  EXPECT_EQ(job_->LastErrMsg, list + "\r\nFailed to set value \"loud\" for option \"loglevel\"\r\n" + kInvalidArgument);
  std::string logged = list;
  // The log receives the same list with bare line feeds, so the carriage returns are taken out
  // before comparing. This is the algorithm form of std::remove, which needs the erase around it
  // to shorten the string.
  logged.erase(std::remove(logged.begin(), logged.end(), '\r'), logged.end());
  EXPECT_TRUE(Logged(llError, logged)) << LogDump();
}

TEST_F(OptionHandlers, IgnoredRefusedAndAcceptedRows) {
  // Ignored rows warn and still return 0, so parsing goes on to the next option. ParserMessage
  // then holds the text of the last one.
  ASSERT_EQ(Parse("-h -version"), 0);
  EXPECT_TRUE(Logged(llWarning, "options \"h\" not supported, ignore"));
  EXPECT_TRUE(Logged(llWarning, "options \"version\" not supported, ignore"));
  EXPECT_EQ(ParserMessage(), "options \"version\" not supported, ignore");

  // A refused row stops the parse with an error. It takes no argument on the command line, and the
  // failure text shows the value "1" for it.
  EXPECT_EQ(Parse("-report"), AVERROR(EINVAL));
  EXPECT_TRUE(Logged(llError, "options \"report\" not supported"));
  EXPECT_EQ(
      job_->LastErrMsg,
      "options \"report\" not supported\r\nFailed to set value \"1\" for option \"report\"\r\n" + kInvalidArgument);

  EXPECT_EQ(Parse("-sameq"), AVERROR(EINVAL));
  EXPECT_TRUE(Logged(llWarning,
                     "Option \"sameq\" was removed. If you are looking for an option to preserve the quality (which "
                     "is not what -sameq was for), use -qscale 0 or an equivalent quality factor option."));

  // These rows are only required to be accepted; no effect is checked for them.
  EXPECT_EQ(Parse("-AudioInputHook -VideoInputHook -FrameOutputHook -Join"), 0);
  EXPECT_EQ(Parse("-vc 1 -tvstd pal -deinterlace"), 0);
  EXPECT_TRUE(Logged(llWarning, "This option is deprecated, use -channel."));
  EXPECT_TRUE(Logged(llWarning, "This option is deprecated, use -standard."));
  EXPECT_TRUE(Logged(llWarning, "-deinterlace is deprecated, use -filter:v yadif instead"));
  // Deprecated does not mean ignored here: besides the warning, the flag still reaches the job.
  EXPECT_EQ(job_->DoDeinterlace, 1);
}

TEST_F(OptionHandlers, SecondsForwardAsMicroseconds) {
  // Seconds are turned into whole microseconds with rounding: 2.5 gives 2500000, and 0.0000015 is
  // 1.5 microseconds, which becomes 2. Truncation would give 1.
  ASSERT_EQ(Parse("-TimeStart 2.5 -TimeLength 0.0000015"), 0) << LogDump();
  EXPECT_EQ(fo_.StartTime, 2500000);
  EXPECT_EQ(fo_.RecordingTime, 2);
  // The lower-case spellings are rows of their own in the table and must lead to the same fields.
  ASSERT_EQ(Parse("-timestart 1 -timelength 30"), 0);
  EXPECT_EQ(fo_.StartTime, 1000000);
  EXPECT_EQ(fo_.RecordingTime, 30000000);
}

TEST_F(OptionHandlers, ForwardingRows) {
  // Each shorthand is stored in the list of its general option with the stream letter as
  // specifier: -vcodec mpeg4 becomes {"v", "mpeg4"}, and -dframes 1 becomes {"d", 1}. Entries stay
  // in command order, which is why the audio bitstream filter comes before the video one.
  ASSERT_EQ(Parse("-vcodec mpeg4 -acodec copy -scodec mov_text -dcodec copy -vframes 10 -aframes 20 -dframes 1 "
                  "-vtag xvid -atag mp4a -stag tx3g -absf aac_adtstoasc -vbsf h264_mp4toannexb -vf scale=320:240 "
                  "-af volume=2"),
            0)
      << LogDump();
  EXPECT_EQ(Values<std::string>(fo_.CodecNames),
            (TTexts{{"v", "mpeg4"}, {"a", "copy"}, {"s", "mov_text"}, {"d", "copy"}}));
  EXPECT_EQ(Values<int64_t>(fo_.MaxFrames),
            (std::vector<std::pair<std::string, int64_t>>{{"v", 10}, {"a", 20}, {"d", 1}}));
  EXPECT_EQ(Values<std::string>(fo_.CodecTags), (TTexts{{"v", "xvid"}, {"a", "mp4a"}, {"s", "tx3g"}}));
  EXPECT_EQ(Values<std::string>(fo_.BitstreamFilters), (TTexts{{"a", "aac_adtstoasc"}, {"v", "h264_mp4toannexb"}}));
  EXPECT_EQ(Values<std::string>(fo_.Filters), (TTexts{{"v", "scale=320:240"}, {"a", "volume=2"}}));
}

TEST_F(OptionHandlers, TargetVcdWithPalValues) {
  // The "pal-" prefix fixes the norm, so the target can be resolved although no input has been
  // added.
  ASSERT_EQ(Parse("-target pal-vcd"), 0) << LogDump();
  EXPECT_EQ(fo_.Format, "vcd");
  EXPECT_EQ(Values<std::string>(fo_.CodecNames), (TTexts{{"v", "mpeg1video"}, {"a", "mp2"}}));
  // Size, rate and audio settings are stored with an empty specifier, whereas the codec names
  // above carry their stream letter.
  EXPECT_EQ(Values<std::string>(fo_.FrameSizes), (TTexts{{"", "352x288"}}));
  EXPECT_EQ(Values<std::string>(fo_.FrameRates), (TTexts{{"", "25"}}));
  EXPECT_EQ(Values<int>(fo_.AudioSampleRate), (TInts{{"", 44100}}));
  EXPECT_EQ(Values<int>(fo_.AudioChannels), (TInts{{"", 2}}));
  // This target leaves the pixel format unset, unlike the svcd, dvd and dv families where it may
  // be chosen.
  EXPECT_TRUE(fo_.FramePixFmts.empty());
  EXPECT_FLOAT_EQ(fo_.MuxPreload, 0.44f);
  const TAVDict &codec = fo_.g->CodecOpts;
  EXPECT_STREQ(codec.Get("g"), "15");
  // Average, maximum and minimum rate are equal, which asks the encoder for a constant bitrate.
  EXPECT_STREQ(codec.Get("b:v"), "1150000");
  EXPECT_STREQ(codec.Get("maxrate"), "1150000");
  EXPECT_STREQ(codec.Get("minrate"), "1150000");
  EXPECT_STREQ(codec.Get("bufsize"), "327680");
  EXPECT_STREQ(codec.Get("b:a"), "224000");
  // Packet size and mux rate concern the container, so they belong in the format dictionary and
  // not with the codec options.
  EXPECT_STREQ(fo_.g->FormatOpts.Get("packetsize"), "2324");
  EXPECT_STREQ(fo_.g->FormatOpts.Get("muxrate"), "1411200");
}

TEST_F(OptionHandlers, TargetNormsAndTheOtherTargets) {
  // The NTSC variant differs from PAL in size, rate and GOP length. Frame rates are kept as text,
  // so the exact fraction 30000/1001 survives without rounding.
  ASSERT_EQ(Parse("-target ntsc-svcd"), 0);
  EXPECT_EQ(Values<std::string>(fo_.FrameSizes), (TTexts{{"", "480x480"}}));
  EXPECT_EQ(Values<std::string>(fo_.FrameRates), (TTexts{{"", "30000/1001"}}));
  EXPECT_EQ(Values<std::string>(fo_.FramePixFmts), (TTexts{{"", "yuv420p"}}));
  EXPECT_STREQ(fo_.g->CodecOpts.Get("g"), "18");
  EXPECT_STREQ(fo_.g->CodecOpts.Get("scan_offset"), "1");
  // No channel count is set for this target, while vcd asks for 2.
  EXPECT_TRUE(fo_.AudioChannels.empty());

  // The single frame rate entry checked next also shows that nothing from the previous target is
  // left in fo_.
  ASSERT_EQ(Parse("-target film-dvd"), 0);
  EXPECT_EQ(Values<std::string>(fo_.FrameRates), (TTexts{{"", "24000/1001"}}));
  EXPECT_EQ(Values<std::string>(fo_.CodecNames), (TTexts{{"v", "mpeg2video"}, {"a", "ac3"}}));
  EXPECT_STREQ(fo_.g->FormatOpts.Get("muxrate"), "10080000");
  EXPECT_EQ(Values<int>(fo_.AudioSampleRate), (TInts{{"", 48000}}));

  // The dv target names a format and a pixel format but leaves the codec list empty. Its pixel
  // format depends on the norm, with yuv411p for NTSC.
  ASSERT_EQ(Parse("-target ntsc-dv"), 0);
  EXPECT_EQ(fo_.Format, "dv");
  EXPECT_EQ(Values<std::string>(fo_.FramePixFmts), (TTexts{{"", "yuv411p"}}));
  EXPECT_TRUE(fo_.CodecNames.empty());

  // The norm prefix is cut off before the name is looked up, so the error speaks of "cd" and not
  // "pal-cd".
  EXPECT_EQ(Parse("-target pal-cd"), AVERROR(EINVAL));
  EXPECT_TRUE(Logged(llError, "Unknown target: cd"));
}

TEST_F(OptionHandlers, TargetNormFromTheOpenedInputs) {
  try {
    // With neither a prefix nor an opened input there is nothing to derive the norm from. This
    // case throws, whereas an unknown target returns an error code, so a normal return must count
    // as a failure.
    Parse("-target dv50");
    ADD_FAILURE();
  } catch (const FFmpegException &e) {
    EXPECT_STREQ(e.what(),
                 "Could not determine norm (PAL/NTSC/NTSC-Film) for target.\r\nPlease prefix target with \"pal-\", "
                 "\"ntsc-\" or \"film-\",\r\nor set a framerate with \"-r xxx\".");
  }

  AddVideoInput({15, 1});  // decides nothing
  // The search has to go on past the 15 fps input, which fits no norm, and settle on this one as
  // PAL.
  AddVideoInput({25, 1});
  ASSERT_EQ(Parse("-target dv50"), 0);
  EXPECT_TRUE(Logged(llInfo, "Assuming PAL for target.")) << LogDump();
  EXPECT_EQ(Values<std::string>(fo_.FramePixFmts), (TTexts{{"", "yuv422p"}}));
  EXPECT_EQ(Values<std::string>(fo_.FrameSizes), (TTexts{{"", "720x576"}}));

  // Without this the 25 fps input would still stand ahead of the new one and could decide the norm
  // again.
  job_->InputFiles.clear();
  // 30000/1001 is about 29.97 fps, the NTSC rate, and leads to 480 lines where PAL has 576.
  AddVideoInput({30000, 1001});
  ASSERT_EQ(Parse("-target dvd"), 0);
  EXPECT_TRUE(Logged(llInfo, "Assuming NTSC for target."));
  EXPECT_EQ(Values<std::string>(fo_.FrameSizes), (TTexts{{"", "720x480"}}));
}

TEST_F(OptionHandlers, ChannelLayout) {
  // Each name becomes FFmpeg's channel mask, written in decimal, plus a channel count. Stereo is
  // front left and right, 1 + 2 = 3, with 2 channels. The 5.1 layout sets the six lowest bits, 1 +
  // 2 + 4 + 8 + 16 + 32 = 63, with 6 channels. The specifier "a:1" is kept in both places.
  ASSERT_EQ(Parse("-channel_layout stereo -channel_layout:a:1 5.1"), 0) << LogDump();
  EXPECT_STREQ(fo_.g->CodecOpts.Get("channel_layout"), "3");
  EXPECT_STREQ(fo_.g->CodecOpts.Get("channel_layout:a:1"), "63");
  EXPECT_EQ(Values<int>(fo_.AudioChannels), (TInts{{"", 2}, {"a:1", 6}}));

  EXPECT_EQ(Parse("-channel_layout loud"), AVERROR(EINVAL));
  EXPECT_TRUE(Logged(llError, "Unknown channel layout: loud"));
}

TEST_F(OptionHandlers, TimecodeAndRecordingTimestamp) {
  // The timecode is stored twice, as a codec option and as metadata with the specifier "g". The
  // timestamp becomes a creation_time entry with an empty specifier, after it in command order.
  ASSERT_EQ(Parse("-timecode 01:00:00:00 -timestamp 2020-01-02T03:04:05Z"), 0) << LogDump();
  EXPECT_STREQ(fo_.g->CodecOpts.Get("gop_timecode"), "01:00:00:00");
  ASSERT_EQ(fo_.Metadata.size(), 2u);
  EXPECT_EQ(fo_.Metadata[0].Specifier, "g");
  EXPECT_EQ(std::get<std::string>(fo_.Metadata[0].Value), "timecode=01:00:00:00");
  EXPECT_EQ(fo_.Metadata[1].Specifier, "");
  const std::string created = std::get<std::string>(fo_.Metadata[1].Value);
  // The date, hour and minute depend on the zone of the machine running the test, so only their
  // form is checked. Offsets of whole minutes leave the seconds at 05. The zone suffix is absent
  // when local time is UTC, hence the three accepted forms.
  const std::string form = "creation_time=####-##-## ##:##:05 UTC";
  EXPECT_TRUE(HasForm(created, form) || HasForm(created, form + "-##:##") || HasForm(created, form + "+##:##"))
      << created;
  EXPECT_TRUE(Logged(llWarning, "timestamp is deprecated, set the \"creation_time\" metadata tag instead."));

  try {
    // An unreadable date is reported by an exception, so reaching the next line means the handler
    // let it through.
    Parse("-timestamp yesterday");
    ADD_FAILURE();
  } catch (const FFmpegException &e) {
    EXPECT_STREQ(e.what(), "Invalid date specification for \"timestamp\": \"yesterday\"");
  }
}

// Sets the process time zone for one test and restores it.
class TTimeZone {
 public:
  explicit TTimeZone(const char *tz) {
    // The text is copied before setenv runs, because changing the environment may invalidate the
    // pointer that getenv returned.
    const char *old = std::getenv("TZ");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    setenv("TZ", tz, 1);
    // The C library keeps its own parsed copy of the zone, and tzset makes it read the changed
    // variable.
    tzset();
  }
  ~TTimeZone() {
    if (hadOld_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      // A variable that was absent has to be removed again; setting it to an empty string would
      // leave a different environment behind.
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Tells an unset TZ from one that was set to an empty string.
  bool hadOld_ = false;
  std::string old_;
};

TEST_F(OptionHandlers, RecordingTimestampInLocalTimeWithItsZone) {
  struct TCase {
    const char *Zone;
    const char *Created;
  };
  // POSIX zone strings give what must be added to local time to reach UTC, so "CET-1" lies east,
  // and the expected suffix keeps that sign. From 03:04:05 UTC, "IST-5:30" gives 08:34:05 with
  // "UTC-05:30", while "EST5" goes back five hours to 22:04:05 on the previous day.
  const TCase cases[] = {
      {"UTC0", "creation_time=2020-01-02 03:04:05 UTC"},
      {"CET-1", "creation_time=2020-01-02 04:04:05 UTC-01:00"},
      {"IST-5:30", "creation_time=2020-01-02 08:34:05 UTC-05:30"},
      {"EST5", "creation_time=2020-01-01 22:04:05 UTC+05:00"},
  };
  for (const TCase &c : cases) {
    // Lives for one pass of the loop, so the original zone is back before the next case sets its
    // own.
    TTimeZone zone(c.Zone);
    // The fraction .4 must not show in the result, which ends in whole seconds.
    ASSERT_EQ(Parse("-timestamp 2020-01-02T03:04:05.4Z"), 0) << LogDump();
    ASSERT_EQ(fo_.Metadata.size(), 1u);
    EXPECT_EQ(std::get<std::string>(fo_.Metadata[0].Value), c.Created) << c.Zone;
  }
}

TEST_F(OptionHandlers, StatisticsFileAndComplexGraphs) {
  ASSERT_EQ(Parse("-vstats"), 0);
  // The generated name holds six digits that differ between runs, so only its form can be checked.
  EXPECT_TRUE(HasForm(job_->VStatsFilename, "vstats_######.log")) << job_->VStatsFilename;
  // An explicit file name replaces the generated one still held by the job. Each -filter_complex
  // adds a graph to the job, and its Index equals its position in the list. The quotes only group
  // the words and are not part of the stored description.
  ASSERT_EQ(Parse("-vstats_file stats.txt -filter_complex \"[0:v] null [v]\" -filter_complex anullsrc"), 0);
  EXPECT_EQ(job_->VStatsFilename, "stats.txt");
  ASSERT_EQ(job_->FilterGraphs.size(), 2u);
  EXPECT_EQ(job_->FilterGraphs[0]->Index, 0);
  EXPECT_EQ(job_->FilterGraphs[0]->GraphDesc, "[0:v] null [v]");
  EXPECT_EQ(job_->FilterGraphs[1]->Index, 1);
  EXPECT_EQ(job_->FilterGraphs[1]->GraphDesc, "anullsrc");
}

TEST_F(OptionHandlers, ProgressOutput) {
  const std::string path = TempPath("progress.txt");
  ASSERT_EQ(Parse("-progress " + path), 0) << LogDump();
  ASSERT_NE(job_->ProgressAvio, nullptr);
  // The count of 8 covers the seven visible characters and the line feed, without the terminating
  // zero.
  avio_write(job_->ProgressAvio.get(), reinterpret_cast<const unsigned char *>("frame=1\n"), 8);
  // Letting go of the context closes the file and flushes its buffer. Without this the read below
  // could find the file still empty.
  job_->ProgressAvio.reset();
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "frame=1");
  std::remove(path.c_str());

  // A "unicode:utf8:" name opens the same file.
  ASSERT_EQ(Parse("-progress unicode:utf8:" + path), 0) << LogDump();
  ASSERT_NE(job_->ProgressAvio, nullptr);
  avio_write(job_->ProgressAvio.get(), reinterpret_cast<const unsigned char *>("frame=2\n"), 8);
  job_->ProgressAvio.reset();
  std::ifstream again(path);
  std::getline(again, line);
  EXPECT_EQ(line, "frame=2");
  std::remove(path.c_str());

  // The error of the failed open is passed on as it is, and not turned into the EINVAL that most
  // refused values give.
  EXPECT_EQ(Parse("-progress nosuchproto://x"), AVERROR_PROTOCOL_NOT_FOUND);
  EXPECT_TRUE(Logged(llError, "Failed to open progress URL \"nosuchproto://x\": Protocol not found")) << LogDump();
}

TEST_F(OptionHandlers, PresetFiles) {
  const std::string path = TempPath("good.ffpreset");
  // Mixes a comment, a blank line and CRLF line ends, which the reader must skip or strip. The
  // temporary stream closes at the end of this statement, so the text is on disk before Parse
  // opens it.
  std::ofstream(path) << "# a comment\r\nb=1M\r\n\r\nvcodec=libx264\r\n";
  ASSERT_EQ(Parse("-vpre " + path), 0) << LogDump();
  // Inside a preset, "b" is stored under its bare key, unlike the command line -b, which moves to
  // "b:v". The vcodec line goes to the codec list with the specifier "v".
  EXPECT_STREQ(fo_.g->CodecOpts.Get("b"), "1M");
  EXPECT_EQ(Values<std::string>(fo_.CodecNames), (TTexts{{"v", "libx264"}}));
  EXPECT_TRUE(Logged(llInfo, "Parse preset file: " + path));

  // Opening the stream again truncates the file, so only these lines count. The first is well
  // formed; the second has no '=' and ends the parse with an error.
  std::ofstream(path) << "g=5\nbroken\n";
  EXPECT_EQ(Parse("-fpre " + path), AVERROR(EINVAL));
  EXPECT_TRUE(Logged(llError, path + ": Invalid syntax: \"broken\"")) << LogDump();

  // This message names the file without its folder, while the syntax error above gives the full
  // path.
  const std::string name = "lumo-engine-" + std::to_string(::getpid()) + "-good.ffpreset";
  std::ofstream(path) << "nosuch=5\n";
  // The line splits into key and value correctly, but no option has that name, so the code differs
  // from that of a syntax error.
  EXPECT_EQ(Parse("-apre " + path), AVERROR_OPTION_NOT_FOUND);
  EXPECT_TRUE(Logged(llError, name + ": Invalid option or argument: \"nosuch=5\", parsed as \"nosuch\" = \"5\""))
      << LogDump();
  std::remove(path.c_str());

  // The file was removed just above, so the same path now exercises the missing file case.
  EXPECT_EQ(Parse("-spre " + path), AVERROR(EINVAL));
  EXPECT_TRUE(Logged(llError, "Preset file \"" + path + "\" not found"));
}

TEST_F(OptionHandlers, VideoHookRowsReachTheDerivedTranscoder) {
  // The quotes keep the library name and its arguments together, so one string arrives and not
  // three.
  ASSERT_EQ(Parse("-vhook \"libhook.so -x 1\" -VideoHookBitsPixel 24"), 0);
  EXPECT_EQ(job_->VHookArgs, std::vector<std::string>{"libhook.so -x 1"});
  EXPECT_EQ(job_->BitsPixel, 24);
  EXPECT_EQ(Parse("-VideoHookBitsPixel deep"), AVERROR(EINVAL));
  EXPECT_TRUE(Logged(llError, "'deep' is not a valid integer value"));
  // The earlier 24 is still there: the text failed to convert and no new value was handed on.
  EXPECT_EQ(job_->BitsPixel, 24);
}

TEST_F(OptionHandlers, MaxAllocAndCpuFlags) {
  // Size suffixes are not accepted here, so "12k" is refused as a whole and not read as 12.
  EXPECT_EQ(Parse("-max_alloc 12k"), AVERROR(EINVAL));
  EXPECT_TRUE(Logged(llFatal, "Invalid max_alloc \"12k\"."));
  ASSERT_EQ(Parse("-max_alloc 1000000"), 0);
  // Asking for twice the limit must fail, which shows that the value reached FFmpeg's allocator
  // and was not merely stored.
  EXPECT_EQ(av_malloc(2000000), nullptr);
  // The limit holds for the whole process, and left in place it would make large allocations in
  // later tests fail.
  av_max_alloc(INT_MAX);  // FFmpeg's default again

  EXPECT_EQ(Parse("-cpuflags nonsense"), AVERROR(EINVAL));
  EXPECT_TRUE(Logged(llFatal, "Failed to parse cpu flags \"nonsense\": " + kInvalidArgument)) << LogDump();
  ASSERT_EQ(Parse("-cpuflags 0"), 0);
  EXPECT_EQ(av_get_cpu_flags(), 0);
  // Passing -1 brings back automatic detection. The forced value is global too, so later tests
  // would otherwise run without CPU-specific code.
  av_force_cpu_flags(-1);
}

}  // namespace
}  // namespace lumo::test
