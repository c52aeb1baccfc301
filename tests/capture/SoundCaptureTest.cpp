// The wave recorder against the test environment's PulseAudio: a tone played into the null sink
// comes back through its monitor source.

// clang-format off
#include <gtest/gtest.h>
#include "CaptureFixture.h"
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <optional>
#include <string_view>
#include <vector>
#include "LogCollector.h"
#include "TestMicrophone.h"
#include "capture/CaptureClock.h"
#include "capture/PauseFlag.h"
#include "capture/CaptureResources.h"
// clang-format on

namespace lumo {
namespace {

using test::TCaptureInput;

constexpr double kToneHz = 1000.0;
constexpr double kToneAmplitude = 0.5;

// Plays a tone (1 kHz unless told) of amplitude 0.5 into the default sink, or another, while alive.
class TTonePlayer {
 public:
  // sink: the default sink when null.
  explicit TTonePlayer(int frequency = static_cast<int>(kToneHz), const char *sink = nullptr) {
    char pattern[] = "/tmp/lumo-tone-XXXXXX";
    const int fd = mkstemp(pattern);
    close(fd);
    file_ = std::string(pattern) + ".wav";
    std::rename(pattern, file_.c_str());
    const std::string make =
        "sox -q -n -r 44100 -c 2 -b 16 " + file_ + " synth 20 sine " + std::to_string(frequency) + " vol 0.5";
    made_ = std::system(make.c_str()) == 0;
    if (!made_) return;
    pid_ = fork();
    if (pid_ == 0) {
      if (sink == nullptr) execlp("paplay", "paplay", file_.c_str(), static_cast<char *>(nullptr));
      const std::string device = std::string("--device=") + sink;
      execlp("paplay", "paplay", device.c_str(), file_.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ~TTonePlayer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::remove(file_.c_str());
  }
  bool Playing() const { return made_ && pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  std::string file_;
  bool made_ = false;
  pid_t pid_ = -1;
};

struct TFormatCase {
  int rate;
  int channels;
  const char *sampleFormat;
};

// Samples of the first channel as values in -1..1.
std::vector<double> FirstChannel(const std::vector<uint8_t> &bytes, const TFormatCase &format) {
  std::vector<double> samples;
  const int bytesPerSample = std::string(format.sampleFormat) == "u8" ? 1 : 2;
  const size_t frame = static_cast<size_t>(bytesPerSample * format.channels);
  for (size_t at = 0; at + frame <= bytes.size(); at += frame) {
    if (bytesPerSample == 1) {
      samples.push_back((bytes[at] - 128) / 128.0);
    } else {
      samples.push_back(static_cast<int16_t>(bytes[at] | (bytes[at + 1] << 8)) / 32768.0);
    }
  }
  return samples;
}

class SoundCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::SoundServerPresent()); }
};

TEST_F(SoundCaptureTest, ToneArrivesAtTheRequestedFormatWithItsFrequencyAndLevel) {
  TTonePlayer tone;
  ASSERT_TRUE(tone.Playing()) << "sox and paplay are needed to play the test tone";
  const TFormatCase cases[] = {{44100, 2, "s16"}, {22050, 1, "u8"}, {48000, 2, "s16"}};
  for (const TFormatCase &row : cases) {
    SCOPED_TRACE(std::to_string(row.rate) + " Hz, " + std::to_string(row.channels) + " channels, " + row.sampleFormat);
    const int bytesPerFrame = row.channels * (std::string(row.sampleFormat) == "u8" ? 1 : 2);
    TCaptureInput input("audio=-1", {{"sample_rate", std::to_string(row.rate)},
                                     {"channels", std::to_string(row.channels)},
                                     {"sample_fmt", row.sampleFormat},
                                     {"wavebufsize", std::to_string(bytesPerFrame * row.rate / 20)}});
    ASSERT_EQ(input.Result(), 0);
    ASSERT_EQ(input.context()->nb_streams, 1u);
    const AVCodecParameters *par = input.context()->streams[0]->codecpar;
    EXPECT_EQ(par->codec_type, AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(par->sample_rate, row.rate);
    EXPECT_EQ(par->ch_layout.nb_channels, row.channels);
    EXPECT_EQ(par->codec_id, std::string(row.sampleFormat) == "u8" ? AV_CODEC_ID_PCM_U8 : AV_CODEC_ID_PCM_S16LE);
    EXPECT_EQ(par->block_align, bytesPerFrame);
    EXPECT_EQ(par->bit_rate, int64_t{row.rate} * bytesPerFrame * 8);
    AVPacket *pkt = av_packet_alloc();
    std::vector<uint8_t> bytes;
    bool first = true;
    while (bytes.size() < static_cast<size_t>(bytesPerFrame * row.rate * 3 / 2)) {
      ASSERT_TRUE(input.Read(pkt));
      EXPECT_EQ(pkt->stream_index, 0);
      if (first) {
        EXPECT_EQ(pkt->pts, 0);  // sound alone: the first buffer starts the clock
        first = false;
      }
      EXPECT_EQ(pkt->size % bytesPerFrame, 0);
      bytes.insert(bytes.end(), pkt->data, pkt->data + pkt->size);
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    // The first buffers may hold the start of the stream; measure one second from the middle.
    std::vector<double> samples = FirstChannel(bytes, row);
    samples.erase(samples.begin(), samples.begin() + row.rate / 4);
    samples.resize(static_cast<size_t>(row.rate));
    double sumSquares = 0;
    double firstCrossing = -1, lastCrossing = -1;
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
      sumSquares += samples[i] * samples[i];
      if (samples[i - 1] < 0 && samples[i] >= 0) {
        const double at = static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
        if (firstCrossing < 0) firstCrossing = at;
        lastCrossing = at;
        ++crossings;
      }
    }
    ASSERT_GT(crossings, 10);
    const double frequency = (crossings - 1) * row.rate / (lastCrossing - firstCrossing);
    const double levelDb = 10 * std::log10(sumSquares / static_cast<double>(samples.size()));
    const double playedDb = 20 * std::log10(kToneAmplitude / std::sqrt(2.0));
    EXPECT_NEAR(frequency, kToneHz, kToneHz * 0.02);
    EXPECT_NEAR(levelDb, playedDb, 1.0);
    std::printf("%d Hz %d ch %s: %.2f Hz, %.2f dBFS (played %.2f dBFS)\n", row.rate, row.channels, row.sampleFormat,
                frequency, levelDb, playedDb);
  }
}

TEST_F(SoundCaptureTest, SoundBeforeTheFirstReadIsDiscardedAndLogged) {
  test::TLogCollector log;
  TCaptureInput input("audio=", {{"wavebufsize", "4410"}});
  ASSERT_EQ(input.Result(), 0);
  EXPECT_TRUE(log.Has("ready for wave recording...\n", AV_LOG_INFO));
  // The null sink's monitor may take a second or so to deliver its first buffer.
  for (int i = 0; i < 300 && !log.Has("not started"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(log.Has("not started, skip wave data 4408 bytes\n")) << log.All();
  AVPacket *pkt = av_packet_alloc();
  ASSERT_TRUE(input.Read(pkt));
  EXPECT_EQ(pkt->pts, 0);
  // Cut down to whole sample frames of 4 bytes; the resampler that follows the clock holds back a
  // few frames of the first buffer.
  EXPECT_EQ(pkt->size % 4, 0);
  EXPECT_NEAR(pkt->size, 4408, 4 * 64);
  EXPECT_TRUE(log.Has("waveIn device opened.\n", AV_LOG_INFO));
  av_packet_free(&pkt);
}

TEST_F(SoundCaptureTest, WithVideoTheSoundWaitsForTheFirstFrame) {
  if (!test::DisplayPresent()) return;
  TCaptureInput input("video=0:audio=-1",
                      {{"video_size", "64x64"}, {"capture_flags", "0"}, {"framerate", "5"}, {"wavebufsize", "8820"}});
  ASSERT_EQ(input.Result(), 0);
  ASSERT_EQ(input.context()->nb_streams, 2u);
  EXPECT_EQ(input.context()->streams[0]->codecpar->codec_type, AVMEDIA_TYPE_VIDEO);
  EXPECT_EQ(input.context()->streams[1]->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);
  AVPacket *pkt = av_packet_alloc();
  int64_t firstVideo = -1, firstAudio = -1;
  for (int i = 0; i < 40 && (firstVideo < 0 || firstAudio < 0); ++i) {
    ASSERT_TRUE(input.Read(pkt));
    int64_t &first = pkt->stream_index == 0 ? firstVideo : firstAudio;
    if (first < 0) first = pkt->pts;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  EXPECT_EQ(firstVideo, 0);
  // Sound from before the first frame is cut off, so no packet starts before it.
  EXPECT_GE(firstAudio, 0);
}

TEST_F(SoundCaptureTest, WithVideoAToneAlreadyPlayingIsThereFromTheFirstFrameOn) {
  if (!test::DisplayPresent()) return;
  const TFormatCase format{44100, 2, "s16"};
  // The player starting just before makes the sink mix seconds ahead, the case in which a late
  // record stream used to hear nothing for up to that long.
  TTonePlayer tone;
  ASSERT_TRUE(tone.Playing()) << "sox and paplay are needed to play the test tone";
  TCaptureInput input("video=0:audio=-1", {{"video_size", "64x64"},
                                           {"capture_flags", "0"},
                                           {"framerate", "25"},
                                           {"sample_rate", "44100"},
                                           {"channels", "2"},
                                           {"sample_fmt", "s16"}});
  ASSERT_EQ(input.Result(), 0);
  AVPacket *pkt = av_packet_alloc();
  int64_t firstVideo = -1, firstAudio = -1;
  std::vector<uint8_t> firstSound;
  // Generous: the default 65536-byte buffers hold 0.37 s each, and the machine may be loaded.
  for (int i = 0; i < 400 && firstSound.size() < 4u * format.rate / 10; ++i) {
    ASSERT_TRUE(input.Read(pkt));
    if (pkt->stream_index == 0 && firstVideo < 0) firstVideo = pkt->pts;
    if (pkt->stream_index == 1) {
      if (firstAudio < 0) firstAudio = pkt->pts;
      firstSound.insert(firstSound.end(), pkt->data, pkt->data + pkt->size);
    }
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  ASSERT_EQ(firstVideo, 0);
  ASSERT_GE(firstAudio, 0) << "no sound packet came";
  EXPECT_LT(firstAudio, 100000) << "the sound starts " << firstAudio / 1000 << " ms after the first frame";
  std::vector<double> samples = FirstChannel(firstSound, format);
  ASSERT_GE(samples.size(), static_cast<size_t>(format.rate / 10));
  samples.resize(static_cast<size_t>(format.rate / 10));
  double sumSquares = 0;
  for (double sample : samples) sumSquares += sample * sample;
  const double levelDb = 10 * std::log10(sumSquares / static_cast<double>(samples.size()) + 1e-12);
  EXPECT_GT(levelDb, 20 * std::log10(kToneAmplitude / std::sqrt(2.0)) - 3.0) << "the first 100 ms are not the tone";
  std::printf("first sound at %.1f ms after the first frame, %.2f dBFS in its first 100 ms\n", firstAudio / 1000.0,
              levelDb);
}

}  // namespace
}  // namespace lumo

namespace lumo {
namespace {

double LevelDb(const std::vector<double> &samples) {
  double sumSquares = 0;
  for (double sample : samples) sumSquares += sample * sample;
  return 10 * std::log10(sumSquares / static_cast<double>(samples.size()) + 1e-12);
}

TEST_F(SoundCaptureTest, PauseKeepsNothingAndTheSoundGoesOnWithoutAGap) {
  const TFormatCase format{44100, 2, "s16"};
  TTonePlayer tone;
  ASSERT_TRUE(tone.Playing()) << "sox and paplay are needed to play the test tone";
  TPauseFlag paused;
  TCaptureInput input("audio=-1", {{"wavebufsize", "17640"},  // 100 ms
                                   {"pause_pointer", std::to_string(paused.Id())}});
  ASSERT_EQ(input.Result(), 0);
  AVPacket *pkt = av_packet_alloc();
  int64_t next = 0;  // where the next packet must start for the sound to have no gap
  int64_t worstJump = 0;
  auto readFor = [&](int64_t duration, std::vector<uint8_t> *sound) {
    const int64_t until = next + duration;
    while (next < until) {
      ASSERT_TRUE(input.Read(pkt));
      worstJump = std::max<int64_t>(worstJump, std::llabs(pkt->pts - next));
      next = pkt->pts + static_cast<int64_t>(pkt->size / 4) * 1000000 / format.rate;
      if (sound != nullptr) sound->insert(sound->end(), pkt->data, pkt->data + pkt->size);
      av_packet_unref(pkt);
    }
  };
  readFor(1000000, nullptr);
  paused.Set(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  int64_t queuedWhilePaused = 0;
  {
    std::lock_guard guard(input.capture()->owned->lock);
    queuedWhilePaused = input.capture()->bufferedBytes;
  }
  paused.Set(false);
  // At most what was recorded before the pause and not yet read: a buffer and a bit.
  EXPECT_LT(queuedWhilePaused, 4 * format.rate / 4) << "sound was kept while paused";
  std::vector<uint8_t> afterResume;
  readFor(1000000, &afterResume);
  av_packet_free(&pkt);
  EXPECT_LT(worstJump, 2000) << "the stamps jump by " << worstJump / 1000 << " ms: the pause left a gap";
  // The queued sound from before the pause comes first, then the tone again right after Resume.
  std::vector<double> samples = FirstChannel(afterResume, format);
  ASSERT_GE(samples.size(), static_cast<size_t>(format.rate / 2));
  const size_t beforePause = static_cast<size_t>(queuedWhilePaused / 4);
  std::vector<double> resumed(samples.begin() + static_cast<long>(beforePause),
                              samples.begin() + static_cast<long>(beforePause) + format.rate / 20);
  EXPECT_GT(LevelDb(resumed), 20 * std::log10(kToneAmplitude / std::sqrt(2.0)) - 3.0)
      << "no tone in the first 50 ms after Resume";
  std::printf("pause of 1.5 s: %lld bytes queued while paused, worst stamp jump %.2f ms\n",
              static_cast<long long>(queuedWhilePaused), worstJump / 1000.0);
}

}  // namespace
}  // namespace lumo

namespace lumo {
namespace {

TEST_F(SoundCaptureTest, TwentyPausesLeaveTheUnpausedTimeOfSoundWithTheToneRightAfterEachResume) {
  const TFormatCase format{44100, 2, "s16"};
  TTonePlayer tone;
  ASSERT_TRUE(tone.Playing()) << "sox and paplay are needed to play the test tone";
  TPauseFlag paused;
  TCaptureInput input("audio=-1", {{"pause_pointer", std::to_string(paused.Id())}});
  ASSERT_EQ(input.Result(), 0);
  AVPacket *pkt = av_packet_alloc();
  std::vector<uint8_t> sound;
  int64_t soundEnd = 0;
  input.context()->flags |= AVFMT_FLAG_NONBLOCK;  // keeps the pauses' lengths
  auto readUntil = [&](std::chrono::steady_clock::time_point until) {
    while (std::chrono::steady_clock::now() < until) {
      const int result = av_read_frame(input.context(), pkt);
      if (result == AVERROR(EAGAIN)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      ASSERT_GE(result, 0);
      soundEnd = pkt->pts + static_cast<int64_t>(pkt->size / 4) * 1000000 / format.rate;
      sound.insert(sound.end(), pkt->data, pkt->data + pkt->size);
      av_packet_unref(pkt);
    }
  };
  using std::chrono::milliseconds;
  auto now = std::chrono::steady_clock::now();
  const auto begin = now;
  std::chrono::steady_clock::duration unpaused{};
  readUntil(now + milliseconds(300));
  unpaused += std::chrono::steady_clock::now() - begin;
  for (int cycle = 0; cycle < 20; ++cycle) {
    paused.Set(true);
    readUntil(std::chrono::steady_clock::now() + milliseconds(200));
    const auto resumed = std::chrono::steady_clock::now();
    paused.Set(false);
    readUntil(resumed + milliseconds(300));
    unpaused += std::chrono::steady_clock::now() - resumed;
  }
  // A last pause, during which what the device still held comes.
  paused.Set(true);
  readUntil(std::chrono::steady_clock::now() + milliseconds(150));
  av_packet_free(&pkt);
  const double unpausedMs = std::chrono::duration<double, std::milli>(unpaused).count();
  const double soundMs = static_cast<double>(sound.size() / 4) * 1000.0 / format.rate;
  EXPECT_NEAR(soundMs, unpausedMs, 40) << "sound kept for the paused time, or lost";
  EXPECT_NEAR(static_cast<double>(soundEnd) / 1000.0, soundMs, 2) << "the stamps have gaps";
  const std::vector<double> samples = FirstChannel(sound, format);
  const double toneDb = 20 * std::log10(kToneAmplitude / std::sqrt(2.0));
  // The tone plays throughout, so no stretch of the kept sound is quiet: neither the sound right
  // after a Resume nor that right before a pause went missing.
  int quiet = 0;
  const size_t window = static_cast<size_t>(format.rate / 100);
  for (size_t from = window; from + window <= samples.size(); from += window) {
    const std::vector<double> part(samples.begin() + static_cast<long>(from),
                                   samples.begin() + static_cast<long>(from + window));
    if (LevelDb(part) < toneDb - 3.0) ++quiet;
  }
  EXPECT_EQ(quiet, 0) << "10 ms stretches without the tone";
  std::printf("20 pauses: %.1f ms of sound for %.1f ms unpaused\n", soundMs, unpausedMs);
}

TEST_F(SoundCaptureTest, SoundReachesTheReaderWithinAFewHundredthsOfASecond) {
  if (!test::DisplayPresent()) return;
  // The default buffers hold 0.37 s each; a recording stopped before the first one filled had no
  // sound at all. A partly filled buffer is handed over after a short while instead.
  TCaptureInput input("video=0:audio=-1", {{"video_size", "64x64"}, {"capture_flags", "0"}, {"framerate", "25"}});
  ASSERT_EQ(input.Result(), 0);
  AVPacket *pkt = av_packet_alloc();
  int64_t lastVideo = 0, soundEnd = 0;
  while (lastVideo < 300000) {
    ASSERT_TRUE(input.Read(pkt));
    if (pkt->stream_index == 0) lastVideo = pkt->pts;
    if (pkt->stream_index == 1) soundEnd = pkt->pts + static_cast<int64_t>(pkt->size / 4) * 1000000 / 44100;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  // By the frame at 0.3 s the sound up to a short time before it has been handed over.
  EXPECT_GT(soundEnd, 150000) << "sound handed over by the frame at 0.3 s ends at " << soundEnd / 1000 << " ms";
  std::printf("by the frame at %.0f ms the sound reached %.0f ms\n", lastVideo / 1000.0, soundEnd / 1000.0);
}

TEST_F(SoundCaptureTest, SoundLostForWantOfABufferIsCountedAndReportedAndTheStampsSkipIt) {
  test::TLogCollector log;
  TCaptureInput input("audio=-1", {{"wavebufsize", "4410"}});  // four buffers of 25 ms
  ASSERT_EQ(input.Result(), 0);
  AVPacket *pkt = av_packet_alloc();
  int64_t next = 0;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(input.Read(pkt));
    next = pkt->pts + static_cast<int64_t>(pkt->size / 4) * 1000000 / 44100;
    av_packet_unref(pkt);
  }
  // Holding the queue's lock stalls the completion thread: the device runs out of buffers.
  {
    std::lock_guard stall(input.capture()->owned->lock);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  }
  int64_t jump = 0;
  for (int i = 0; i < 40 && jump < 100000; ++i) {
    ASSERT_TRUE(input.Read(pkt));
    jump = pkt->pts - next;
    next = pkt->pts + static_cast<int64_t>(pkt->size / 4) * 1000000 / 44100;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  const int64_t lostBytes = input.capture()->owned->lostSoundBytes.load();
  // 600 ms stalled, 100 ms of it in the four buffers.
  EXPECT_GT(lostBytes, 44100 * 4 * 3 / 10);
  EXPECT_LT(lostBytes, 44100 * 4 * 6 / 10);
  EXPECT_TRUE(log.Has("We lost " + std::to_string(lostBytes) + " bytes", AV_LOG_WARNING)) << log.All();
  // The stamps keep the sound after the loss at its time.
  EXPECT_NEAR(static_cast<double>(jump), static_cast<double>(lostBytes) / 4 / 44100 * 1e6, 5000);
  std::printf("stalled 600 ms: %lld bytes lost, the stamps skip %.1f ms\n", static_cast<long long>(lostBytes),
              jump / 1000.0);
}

}  // namespace
}  // namespace lumo

namespace lumo {
namespace {

// A stop as the transcode loop makes it: the host sets the pause flag at the stop instant, then
// reads without blocking until the input answers "try again". Everything recorded up to that
// instant must have come by then, for one source and for a sum whose mix waits for its second.
// The stamps follow the server's timing to a millisecond or two, up to 9 ms on a loaded machine;
// a sum used to lose the mix's wait for its second source (40-70 ms), a single source the
// server's latency (8 ms here).
constexpr double kStopEndToleranceMs = 10.0;
constexpr int kMicrophoneToneHz = 660;

class SoundStopTest : public SoundCaptureTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(SoundStopTest, TheSoundReachesTheStopInstantWithTheToneUpToItsEnd) {
  const TFormatCase format{44100, 2, "s16"};
  TTonePlayer tone;
  ASSERT_TRUE(tone.Playing()) << "sox and paplay are needed to play the test tone";
  // A sum's first source is a microphone with a tone of its own: two captures of one monitor would
  // sum one tone with itself, and a shift of a fraction of its period cancels it.
  std::optional<test::TTestMicrophone> microphone;
  std::optional<TTonePlayer> microphoneTone;
  if (std::string_view(GetParam()).find('+') != std::string_view::npos) {
    microphone.emplace();
    ASSERT_TRUE(microphone->Ok());
    microphoneTone.emplace(kMicrophoneToneHz, test::TTestMicrophone::kSink);
    ASSERT_TRUE(microphoneTone->Playing());
  }
  TPauseFlag stop;
  TCaptureInput input(GetParam(), {{"pause_pointer", std::to_string(stop.Id())}});
  ASSERT_EQ(input.Result(), 0);
  AVPacket *pkt = av_packet_alloc();
  std::vector<uint8_t> sound;
  int64_t soundEnd = 0;
  auto keep = [&] {
    soundEnd = pkt->pts + static_cast<int64_t>(pkt->size / 4) * 1000000 / format.rate;
    sound.insert(sound.end(), pkt->data, pkt->data + pkt->size);
    av_packet_unref(pkt);
  };
  while (soundEnd < 1000000) {
    ASSERT_TRUE(input.Read(pkt));
    keep();
  }
  // Off a buffer's boundary, so that a half-filled buffer is in the device at the stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(17));
  stop.Set(true);
  const int64_t stopAt = CaptureClockNow();
  input.context()->flags |= AVFMT_FLAG_NONBLOCK;
  int result = 0;
  while ((result = av_read_frame(input.context(), pkt)) >= 0) keep();
  const int64_t drainUs = CaptureClockNow() - stopAt;
  av_packet_free(&pkt);
  EXPECT_EQ(result, AVERROR(EAGAIN));
  const int64_t endAt = input.capture()->owned->startTime.load() + soundEnd;
  EXPECT_NEAR(static_cast<double>(endAt - stopAt) / 1000.0, 0.0, kStopEndToleranceMs)
      << "the sound does not end at the stop";
  EXPECT_LT(drainUs, 200000) << "the stop waited too long for the sound";
  // The tone plays through the stop: the last 5 ms kept hold it.
  const std::vector<double> samples = FirstChannel(sound, format);
  const size_t window = static_cast<size_t>(format.rate / 200);
  ASSERT_GE(samples.size(), window);
  const std::vector<double> last(samples.end() - static_cast<long>(window), samples.end());
  EXPECT_GT(LevelDb(last), 20 * std::log10(kToneAmplitude / std::sqrt(2.0)) - 3.0) << "the sound's end is not the tone";
  std::printf("%s: the sound ends %+.1f ms from the stop; the stop's reads took %.1f ms\n", GetParam(),
              static_cast<double>(endAt - stopAt) / 1000.0, static_cast<double>(drainUs) / 1000.0);
}

INSTANTIATE_TEST_SUITE_P(Sources, SoundStopTest, ::testing::Values("audio=-1", "audio=-1+monitor"));

}  // namespace
}  // namespace lumo
