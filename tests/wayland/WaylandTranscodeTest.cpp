// lumo-transcode records the Wayland session's screen (through the portal) with the test sound
// server's tone into mp4 and mkv; ffprobe and ffmpeg read the files back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Command.h"
#include "TonePlayer.h"
#include "WaylandSession.h"

namespace lumo {
namespace {

constexpr int kPainterReadyMs = 10000;
constexpr double kToneHz = 1000.0;
// This and kSampleRate are repeated as plain text in the commands below (-r 10, -ar 44100); change
// them together.
constexpr int kRate = 10;
constexpr int kSampleRate = 44100;

// One container with its encoders. The codec fields hold the names ffprobe reports, which can
// differ from the encoder asked for: libx264 is read back as h264.
struct TFormatCase {
  const char *name;
  const char *extension;
  const char *outputOptions;
  const char *videoCodec;
  const char *audioCodec;
};

class WaylandTranscodeTest : public ::testing::TestWithParam<TFormatCase> {
 protected:
  // The programs started by Shell inherit this environment, so lumo-transcode finds the same
  // session as the painter.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(test::EnterWaylandSession(&error)) << error;
  }
};

TEST_P(WaylandTranscodeTest, RecordsTheScreenWithSound) {
  const TFormatCase &c = GetParam();
  test::TTonePlayer tone;
  test::TPainter painter(true);
  ASSERT_TRUE(painter.WaitReady(kPainterReadyMs));
  const std::string out = ::testing::TempDir() + "lumo-wayland-" + std::to_string(getpid()) + "." + c.extension;
  int status = -1;
  const std::string log = test::RunCommand(std::string(LUMO_TRANSCODE) +
                                               " --input-options ' -f gdicapture -s 640x360 -r 10 -ar 44100 -ac 2 '"
                                               " --input 'video=0:audio=-1' --output-options '" +
                                               c.outputOptions + "' --output '" + out + "' --seconds 3 2>&1",
                                           &status);
  ASSERT_EQ(status, 0) << log;

  const std::string video = test::RunCommand(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=codec_name,width,height,nb_read_frames,duration -of default=nw=1 '" +
      out + "'");
  EXPECT_NE(video.find(std::string("codec_name=") + c.videoCodec), std::string::npos) << video;
  EXPECT_NE(video.find("width=640\nheight=360"), std::string::npos) << video;
  const size_t framesAt = video.find("nb_read_frames=");
  ASSERT_NE(framesAt, std::string::npos) << video;
  const int frames = std::atoi(video.c_str() + framesAt + 15);
  // Three seconds of wall clock at 10 frames per second, plus the time the job takes to stop.
  EXPECT_GE(frames, 27) << video;
  EXPECT_LE(frames, 3 * kRate + 15) << video;

  const std::string audio = test::RunCommand(
      "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate "
      "-of default=nw=1 '" +
      out + "'");
  EXPECT_NE(audio.find(std::string("codec_name=") + c.audioCodec), std::string::npos) << audio;
  // The tone: one second from the middle, as mono 16-bit samples.
  const std::string raw = test::RunCommand("ffmpeg -v error -nostdin -ss 1 -t 1 -i '" + out +
                                           "' -vn -ac 1 -ar 44100 -f s16le -acodec pcm_s16le -");
  std::vector<int16_t> samples(raw.size() / 2);
  std::memcpy(samples.data(), raw.data(), samples.size() * 2);
  ASSERT_GE(samples.size(), static_cast<size_t>(kSampleRate / 2));
  // Rising crossings with a margin either side of zero, so that quiet noise (before the tone has
  // reached a loaded sound server) counts for nothing.
  constexpr int kMargin = 1000;
  int rises = 0;
  size_t first = 0, last = 0;
  bool low = false;
  double energy = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    energy += static_cast<double>(samples[i]) * samples[i];
    if (samples[i] < -kMargin) {
      low = true;
    } else if (low && samples[i] > kMargin) {
      low = false;
      if (rises == 0) first = i;
      last = i;
      ++rises;
    }
  }
  ASSERT_GT(rises, 2);
  const double frequency = (rises - 1) * static_cast<double>(kSampleRate) / static_cast<double>(last - first);
  const double rms = std::sqrt(energy / samples.size());
  EXPECT_NEAR(frequency, kToneHz, kToneHz * 0.02) << "level " << rms << ", " << samples.size() << " samples";
  EXPECT_GT(rms, 1000.0);
  std::remove(out.c_str());
}

// The last argument turns the name field into the test's suffix, so names must be unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Formats, WaylandTranscodeTest,
                         ::testing::Values(TFormatCase{"Mp4", "mp4", " -c:v mpeg4 -c:a aac ", "mpeg4", "aac"},
                                           TFormatCase{"Mkv", "mkv", " -pix_fmt yuv420p -c:v libx264 -c:a libvorbis ",
                                                       "h264", "vorbis"}),
                         [](const ::testing::TestParamInfo<TFormatCase> &info) { return info.param.name; });

}  // namespace
}  // namespace lumo
