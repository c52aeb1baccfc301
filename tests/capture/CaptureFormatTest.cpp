// The descriptor, its registration, its options and the checks of the input name and options,
// without devices.

#include <gtest/gtest.h>

#include <memory>
#include <string>

extern "C" {
#include <libavutil/opt.h>
}

#include "LogCollector.h"
#include "capture/CaptureOptions.h"
#include "capture/CaptureResources.h"
#include "capture/GDICapture.h"
#include "capture/WaveRecorder.h"
#include "platform/pulse/SoundSources.h"

namespace lumo {
namespace {

// The null lookup at the top needs a process in which nothing has registered the input yet, so
// this test has to run before anything else in the same binary that registers it. The registration
// is global and is not undone at the end.
TEST(CaptureFormat, RegisteringTwiceLeavesOneEntry) {
  EXPECT_EQ(FindCaptureInputFormat("gdicapture"), nullptr);
  RegisterGDICapture();
  RegisterGDICapture();
  EXPECT_EQ(FindCaptureInputFormat("gdicapture"), GDICaptureInputFormat());
  EXPECT_EQ(FindCaptureInputFormat("x11grab"), nullptr);
  int entries = 0;
  void *opaque = nullptr;
  // A lookup by name can't tell one entry from two, so the whole list is walked and the matches
  // are counted. The iterator keeps its place in opaque, which has to start out null.
  while (const AVInputFormat *format = IterateCaptureInputFormats(&opaque)) {
    entries += std::string(format->name) == "gdicapture" ? 1 : 0;
  }
  EXPECT_EQ(entries, 1);
}

TEST(CaptureFormat, DescriptorAndOptionTable) {
  const AVInputFormat *format = GDICaptureInputFormat();
  EXPECT_STREQ(format->name, "gdicapture");
  EXPECT_STREQ(format->long_name, "GDI(Screen/Wave) capture");
  // Compared for equality, not as a bit test, so an additional flag fails here too. AVFMT_NOFILE
  // makes libavformat leave the url to the demuxer instead of opening it as a file.
  EXPECT_EQ(format->flags, AVFMT_NOFILE);
  EXPECT_EQ(format->read_probe, nullptr);
  EXPECT_EQ(format->read_seek, nullptr);
  EXPECT_EQ(format->read_pause, nullptr);
  ASSERT_NE(format->priv_class, nullptr);
  EXPECT_STREQ(format->priv_class->class_name, "ScreenCaptureFormat");
  EXPECT_EQ(format->priv_class->item_name, av_default_item_name);
  // The type decides which default column counts: defaultText for strings, defaultNumber for the
  // rest. AVOption keeps its default in a union, so reading the wrong member would give garbage.
  struct TRow {
    const char *name;
    const char *help;
    AVOptionType type;
    const char *defaultText;  // strings
    int64_t defaultNumber;
  };
  // The default 7 of capture_flags is the sum of the three constants below it, 1 + 2 + 4, so the
  // border, the client area and the cursor are all on unless the caller says otherwise.
  const TRow rows[] = {
      {"video_size", "A string describing frame size, such as 640x480 or hd720.", AV_OPT_TYPE_STRING, nullptr, 0},
      {"framerate", "", AV_OPT_TYPE_STRING, "ntsc", 0},
      {"capture_offset", "%d,%d: offset on x and y against the final source window", AV_OPT_TYPE_STRING, nullptr, 0},
      {"capture_flags", "", AV_OPT_TYPE_FLAGS, nullptr, 7},
      {"showframe", "show frame", AV_OPT_TYPE_CONST, nullptr, 1},
      {"client", "capture client dc instead of window dc", AV_OPT_TYPE_CONST, nullptr, 2},
      {"cursor", "capture cursor", AV_OPT_TYPE_CONST, nullptr, 4},
      {"sample_rate", "set audio sampling rate (in Hz)", AV_OPT_TYPE_INT, nullptr, 44100},
      {"channels", "set number of audio channels", AV_OPT_TYPE_INT, nullptr, 2},
      {"sample_fmt", "set sample format", AV_OPT_TYPE_STRING, "s16", 0},
      {"wavebufsize", "waveIn buffer size", AV_OPT_TYPE_INT, nullptr, 65536},
      {"pause_pointer", "integer value of pause flag pointer", AV_OPT_TYPE_INT64, nullptr, 0},
  };
  const AVClass *options = format->priv_class;
  for (const TRow &row : rows) {
    // av_opt_find returns a named constant only when its unit is given, and an ordinary option
    // only when the unit is null, so the lookup has to differ by row type.
    const char *unit = row.type == AV_OPT_TYPE_CONST ? "capture_flags" : nullptr;
    // No demuxer instance exists here. AV_OPT_SEARCH_FAKE_OBJ lets the address of a bare AVClass
    // pointer stand for an object, and only the option table is read.
    const AVOption *option = av_opt_find(&options, row.name, unit, 0, AV_OPT_SEARCH_FAKE_OBJ);
    ASSERT_NE(option, nullptr) << row.name;
    EXPECT_STREQ(option->help, row.help) << row.name;
    EXPECT_EQ(option->type, row.type) << row.name;
    EXPECT_EQ(option->flags, AV_OPT_FLAG_DECODING_PARAM) << row.name;
    if (row.type == AV_OPT_TYPE_STRING) {
      // EXPECT_STREQ tells null from an empty string, so video_size and capture_offset must
      // default to null, not to "".
      EXPECT_STREQ(option->default_val.str, row.defaultText) << row.name;
    } else {
      EXPECT_EQ(option->default_val.i64, row.defaultNumber) << row.name;
    }
    // The shared unit ties the constants to the flags option. Without it a value such as
    // "showframe+cursor" could not be resolved by name.
    if (row.type == AV_OPT_TYPE_CONST || row.type == AV_OPT_TYPE_FLAGS) {
      EXPECT_STREQ(option->unit, "capture_flags");
    }
  }
}

// Builds by hand the state the parsing functions work on, so they can be called without opening an
// input. c_ holds plain pointers to s_ and owned_, which the fixture keeps alive.
class CaptureOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  // A new demuxer context and a zeroed capture context for the next case.
  void Fresh() {
    if (s_ != nullptr) avformat_free_context(s_);
    s_ = avformat_alloc_context();
    // Clearing the context also clears its owned and formatContext pointers, so both are set again
    // below, after the new objects exist.
    c_ = TCaptureContext{};
    owned_ = std::make_unique<TCaptureResources>();
    c_.owned = owned_.get();
    c_.formatContext = s_;
    // No option defaults are applied to this context, so the frame rate that the option table
    // would supply is set here. The text fields are char * and point at literals in these tests:
    // they must be neither written through nor freed.
    c_.frameRateText = const_cast<char *>("ntsc");
  }
  void TearDown() override { avformat_free_context(s_); }
  AVFormatContext *s_ = nullptr;
  TCaptureContext c_;
  std::unique_ptr<TCaptureResources> owned_;
};

TEST_F(CaptureOptionsTest, InputNames) {
  struct TCase {
    const char *name;
    int result;
    int videoOn;
    uint64_t window;
    int audioOn;
    int device;
    // The mix fields have defaults so that rows without a sum can leave them out and still check
    // that no second source was switched on.
    int mixOn = 0;
    int mixDevice = 0;
  };
  // An empty audio value gives device -1. In "audio=2+-1:video=7" the plus separates device 2 from
  // device -1, which is mixed in. A failed parse can leave earlier parts applied:
  // "video=0:audio=x" returns an error with videoOn already 1, so the result has to be checked
  // before the fields are used. A bad sum, such as "audio=-1+x", leaves none of its audio fields
  // set.
  const TCase cases[] = {
      {"video=", 0, 1, 0, 0, 0},
      {"video=0", 0, 1, 0, 0, 0},
      {"audio=", 0, 0, 0, 1, -1},
      {"video=0:audio=", 0, 1, 0, 1, -1},
      {"video=:audio=2", 0, 1, 0, 1, 2},
      {"audio=3:video=4194305", 0, 1, 4194305, 1, 3},
      {"audio=-1:video=", 0, 1, 0, 1, -1},
      {"video=abc", AVERROR(EINVAL), 0, 0, 0, 0},
      {"video=0:audio=x", AVERROR(EINVAL), 1, 0, 0, 0},
      {"video=0:audio=monitor", 0, 1, 0, 1, platform::pulse::kWaveMonitor},
      {"audio=monitor:video=5", 0, 1, 5, 1, platform::pulse::kWaveMonitor},
      {"video=0:audio=Monitor", AVERROR(EINVAL), 1, 0, 0, 0},
      {"video=0:audio=monitor ", AVERROR(EINVAL), 1, 0, 0, 0},
      // A sum: the first source and the one mixed into it.
      {"video=0:audio=-1+monitor", 0, 1, 0, 1, -1, 1, platform::pulse::kWaveMonitor},
      {"audio=monitor+3", 0, 0, 0, 1, platform::pulse::kWaveMonitor, 1, 3},
      {"audio=2+-1:video=7", 0, 1, 7, 1, 2, 1, -1},
      {"audio=-1+", AVERROR(EINVAL), 0, 0, 0, 0},
      {"audio=+monitor", AVERROR(EINVAL), 0, 0, 0, 0},
      {"audio=-1+monitor+2", AVERROR(EINVAL), 0, 0, 0, 0},
      {"audio=-1+x", AVERROR(EINVAL), 0, 0, 0, 0},
      {"screen", AVERROR(EINVAL), 0, 0, 0, 0},
      {"", AVERROR(EINVAL), 0, 0, 0, 0},
  };
  for (const TCase &row : cases) {
    Fresh();
    test::TLogCollector log;
    EXPECT_EQ(ParseInputName(&c_, row.name), row.result) << row.name;
    EXPECT_EQ(c_.videoOn, row.videoOn) << row.name;
    EXPECT_EQ(c_.windowHandle, row.window) << row.name;
    EXPECT_EQ(c_.audioOn, row.audioOn) << row.name;
    EXPECT_EQ(c_.deviceId, row.device) << row.name;
    EXPECT_EQ(c_.mixOn, row.mixOn) << row.name;
    EXPECT_EQ(c_.mixDeviceId, row.mixDevice) << row.name;
    // Checked in both directions: the usage message must appear for each rejected name and must be
    // absent for each accepted one. The collector is made anew per row, so an earlier row's
    // message can't satisfy this one.
    EXPECT_EQ(log.Has("Invalid parameters, it should be \"video=hwnd:audio=device_id\"\n", AV_LOG_ERROR),
              row.result < 0)
        << row.name;
  }
  Fresh();
  test::TLogCollector log;
  // A bad number logs a second, more specific message that quotes the part and the value at fault.
  ParseInputName(&c_, "video=abc");
  EXPECT_TRUE(log.Has("Failed to parse \"video=abc\": 'abc' is not a valid integer value\n", AV_LOG_ERROR));
}

TEST_F(CaptureOptionsTest, VideoOptions) {
  struct TCase {
    const char *framerate, *size, *offset;
    const char *message;  // null when accepted
    int offsetX, offsetY;
  };
  // "10," is accepted with y as 0, while "10" without the comma is refused. The limits are tested
  // on both sides: 1/60 and 1000 pass, 1/61 and 1001 fail. The largest frame, 16384x16384 at 4
  // bytes a pixel, takes 1073741824 bytes, which still fits a signed 32-bit integer.
  const TCase cases[] = {
      {"ntsc", "", "10,20", nullptr, 10, 20},
      {"ntsc", "", "-5,3", nullptr, -5, 3},
      {"ntsc", "", "10,", nullptr, 10, 0},
      {"ntsc", "", " 7,8", nullptr, 7, 8},
      {"ntsc", "", "10,20x", "Could not parse capture-offset \"10,20x\".\n", 0, 0},
      {"ntsc", "", "10", "Could not parse capture-offset \"10\".\n", 0, 0},
      {"abc", "", "", "Could not parse framerate \"abc\".\n", 0, 0},
      {"0/1", "", "", "Could not parse framerate \"0/1\".\n", 0, 0},
      {"ntsc", "abc", "", "Could not parse video size \"abc\".\n", 0, 0},
      {"ntsc", "hd720", "", nullptr, 0, 0},
      // Bounds: what a screen can give, and no overflow of offset + width or of a frame's bytes.
      {"1/60", "", "-32768,32767", nullptr, -32768, 32767},
      {"1000", "16384x16384", "", nullptr, 0, 0},
      {"1/61", "", "", "Invalid frame rate \"1/61\".\n", 0, 0},
      {"1001", "", "", "Invalid frame rate \"1001\".\n", 0, 0},
      {"1/1000000", "", "", "Invalid frame rate \"1/1000000\".\n", 0, 0},
      {"ntsc", "16385x10", "", "Invalid frame size \"16385x10\".\n", 0, 0},
      {"ntsc", "", "2147483647,2147483647", "Could not parse capture-offset \"2147483647,2147483647\".\n", 0, 0},
      {"ntsc", "", "32768,0", "Could not parse capture-offset \"32768,0\".\n", 0, 0},
  };
  for (const TCase &row : cases) {
    Fresh();
    test::TLogCollector log;
    c_.frameRateText = const_cast<char *>(row.framerate);
    c_.videoSizeText = const_cast<char *>(row.size);
    c_.captureOffsetText = const_cast<char *>(row.offset);
    // 5 is showframe (1) plus cursor (4) without client (2), so the three fields checked below
    // must come out as 1, 0 and 1. A mix-up of neighbouring bits would show.
    c_.captureFlags = 5;
    const int result = CheckVideoOptions(&c_);
    if (row.message == nullptr) {
      EXPECT_EQ(result, 0) << row.offset << log.All();
      EXPECT_EQ(c_.offsetX, row.offsetX);
      EXPECT_EQ(c_.offsetY, row.offsetY);
      EXPECT_EQ(c_.showFrame, 1);
      EXPECT_EQ(c_.clientArea, 0);
      EXPECT_EQ(c_.drawCursor, 1);
    } else {
      EXPECT_EQ(result, AVERROR(EINVAL)) << row.message;
      EXPECT_TRUE(log.Has(row.message, AV_LOG_ERROR)) << row.message << " got " << log.All();
    }
  }
  Fresh();
  // The table checks acceptance and offsets; this case checks the stored size and rate. "ntsc"
  // becomes the exact fraction 30000/1001, not a rounded 29.97.
  c_.videoSizeText = const_cast<char *>("hd720");
  ASSERT_EQ(CheckVideoOptions(&c_), 0);
  EXPECT_EQ(c_.requestedWidth, 1280);
  EXPECT_EQ(c_.requestedHeight, 720);
  EXPECT_EQ(c_.frameRate.num, 30000);
  EXPECT_EQ(c_.frameRate.den, 1001);
}

TEST_F(CaptureOptionsTest, PauseFlagIsNamedByNumberNeverByAddress) {
  test::TLogCollector log;
  int32_t notAFlag = 1;
  // The address is valid and holds a nonzero value, so code that followed it would see a set flag.
  // The number must instead be looked up among the registered flags and refused.
  c_.pauseFlagId = reinterpret_cast<intptr_t>(&notAFlag);
  EXPECT_EQ(ResolvePauseFlag(&c_), AVERROR(EINVAL));
  EXPECT_EQ(c_.owned->pauseFlag, nullptr);
  EXPECT_TRUE(log.Has("no such flag was registered", AV_LOG_ERROR)) << log.All();
  c_.pauseFlagId = 4096;
  EXPECT_EQ(ResolvePauseFlag(&c_), AVERROR(EINVAL));

  auto flag = std::make_unique<TPauseFlag>();
  // A live TPauseFlag makes its Id() resolvable. The input sees later changes made through Set(),
  // not a copy of the value taken at resolving time.
  c_.pauseFlagId = flag->Id();
  ASSERT_EQ(ResolvePauseFlag(&c_), 0);
  EXPECT_FALSE(PauseFlagSet(&c_));
  flag->Set(true);
  EXPECT_TRUE(PauseFlagSet(&c_));
  // The input keeps reading the flag it was given after the host dropped it.
  const int64_t id = flag->Id();
  flag.reset();
  EXPECT_TRUE(PauseFlagSet(&c_));
  // Dropping the host's object ends the registration, so no new input can find the id, although
  // the input that resolved it earlier still reads the state as set.
  EXPECT_EQ(FindPauseFlag(id), nullptr);
  c_.owned->pauseFlag.reset();
  // An input without a flag counts as not paused.
  EXPECT_FALSE(PauseFlagSet(&c_));
}

TEST_F(CaptureOptionsTest, AudioOptions) {
  struct TCase {
    const char *format;
    int rate, channels, bufferSize;
    const char *message;
    int bits;
    int expectedBufferSize;
  };
  // A null or empty format means s16. A buffer size of zero or less is replaced by 65536, while a
  // small positive one such as 100 is kept. 16 << 20 is 16777216, the largest size accepted and
  // the one named in the error message.
  const TCase cases[] = {
      {nullptr, 44100, 2, 65536, nullptr, 16, 65536},
      {"", 44100, 2, 100, nullptr, 16, 100},
      {"u8", 22050, 1, 0, nullptr, 8, 65536},
      {"s16", 44100, 2, -3, nullptr, 16, 65536},
      {"s32", 44100, 2, 65536, "Invalid sample format: \"s32\", it should be u8 or s16\n", 0, 0},
      {"s16", 0, 2, 65536, "Invalid sample rate 0\n", 0, 0},
      {"s16", 44100, 0, 65536, "Invalid channels 0\n", 0, 0},
      // Bounds: rates and channels the sound server takes, buffers far below any allocation limit.
      {"s16", 1000, 32, 16 << 20, nullptr, 16, 16 << 20},
      {"s16", 384000, 1, 65536, nullptr, 16, 65536},
      {"s16", 999, 2, 65536, "Invalid sample rate 999\n", 0, 0},
      {"s16", 2147483647, 2, 65536, "Invalid sample rate 2147483647\n", 0, 0},
      {"s16", 44100, 33, 65536, "Invalid channels 33\n", 0, 0},
      {"s16", 44100, 2, 2147483647, "Invalid waveIn buffer size 2147483647, at most 16777216 bytes\n", 0, 0},
  };
  for (const TCase &row : cases) {
    Fresh();
    test::TLogCollector log;
    c_.sampleFormatText = const_cast<char *>(row.format);
    c_.sampleRate = row.rate;
    c_.channels = row.channels;
    c_.bufferSize = row.bufferSize;
    const int result = CheckAudioOptions(&c_);
    if (row.message == nullptr) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(c_.bitsPerSample, row.bits);
      // The width decides the signedness too: 8-bit samples are unsigned, 16-bit ones signed
      // little-endian.
      EXPECT_EQ(c_.codecId, row.bits == 8 ? AV_CODEC_ID_PCM_U8 : AV_CODEC_ID_PCM_S16LE);
      EXPECT_EQ(c_.bufferSize, row.expectedBufferSize);
    } else {
      EXPECT_EQ(result, AVERROR(EINVAL));
      EXPECT_TRUE(log.Has(row.message, AV_LOG_ERROR)) << row.message;
    }
  }
}

TEST(WaveFormat, BlockAlignAndWholeFrameBuffers) {
  const platform::pulse::TWaveFormat stereo = MakeWaveFormat(2, 44100, 16);
  EXPECT_EQ(stereo.formatTag, 1);
  // Two channels of 16 bits make 2 * 2 = 4 bytes per frame, and 44100 * 4 = 176400 bytes per
  // second.
  EXPECT_EQ(stereo.blockAlign, 4);
  EXPECT_EQ(stereo.avgBytesPerSec, 176400);
  EXPECT_EQ(MakeWaveFormat(1, 8000, 8).blockAlign, 1);
  // The size is rounded down to whole frames, so a buffer never ends in the middle of one: 65537
  // loses a byte, and 3 bytes at 4 per frame leave 0.
  EXPECT_EQ(WaveBufferSize(65537, 4), 65536);
  EXPECT_EQ(WaveBufferSize(65536, 4), 65536);
  EXPECT_EQ(WaveBufferSize(3, 4), 0);
  // 4410 is 1470 frames of 3 bytes and must stay as it is. Masking off low bits, which works for
  // powers of two, would give 4408 here.
  EXPECT_EQ(WaveBufferSize(4410, 3), 4410);
}

}  // namespace
}  // namespace lumo
