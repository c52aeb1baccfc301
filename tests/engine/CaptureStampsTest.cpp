// A capture device's own time stamps through the job: a device that takes the input "-r" as its
// frame rate keeps its capture times, so frames it lost or held back leave a gap that constant-rate
// outputs fill with copies of the picture before it (counted as duplicates), and the picture after
// the gap still comes at its own time. A stop keeps what a device captured before it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "capture/GDICapture.h"
#include "tests/engine/RunFixture.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace lumo::test {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int64_t kPeriodUs = 40000;  // 25 frames a second

// Capture times of the frames the stand-in device delivers: one second, a second lost, one more.
std::vector<int64_t> Schedule() {
  std::vector<int64_t> stamps;
  for (int i = 0; i < 25; ++i) stamps.push_back(i * kPeriodUs);
  for (int i = 0; i < 25; ++i) stamps.push_back(2000000 + i * kPeriodUs);
  return stamps;
}

// As the screen grabber delivers: a second frame right after the first, then one a period apart,
// each a little after its due time; frame 10 is 0.6 periods late, the next one on time again.
std::vector<int64_t> GrabberSchedule() {
  std::vector<int64_t> stamps{0, 300};
  for (int i = 1; i < 25; ++i) stamps.push_back(i * kPeriodUs + (i == 10 ? 24000 : 3000));
  return stamps;
}

// The schedule the device plays.
const std::vector<int64_t> *playedSchedule = nullptr;

// The grey level of the n-th delivered frame.
uint8_t Shade(size_t n) {
  return static_cast<uint8_t>(8 + 4 * n);
}

struct TStampDeviceContext {
  const AVClass *Class;
  AVRational FrameRate;
  size_t Next;
};

AVOption RateOption() {
  AVOption o{};
  o.name = "framerate";
  o.help = "";
  o.offset = offsetof(TStampDeviceContext, FrameRate);
  o.type = AV_OPT_TYPE_VIDEO_RATE;
  o.default_val.str = "ntsc";
  o.max = INT_MAX;
  o.flags = AV_OPT_FLAG_DECODING_PARAM;
  return o;
}
const AVOption kOptions[] = {RateOption(), AVOption{}};

AVClass MakeClass() {
  AVClass c{};
  c.class_name = "stampdevice";
  c.item_name = av_default_item_name;
  c.option = kOptions;
  c.version = LIBAVUTIL_VERSION_INT;
  c.category = AV_CLASS_CATEGORY_DEVICE_VIDEO_INPUT;
  return c;
}
const AVClass kClass = MakeClass();

int ReadHeader(AVFormatContext *s) {
  auto *c = static_cast<TStampDeviceContext *>(s->priv_data);
  AVStream *st = avformat_new_stream(s, nullptr);
  if (!st) return AVERROR(ENOMEM);
  st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  st->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
  st->codecpar->format = AV_PIX_FMT_GRAY8;
  st->codecpar->width = kWidth;
  st->codecpar->height = kHeight;
  st->r_frame_rate = st->avg_frame_rate = c->FrameRate;
  st->time_base = AVRational{1, 1000000};
  st->pts_wrap_bits = 64;
  s->flags |= AVFMT_FLAG_NOPARSE;
  return 0;
}

int ReadPacket(AVFormatContext *s, AVPacket *pkt) {
  auto *c = static_cast<TStampDeviceContext *>(s->priv_data);
  const std::vector<int64_t> &stamps = *playedSchedule;
  if (c->Next >= stamps.size()) return AVERROR_EOF;
  const int ret = av_new_packet(pkt, kWidth * kHeight);
  if (ret < 0) return ret;
  std::memset(pkt->data, Shade(c->Next), static_cast<size_t>(pkt->size));
  pkt->pts = pkt->dts = stamps[c->Next++];
  pkt->flags |= AV_PKT_FLAG_KEY;
  return 0;
}

AVInputFormat MakeFormat() {
  AVInputFormat f{};
  f.name = "stampdevice";
  f.long_name = "test device with capture time stamps";
  f.flags = AVFMT_NOFILE;
  f.priv_class = &kClass;
  f.priv_data_size = sizeof(TStampDeviceContext);
  f.read_header = ReadHeader;
  f.read_packet = ReadPacket;
  return f;
}
const AVInputFormat kFormat = MakeFormat();

// The first grey level of every frame the file holds, in presentation order.
std::vector<int> FrameShades(const std::string &path) {
  const std::string raw =
      RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -vsync passthrough -f rawvideo -pix_fmt gray -");
  std::vector<int> shades;
  for (size_t at = 0; at + kWidth * kHeight <= raw.size(); at += kWidth * kHeight)
    shades.push_back(static_cast<uint8_t>(raw[at]));
  return shades;
}

class CaptureStamps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterCaptureInputFormat(&kFormat); }
  static void TearDownTestSuite() { UnregisterCaptureInputFormat(&kFormat); }
};

struct TStampCase {
  const char *Name;
  const char *Extension;
  const char *Options;
  bool ConstantRate;
};

TEST_F(CaptureStamps, LostFramesKeepTheirPlace) {
  const std::vector<int64_t> schedule = Schedule();
  playedSchedule = &schedule;
  const TStampCase cases[] = {
      {"forced constant rate", "mkv", " -c:v ffv1 -vsync 1 ", true},
      {"muxer needs constant rate", "avi", " -c:v ffv1 ", true},
      {"muxer takes variable rate", "mkv", " -c:v ffv1 ", false},
  };
  for (const TStampCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string out = TempFile(std::string("stamps.") + c.Extension);
    int dups = -1;
    TProgressInfo last;
    std::string lastLine;
    {
      TTestFFmpeg job;
      job.OnProgress = [&last](const TProgressInfo &info) { last = info; };
      job.Input(" -f stampdevice -r 25 ", "0");
      job.Output(c.Options, out);
      ASSERT_FALSE(HasFailure());
      ASSERT_EQ(job.InputStreams.size(), 1u);
      EXPECT_TRUE(job.InputStreams[0]->PacedBySource);
      ASSERT_NO_THROW(job.Transcode()) << job.LastErrMsg;
      dups = job.NbFramesDup;
      lastLine = job.LastReportLine();
      job.Cleanup();
    }
    // The picture ends where the capture ended: at 2.96 s plus one period.
    EXPECT_NEAR(VideoSpan(out, 0.04), 3.0, 0.001);
    const std::vector<int> shades = FrameShades(out);
    if (c.ConstantRate) {
      ASSERT_EQ(shades.size(), 75u);
      EXPECT_EQ(dups, 25);
      // The repeats are reported: in the last progress line and in the last progress record.
      EXPECT_NE(lastLine.find(" dup=25 drop=0"), std::string::npos) << lastLine;
      EXPECT_EQ(last.FileIndex, -1);
      EXPECT_EQ(last.DupFrames, 25);
      EXPECT_EQ(last.DropFrames, 0);
      for (size_t i = 0; i < shades.size(); ++i) {
        const size_t delivered = i < 25 ? i : i < 50 ? 24 : i - 25;
        ASSERT_EQ(shades[i], Shade(delivered)) << "frame " << i;
      }
    } else {
      ASSERT_EQ(shades.size(), 50u);
      EXPECT_EQ(dups, 0);
      for (size_t i = 0; i < shades.size(); ++i) ASSERT_EQ(shades[i], Shade(i)) << "frame " << i;
    }
    std::remove(out.c_str());
  }
}

// Presentation times of the file's video packets, in order, seconds.
std::vector<double> PacketTimes(const std::string &path) {
  std::istringstream lines(RunCommand(
      "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + path + "' | sort -g"));
  std::vector<double> times;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) times.push_back(std::atof(line.c_str()));
  return times;
}

// Each picture takes the place nearest its capture time, with no tolerance moving it (and all
// after it) into a later place: the grabber's second frame, taken right after its first, falls on
// the first's place and is left out without being counted; a frame 0.6 periods late takes the
// next place (the one it left holds the picture before it) and the on-time frame after it, on the
// same place, is a drop.
TEST_F(CaptureStamps, PicturesTakeThePlaceNearestTheirCaptureTime) {
  const std::vector<int64_t> grabber = GrabberSchedule();
  playedSchedule = &grabber;
  // The delivered frame each place shows; -1: a copy of the picture before it.
  std::vector<int> expected;
  for (int place = 0; place < 25; ++place)
    expected.push_back(place == 0 ? 0 : place == 10 ? -1 : place == 11 ? 11 : place + 1);
  for (const TStampCase &c : {TStampCase{"constant rate", "avi", " -c:v ffv1 ", true},
                              TStampCase{"variable rate", "mkv", " -c:v ffv1 ", false}}) {
    SCOPED_TRACE(c.Name);
    const std::string out = TempFile(std::string("places.") + c.Extension);
    int dups = -1, drops = -1;
    {
      TTestFFmpeg job;
      job.Input(" -f stampdevice -r 25 ", "0");
      job.Output(c.Options, out);
      ASSERT_FALSE(HasFailure());
      ASSERT_NO_THROW(job.Transcode()) << job.LastErrMsg;
      dups = job.NbFramesDup;
      drops = job.NbFramesDrop;
      job.Cleanup();
    }
    EXPECT_EQ(drops, 1);
    EXPECT_EQ(dups, c.ConstantRate ? 1 : 0);
    const std::vector<int> shades = FrameShades(out);
    const std::vector<double> times = PacketTimes(out);
    std::vector<int> places;
    for (int place = 0; place < 25; ++place)
      if (c.ConstantRate || expected[static_cast<size_t>(place)] >= 0) places.push_back(place);
    ASSERT_EQ(shades.size(), places.size());
    ASSERT_EQ(times.size(), places.size());
    for (size_t i = 0; i < places.size(); ++i) {
      const int shown = expected[static_cast<size_t>(places[i])];
      EXPECT_EQ(shades[i], Shade(static_cast<size_t>(shown >= 0 ? shown : places[i]))) << "place " << places[i];
      EXPECT_NEAR(times[i], places[i] * 0.04, 0.0011) << "place " << places[i];
    }
    std::remove(out.c_str());
  }
}

// A device that has captured one second of picture and sound, queued at once, and has nothing
// more yet: after the queue it answers "try again".
constexpr int kQueuedFrames = 25;
constexpr int kSoundRate = 44100;
constexpr int kSoundPacketSamples = 441;  // 10 ms
constexpr int kQueuedSoundPackets = 100;

struct TQueuedDeviceContext {
  const AVClass *Class;
  int Video;
  int Audio;
  bool Failed;
  char *FailureReason;  // the read-only option "failure_reason": why its sound broke
};

constexpr const char *kQueuedFailure = "the queued sound is gone";

AVOption FailureReasonOption() {
  AVOption o{};
  o.name = "failure_reason";
  o.help = "";
  o.offset = offsetof(TQueuedDeviceContext, FailureReason);
  o.type = AV_OPT_TYPE_STRING;
  o.flags = AV_OPT_FLAG_DECODING_PARAM | AV_OPT_FLAG_EXPORT | AV_OPT_FLAG_READONLY;
  return o;
}
const AVOption kQueuedOptions[] = {FailureReasonOption(), AVOption{}};

// How the queued device behaves after its sound broke at a packet (-1: it never does).
struct TQueueScript {
  int SoundFailsAt = -1;
  bool FailsForever = false;  // else it goes on with the picture alone
  bool EndsWithEof = false;   // else it answers "try again" once the queue is empty
} gScript;

AVClass MakeQueuedClass() {
  AVClass c{};
  c.class_name = "queueddevice";
  c.item_name = av_default_item_name;
  c.option = kQueuedOptions;
  c.version = LIBAVUTIL_VERSION_INT;
  c.category = AV_CLASS_CATEGORY_DEVICE_INPUT;
  return c;
}
const AVClass kQueuedClass = MakeQueuedClass();

int QueuedReadHeader(AVFormatContext *s) {
  AVStream *v = avformat_new_stream(s, nullptr);
  AVStream *a = avformat_new_stream(s, nullptr);
  if (!v || !a) return AVERROR(ENOMEM);
  v->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  v->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
  v->codecpar->format = AV_PIX_FMT_GRAY8;
  v->codecpar->width = kWidth;
  v->codecpar->height = kHeight;
  v->r_frame_rate = v->avg_frame_rate = AVRational{25, 1};
  a->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  a->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
  a->codecpar->format = AV_SAMPLE_FMT_S16;
  a->codecpar->sample_rate = kSoundRate;
  av_channel_layout_default(&a->codecpar->ch_layout, 2);
  for (AVStream *st : {v, a}) {
    st->time_base = AVRational{1, 1000000};
    st->pts_wrap_bits = 64;
  }
  s->flags |= AVFMT_FLAG_NOPARSE;
  s->probesize = 0;
  return 0;
}

int QueuedReadPacket(AVFormatContext *s, AVPacket *pkt) {
  auto *c = static_cast<TQueuedDeviceContext *>(s->priv_data);
  if (c->Failed && gScript.FailsForever) return AVERROR(EIO);
  const int soundPackets = c->Failed ? c->Audio : kQueuedSoundPackets;
  const int64_t videoAt = c->Video * kPeriodUs;
  const int64_t audioAt = int64_t{c->Audio} * kSoundPacketSamples * 1000000 / kSoundRate;
  const bool video = c->Video < kQueuedFrames && (c->Audio >= soundPackets || videoAt <= audioAt);
  if (!video && c->Audio == gScript.SoundFailsAt && !c->Failed) {
    c->Failed = true;
    c->FailureReason = av_strdup(kQueuedFailure);
    return AVERROR(EIO);
  }
  if (!video && c->Audio >= soundPackets) return gScript.EndsWithEof ? AVERROR_EOF : AVERROR(EAGAIN);
  const int size = video ? kWidth * kHeight : kSoundPacketSamples * 4;
  const int ret = av_new_packet(pkt, size);
  if (ret < 0) return ret;
  std::memset(pkt->data, video ? Shade(static_cast<size_t>(c->Video)) : 0, static_cast<size_t>(size));
  pkt->stream_index = video ? 0 : 1;
  pkt->pts = pkt->dts = video ? videoAt : audioAt;
  pkt->flags |= AV_PKT_FLAG_KEY;
  ++(video ? c->Video : c->Audio);
  return 0;
}

AVInputFormat MakeQueuedFormat() {
  AVInputFormat f{};
  f.name = "queueddevice";
  f.long_name = "test device with a queue";
  f.flags = AVFMT_NOFILE;
  f.priv_class = &kQueuedClass;
  f.priv_data_size = sizeof(TQueuedDeviceContext);
  f.read_header = QueuedReadHeader;
  f.read_packet = QueuedReadPacket;
  return f;
}
const AVInputFormat kQueuedFormat = MakeQueuedFormat();

// Stops itself at the top of a loop turn, as a Pause followed by Stop does, once a few packets
// were read and most of the device's queue was not.
class TStoppingJob : public TTestFFmpeg {
 protected:
  void WaitWhilePaused() override {
    if (++turns_ == kStopAtTurn) IOBroken = true;
  }

 private:
  static constexpr int kStopAtTurn = 12;
  int turns_ = 0;
};

TEST_F(CaptureStamps, AStopKeepsWhatTheDeviceCapturedBeforeIt) {
  gScript = TQueueScript();
  RegisterCaptureInputFormat(&kQueuedFormat);
  const std::string out = TempFile("queued.mkv");
  {
    TStoppingJob job;
    job.Input(" -f queueddevice ", "0");
    // flac takes 4608 samples a frame: its last frame waits in the filters until the end.
    job.Output(" -c:v ffv1 -c:a flac ", out);
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_THROW(job.Transcode()) << job.LastErrMsg;
    EXPECT_FALSE(job.Finished);
    job.Cleanup();
  }
  UnregisterCaptureInputFormat(&kQueuedFormat);
  EXPECT_EQ(FrameShades(out).size(), static_cast<size_t>(kQueuedFrames));
  EXPECT_NEAR(VideoSpan(out, 0.02, "a"), 1.0, 0.002) << "matroska keeps milliseconds";
  std::remove(out.c_str());
}

TEST_F(CaptureStamps, ALostStreamEndsTheJobWithItsErrorAndAFinishedFile) {
  struct TCase {
    const char *Name;
    bool FailsForever;
    size_t Frames;  // at least
  } cases[] = {
      {"the picture goes on", false, kQueuedFrames},
      {"the device is gone", true, 1},
  };
  RegisterCaptureInputFormat(&kQueuedFormat);
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    gScript = TQueueScript{kQueuedSoundPackets / 2, c.FailsForever, true};
    const std::string out = TempFile("lost.mkv");
    {
      TTestFFmpeg job;
      job.Input(" -f queueddevice ", "0");
      job.Output(" -c:v ffv1 -c:a flac ", out);
      ASSERT_EQ(job.OutputFiles.size(), 1u);
      try {
        job.Transcode();
        ADD_FAILURE() << "the job ended without the read error";
      } catch (const FFmpegException &e) {
        // The device's own words for the cause follow the read error.
        EXPECT_EQ(std::string(e.what()), std::string("0: I/O error: ") + kQueuedFailure);
      }
      job.Cleanup();
    }
    EXPECT_GE(FrameShades(out).size(), c.Frames);
    const std::string errors = RunCommand("ffmpeg -nostdin -v error -i '" + out + "' -f null - 2>&1");
    EXPECT_EQ(errors, "") << "the file is finished";
    if (!c.FailsForever) {
      EXPECT_NEAR(VideoSpan(out, 0.02, "a"), 0.5, 0.002) << "the sound up to its loss";
    }
    std::remove(out.c_str());
  }
  UnregisterCaptureInputFormat(&kQueuedFormat);
}

}  // namespace
}  // namespace lumo::test
