// A live recording from the test display and sound server with the recorder's texts: length,
// frame count, the start of sound and picture, and the tone in the sound.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "RecorderTexts.h"
#include "TonePlayer.h"
#include "capture/GDICapture.h"
#include "platform/Event.h"
#include "tests/engine/RunFixture.h"

namespace lumo::test {
namespace {

// The recorder's mkv text, four processors.
const char *const kMkvText = RecorderFormat("mkv").WithSound;
// Wall-clock length of the recording.
constexpr int kRecordMs = 5000;
// How long the first picture may take to arrive before the test gives up waiting for it.
constexpr int kFirstPictureMs = 20000;

// The file may be this much shorter than the wall-clock length: what is still queued when the
// stop comes is not written, and on a loaded machine (or under the sanitizers) the job lags behind
// the capture by up to about a second.
constexpr double kShorterBy = 1.2;
// ...and this much longer: the wall clock starts with the first decoded picture, a little after
// its capture, the job goes on until it sees the stop, and the last frame's period is counted.
constexpr double kLongerBy = 0.6;
constexpr double kFramePeriod = 1.0 / 25;
// Sound comes from the capture in buffers of this length (the default 65536 bytes at 44100 Hz
// stereo): the one being filled at the stop may be missing.
constexpr double kSoundBufferSeconds = 0.4;

// Samples of the first audio stream, mono 16-bit.
std::vector<int16_t> AudioSamples(const std::string &path) {
  const std::string raw = RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a -ac 1 -ar 44100 -f s16le -");
  std::vector<int16_t> s(raw.size() / 2);
  std::memcpy(s.data(), raw.data(), s.size() * 2);
  return s;
}

// Starts the wall clock of the recording with its first picture, so that the time the
// encoders take to open (long under the sanitizers) does not shorten the recording.
class TTimedJob : public TTestFFmpeg {
 public:
  platform::TEvent FirstPicture;

 protected:
  bool HasVideoInputHook() const override { return true; }
  void VideoInputHook(AVFrame *, int64_t, int64_t) override { FirstPicture.Set(); }
};

TEST(LiveRecording, RecorderTextsRecordFiveSecondsOfScreenAndTone) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display: run under scripts/test-env (lumo_env_start)";
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "no sound server: run under scripts/test-env (lumo_env_start)";
  RegisterGDICapture();
  TTonePlayer tone(30);
  usleep(500000);  // the player reaches the sink

  const std::string out = TempFile("live.mkv");
  {
    TTimedJob job;
    job.Input(kRecorderInputText, kRecorderInputName);
    job.Output(kMkvText, out);
    ASSERT_FALSE(HasFailure());
    platform::TEvent done;
    std::thread stopper([&] {
      if (!job.FirstPicture.WaitFor(kFirstPictureMs)) return;
      if (!done.WaitFor(kRecordMs)) job.IOBroken = true;
    });
    EXPECT_NO_THROW(job.Transcode()) << job.LastErrMsg;
    done.Set();
    job.FirstPicture.Set();
    stopper.join();
    job.EmptyOpenCodecLists();
    job.Cleanup();
  }
  const double seconds = kRecordMs / 1000.0;
  const double duration = std::stod(Probe(out, "", "duration"));
  EXPECT_GT(duration, seconds - kShorterBy);
  EXPECT_LT(duration, seconds + kLongerBy);
  // A frame for every period of the video's own length: none lost, none doubled.
  const double videoSpan = VideoSpan(out, kFramePeriod);
  const std::string frames = RunCommand(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=nb_read_frames -of default=nw=1:nk=1 '" +
      out + "'");
  EXPECT_NEAR(std::atoi(frames.c_str()), videoSpan / kFramePeriod, 2) << "video of " << videoSpan << " s";
  const double videoStart = std::stod(Probe(out, "v", "start_time"));
  const double audioStart = std::stod(Probe(out, "a", "start_time"));
  EXPECT_NEAR(videoStart, audioStart, 0.05);

  // The tone is in the last second of the sound.
  const std::vector<int16_t> s = AudioSamples(out);
  ASSERT_GT(s.size(), 44100u * 2);
  int crossings = 0;
  int peak = 0;
  for (size_t i = s.size() - 44100; i < s.size(); ++i) {
    crossings += (s[i - 1] < 0) != (s[i] < 0);
    peak = std::max(peak, std::abs(static_cast<int>(s[i])));
  }
  EXPECT_GT(peak, 1000);
  EXPECT_NEAR(crossings / 2.0, 1000, 20);
  std::remove(out.c_str());
}

// Holds the worker at the top of its loop, as the encoder's Pause does, while Held is set.
class THeldJob : public TTimedJob {
 public:
  std::atomic<bool> Held{false};
  platform::TEvent Released;

 protected:
  void WaitWhilePaused() override {
    if (Held) Released.WaitFor(-1);
  }
};

TEST(LiveRecording, AHeldJobKeepsPictureAndSoundTogether) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display: run under scripts/test-env (lumo_env_start)";
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "no sound server: run under scripts/test-env (lumo_env_start)";
  RegisterGDICapture();
  // Recording, held, recording again (milliseconds).
  constexpr int kBeforeMs = 1500;
  constexpr int kHeldMs = 3000;
  constexpr int kAfterMs = 1500;
  const std::string out = TempFile("held.mkv");
  {
    THeldJob job;
    job.Input(kRecorderInputText, kRecorderInputName);
    job.Output(kMkvText, out);
    ASSERT_FALSE(HasFailure());
    platform::TEvent done;
    std::thread stopper([&] {
      if (!job.FirstPicture.WaitFor(kFirstPictureMs)) return;
      if (done.WaitFor(kBeforeMs)) return;
      job.Held = true;
      done.WaitFor(kHeldMs);
      job.Held = false;
      job.Released.Set();
      if (!done.WaitFor(kAfterMs)) job.IOBroken = true;
    });
    EXPECT_NO_THROW(job.Transcode()) << job.LastErrMsg;
    done.Set();
    job.FirstPicture.Set();
    stopper.join();
    job.EmptyOpenCodecLists();
    job.Cleanup();
  }
  // The frames the queue dropped while the job was held become copies at their place: the
  // picture spans the whole recording, as the sound does.
  const double seconds = (kBeforeMs + kHeldMs + kAfterMs) / 1000.0;
  const double videoEnd = std::stod(Probe(out, "v", "start_time")) + VideoSpan(out, kFramePeriod);
  const double audioEnd = std::stod(Probe(out, "a", "start_time")) + VideoSpan(out, 0.02, "a");
  EXPECT_GT(videoEnd, seconds - kShorterBy);
  EXPECT_NEAR(videoEnd, audioEnd, kSoundBufferSeconds) << "video " << videoEnd << " s, audio " << audioEnd << " s";
  std::remove(out.c_str());
}

}  // namespace
}  // namespace lumo::test
