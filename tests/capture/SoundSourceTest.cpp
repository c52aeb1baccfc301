// Choosing the sound source of the capture input: "audio=monitor" records what the default sink
// plays, "audio=-1" the default source and "audio=N" the N-th source of the server's list, with a
// microphone of the test's own beside the default sink, each playing its own tone.

// clang-format off
#include <gtest/gtest.h>
#include "CaptureFixture.h"
#include "TestMicrophone.h"
#include "ToneAmplitude.h"
#include "TonePlayer.h"
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>
#include "platform/pulse/SoundSources.h"
// clang-format on

namespace lumo {
namespace {

constexpr int kRate = 44100;
constexpr int kSystemHz = 440;      // played into the default sink
constexpr int kMicrophoneHz = 660;  // played into the microphone's sink
// ffmpeg's sine source plays at an amplitude of 1/8; the other tone must be at least 40 dB below.
constexpr double kPlayedAmplitude = 0.125;
constexpr double kLeakRatio = 0.01;

// The last second of a mono s16 recording of device of kRecordSeconds. The first record stream on a
// monitor after its players started may get a second or so of silence first; the measure is of the
// steady state.
constexpr int kRecordSeconds = 3;
std::vector<double> Record(const std::string &device) {
  test::TCaptureInput input("audio=" + device,
                            {{"sample_rate", std::to_string(kRate)}, {"channels", "1"}, {"sample_fmt", "s16"}});
  EXPECT_EQ(input.Result(), 0) << device;
  if (input.Result() != 0) return {};
  const size_t wanted = static_cast<size_t>(kRate) * kRecordSeconds;
  std::vector<double> samples;
  AVPacket *pkt = av_packet_alloc();
  while (samples.size() < wanted && input.Read(pkt)) {
    for (int at = 0; at + 1 < pkt->size; at += 2)
      samples.push_back(static_cast<int16_t>(pkt->data[at] | (pkt->data[at + 1] << 8)) / 32768.0);
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  EXPECT_GE(samples.size(), wanted) << device;
  if (samples.size() < wanted) return {};
  return {samples.begin() + static_cast<std::ptrdiff_t>(wanted - kRate),
          samples.begin() + static_cast<std::ptrdiff_t>(wanted)};
}

int MicrophoneDeviceNumber() {
  std::vector<platform::pulse::TSoundSource> sources;
  int errorCode = 0;
  EXPECT_TRUE(platform::pulse::ListSoundSources(&sources, &errorCode)) << errorCode;
  for (size_t i = 0; i < sources.size(); ++i)
    if (sources[i].name == test::TTestMicrophone::kSource) {
      EXPECT_EQ(sources[i].description, test::TTestMicrophone::kDescription);
      return static_cast<int>(i);
    }
  return -1;
}

TEST(SoundSourceTest, EachSourceRecordsItsOwnToneOnly) {
  ASSERT_TRUE(test::SoundServerPresent());
  test::TTestMicrophone microphone;
  ASSERT_TRUE(microphone.Ok());
  test::TTonePlayer system(60, kSystemHz);
  test::TTonePlayer mic(60, kMicrophoneHz, test::TTestMicrophone::kSink);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the players' start

  const int number = MicrophoneDeviceNumber();
  ASSERT_GE(number, 0);
  struct TCase {
    std::string device;
    int heardHz, silentHz;
  };
  for (const TCase &c : {TCase{"monitor", kSystemHz, kMicrophoneHz}, TCase{"-1", kMicrophoneHz, kSystemHz},
                         TCase{std::to_string(number), kMicrophoneHz, kSystemHz}}) {
    SCOPED_TRACE("audio=" + c.device);
    const std::vector<double> samples = Record(c.device);
    ASSERT_FALSE(samples.empty());
    const double heard = test::ToneLevel(samples, c.heardHz, kRate);
    const double silent = test::ToneLevel(samples, c.silentHz, kRate);
    EXPECT_NEAR(20 * std::log10(heard / kPlayedAmplitude), 0.0, 1.0);
    EXPECT_LT(silent, heard * kLeakRatio);
    std::printf("audio=%s: %d Hz at %.4f, %d Hz at %.6f\n", c.device.c_str(), c.heardHz, heard, c.silentHz, silent);
  }
}

}  // namespace
}  // namespace lumo
