// Choosing the sound source of the capture input: "audio=monitor" records what the default sink
// plays, "audio=-1" the default source, "audio=N" the N-th source of the server's list and "A+B"
// both mixed, with a microphone of the test's own beside the default sink, each playing its own tone.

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
    std::vector<int> heardHz, silentHz;
  };
  const std::string micNumber = std::to_string(number);
  for (const TCase &c :
       {TCase{"monitor", {kSystemHz}, {kMicrophoneHz}}, TCase{"-1", {kMicrophoneHz}, {kSystemHz}},
        TCase{micNumber, {kMicrophoneHz}, {kSystemHz}}, TCase{"-1+monitor", {kMicrophoneHz, kSystemHz}, {}},
        TCase{"monitor+" + micNumber, {kSystemHz, kMicrophoneHz}, {}}}) {
    SCOPED_TRACE("audio=" + c.device);
    const std::vector<double> samples = Record(c.device);
    ASSERT_FALSE(samples.empty());
    // Each source's tone at its own level: the mix sums, it does not halve.
    for (int hz : c.heardHz) {
      const double heard = test::ToneLevel(samples, hz, kRate);
      EXPECT_NEAR(20 * std::log10(heard / kPlayedAmplitude), 0.0, 1.0) << hz << " Hz";
      std::printf("audio=%s: %d Hz at %.4f\n", c.device.c_str(), hz, heard);
    }
    for (int hz : c.silentHz) {
      const double silent = test::ToneLevel(samples, hz, kRate);
      EXPECT_LT(silent, kPlayedAmplitude * kLeakRatio) << hz << " Hz";
      std::printf("audio=%s: %d Hz at %.6f\n", c.device.c_str(), hz, silent);
    }
  }
}

// A microphone that is a filter source over a monitor (how virtual microphones are made, and the
// test's own) used to start a second or more late and then lose sound in bursts: its sink went on
// mixing far ahead for the players it had, since only a record stream on the monitor itself woke it.
constexpr int kSettleSeconds = 3;
TEST(SoundSourceTest, MicrophoneSoundIsThereFromTheFirstFrameOnWithoutDropouts) {
  ASSERT_TRUE(test::SoundServerPresent());
  ASSERT_TRUE(test::DisplayPresent());
  test::TTestMicrophone microphone;
  ASSERT_TRUE(microphone.Ok());
  test::TTonePlayer system(60, kSystemHz);
  test::TTonePlayer mic(60, kMicrophoneHz, test::TTestMicrophone::kSink);
  for (const std::string device : {"-1", "-1+monitor"}) {
    // Nothing records the sinks meanwhile: they settle at the players' latency, seconds ahead.
    std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
    SCOPED_TRACE("audio=" + device);
    test::TCaptureInput input("video=0:audio=" + device, {{"video_size", "64x64"},
                                                          {"capture_flags", "0"},
                                                          {"framerate", "25"},
                                                          {"sample_rate", std::to_string(kRate)},
                                                          {"channels", "1"},
                                                          {"sample_fmt", "s16"}});
    ASSERT_EQ(input.Result(), 0);
    AVPacket *pkt = av_packet_alloc();
    int64_t firstAudio = -1;
    std::vector<double> samples;
    const size_t wanted = static_cast<size_t>(kRate) * 2;
    while (samples.size() < wanted && input.Read(pkt)) {
      if (pkt->stream_index == 1) {
        if (firstAudio < 0) firstAudio = pkt->pts;
        for (int at = 0; at + 1 < pkt->size; at += 2)
          samples.push_back(static_cast<int16_t>(pkt->data[at] | (pkt->data[at + 1] << 8)) / 32768.0);
      }
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    ASSERT_GE(samples.size(), wanted);
    EXPECT_GE(firstAudio, 0);
    EXPECT_LT(firstAudio, 100000) << "the sound starts " << firstAudio / 1000 << " ms after the first frame";
    // Every tenth of a second holds the microphone's tone at its level.
    const std::vector<double> levels = test::ToneLevels(samples, kMicrophoneHz, kRate);
    for (size_t i = 0; i < levels.size(); ++i)
      EXPECT_NEAR(20 * std::log10(levels[i] / kPlayedAmplitude + 1e-9), 0.0, 1.0) << "tenth " << i;
  }
}

}  // namespace
}  // namespace lumo
