// The recorder's input text opening the real capture format against the test environment's X
// display and sound server.

#include <cstdlib>

#include "IoTestSupport.h"
#include "capture/GDICapture.h"

namespace lumo::test {
namespace {

// Fails the test with a message naming the missing server; true when both are there.
bool ServersPresent() {
  // Kept in a variable instead of returning at once, so one run names both servers if both are
  // missing.
  bool present = true;
  for (const char *variable : {"DISPLAY", "PULSE_SERVER"}) {
    const char *value = std::getenv(variable);
    // A variable that is set but empty counts as missing.
    if (!value || !*value) {
      ADD_FAILURE() << "this test needs the " << (variable[0] == 'D' ? "X server (Xvfb)" : "sound server (PulseAudio)")
                    << " of the test environment: " << variable
                    << " is not set; run it through scripts/test or after lumo_env_start";
      present = false;
    }
  }
  return present;
}

class CaptureInputTest : public ::testing::Test {
 protected:
  // "-f gdicapture" is looked up by name, so the format has to be registered before the first job
  // opens it. Once for the suite is enough.
  static void SetUpTestSuite() { RegisterGDICapture(); }
};

TEST_F(CaptureInputTest, RecorderInputTextReachesGdiCapture) {
  // The helper has already recorded a failure, so returning here ends the test as failed, not as
  // skipped.
  if (!ServersPresent()) return;
  TIoTranscoder job;
  const std::string text =
      " -f gdicapture  -capture_offset 0,0 -capture_flags +showframe+client+cursor  -s 320x240 -r 10 -ar 22050 -ac 1 "
      "-sample_fmt s16 ";
  // One input opens both devices: the video becomes stream 0 and the audio stream 1, which the
  // checks below rely on.
  ASSERT_EQ(job.Input(text, "video=0:audio=-1"), 0) << job.LastErrMsg;
  ASSERT_EQ(job.InputStreams.size(), 2u);
  const AVStream *video = job.InputStreams[0]->St;
  const AVStream *audio = job.InputStreams[1]->St;
  EXPECT_EQ(video->codecpar->codec_type, AVMEDIA_TYPE_VIDEO);
  EXPECT_EQ(video->codecpar->width, 320);
  EXPECT_EQ(video->codecpar->height, 240);
  EXPECT_EQ(video->r_frame_rate.num, 10);
  EXPECT_EQ(video->r_frame_rate.den, 1);
  EXPECT_EQ(audio->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);
  EXPECT_EQ(audio->codecpar->sample_rate, 22050);
  EXPECT_EQ(audio->codecpar->ch_layout.nb_channels, 1);
  // The job's own record of the input format has to agree with what the device reported.
  EXPECT_EQ(job.InputStreams[0]->ResampleWidth, 320);
  EXPECT_EQ(job.InputStreams[1]->ResampleSampleRate, 22050);
}

TEST_F(CaptureInputTest, ASettingGdiCaptureDoesNotKnowFails) {
  if (!ServersPresent()) return;
  TIoTranscoder job;
  // As the message shows, "-pix_fmt" is handed to the device as "pixel_format". The device has no
  // such option, so opening must fail instead of dropping the setting silently.
  EXPECT_THROW(job.Input(" -f gdicapture -s 320x240 -pix_fmt bgra", "video=0"), FFmpegException);
  EXPECT_EQ(job.LastErrMsg, "Option pixel_format not found.");
}

}  // namespace
}  // namespace lumo::test
