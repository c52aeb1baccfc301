// The real-time packet buffer driven directly: producers append, a reader calls read_packet.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "LogCollector.h"
#include "capture/CaptureResources.h"
#include "capture/PacketBuffer.h"

namespace lumo {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kVideo = 0;
constexpr int kAudio = 1;

// The fixture builds by hand the state that read_packet works on: a format context whose priv_data
// is the capture context. No input is opened, so only the tests append packets, set errors and
// read, and each queue state is exactly what a test made it.
class PacketBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_ = avformat_alloc_context();
    // Zeroed memory and no constructor: counters, flags and the queue pointers start at zero,
    // while the C++ members live in owned, which is made and deleted separately.
    c_ = static_cast<TCaptureContext *>(av_mallocz(sizeof(TCaptureContext)));
    s_->priv_data = c_;
    // With a limit of 1000 bytes, ten payload bytes are one percent of fullness.
    s_->max_picture_buffer = 1000;
    c_->formatContext = s_;
    c_->owned = new TCaptureResources;
    c_->audioStreamIndex = kAudio;
  }
  void TearDown() override {
    FreeAll(c_);
    delete c_->owned;
    av_free(c_);
    // avformat_free_context() frees priv_data itself, so the pointer is cleared to keep the
    // context from being freed twice.
    s_->priv_data = nullptr;
    avformat_free_context(s_);
  }

  // Takes the lock for the length of one Append, as a producer does. A test that needs the lock
  // over several steps calls Append directly instead. The fill byte lets the reading side
  // recognise the payload.
  int AppendBytes(int stream, int64_t pts, int size, uint8_t fill = 0) {
    std::lock_guard guard(c_->owned->lock);
    return Append(c_, stream, pts, size, [size, fill](uint8_t *payload) {
      std::memset(payload, fill, static_cast<size_t>(size));
      return true;
    });
  }
  // This is not a mere query: a call moves the drop counter on, and with it the threshold that the
  // next call is held against.
  bool Decide() {
    std::lock_guard guard(c_->owned->lock);
    return DropDecision(c_);
  }

  AVFormatContext *s_ = nullptr;
  TCaptureContext *c_ = nullptr;
};

struct TDropCase {
  int percent;
  bool drops[4];  // the decisions against thresholds 75, 87, 100, 62
};

// Reaching a threshold is enough for a drop. At 62% the buffer holds 620 of 1000 bytes: 75, 87 and
// 100 are not reached, 62 is, so only the fourth decision drops.
TEST_F(PacketBufferTest, DropsByFullnessAcrossTheFourStepCycle) {
  const TDropCase cases[] = {
      {61, {false, false, false, false}}, {62, {false, false, false, true}}, {75, {true, false, false, true}},
      {87, {true, true, false, true}},    {100, {true, true, true, true}},
  };
  test::TLogCollector log;
  for (const TDropCase &row : cases) {
    // Emptying the queue and resetting the counter starts each row at threshold 75 with only its
    // own bytes queued.
    FreeAll(c_);
    c_->dropCounter = 0;
    ASSERT_EQ(AppendBytes(kAudio, 0, row.percent * 10), 0);
    // Eight decisions go round the cycle twice, which shows that it wraps to 75 after the fourth.
    for (int step = 0; step < 8; ++step) {
      EXPECT_EQ(Decide(), row.drops[step % 4]) << row.percent << "% at decision " << step + 1;
    }
  }
  EXPECT_TRUE(log.Has("real-time buffer 100% full! frame dropped!\n", AV_LOG_ERROR));
  EXPECT_TRUE(log.Has("real-time buffer 62% full! frame dropped!\n", AV_LOG_ERROR));
  EXPECT_FALSE(log.Has("real-time buffer 61%"));
}

struct TRoomCase {
  int width, height;
  AVRational rate;
};

// A 1920x1080 frame is 8,294,400 bytes, so a second at 60 fps is 497,664,000, far above the
// configured 31,457,280. The limit therefore has to grow with the video format, and far enough
// that the queued second stays below even the 62% threshold.
TEST_F(PacketBufferTest, VideoRoomHoldsASecondOfFramesBeforeAnyDrop) {
  const TRoomCase cases[] = {{1920, 1080, {60, 1}}, {3840, 2160, {30, 1}}, {2560, 1440, {30000, 1001}}};
  s_->max_picture_buffer = 30 << 20;  // what the demuxer's default comes to after the factor of ten
  c_->videoOn = 1;
  for (const TRoomCase &row : cases) {
    c_->frameSize = row.width * row.height * 4;
    // The rate is a fraction: 14,745,600 bytes times 30000 does not fit 32 bits before the
    // division by 1001, hence the 64-bit product below.
    c_->frameRate = row.rate;
    // A second of frames queued, as when the encoder stalls for a second.
    c_->bufferedBytes = static_cast<int64_t>(c_->frameSize) * row.rate.num / row.rate.den;
    for (int decision = 0; decision < 4; ++decision) {
      EXPECT_FALSE(Decide()) << row.width << "x" << row.height << " decision " << decision;
    }
    EXPECT_LE(ByteLimit(c_), kRealTimeBufferMemoryLimit);
  }
  // The byte count was set without any packet behind it, so it goes back to zero to match the
  // empty queue.
  c_->bufferedBytes = 0;
  // Without video the configured size is the limit.
  c_->videoOn = 0;
  EXPECT_EQ(ByteLimit(c_), 30 << 20);
}

// Append does not look at fullness; the producer of video asks DropDecision first. Audio skips
// that question, so 700 bytes still go in on top of 1500 although a video frame would be refused,
// and reading both brings the count back to zero.
TEST_F(PacketBufferTest, AudioIsQueuedAndCountedWhenTheBufferIsOverFull) {
  ASSERT_EQ(AppendBytes(kAudio, 0, 1500), 0);
  EXPECT_TRUE(Decide());
  ASSERT_EQ(AppendBytes(kAudio, 10, 700), 0);
  EXPECT_EQ(c_->bufferedBytes, 2200);
  AVPacket *pkt = av_packet_alloc();
  EXPECT_EQ(ReadPacket(s_, pkt), 1500);
  av_packet_unref(pkt);
  EXPECT_EQ(ReadPacket(s_, pkt), 700);
  EXPECT_EQ(pkt->pts, 10);
  EXPECT_EQ(c_->bufferedBytes, 0);
  av_packet_free(&pkt);
}

TEST_F(PacketBufferTest, NonBlockingReadOfAnEmptyQueueAnswersAtOnce) {
  test::TLogCollector log;
  s_->flags |= AVFMT_FLAG_NONBLOCK;
  AVPacket *pkt = av_packet_alloc();
  const auto start = Clock::now();
  EXPECT_EQ(ReadPacket(s_, pkt), AVERROR(EAGAIN));
  EXPECT_EQ(ReadPacket(s_, pkt), AVERROR(EAGAIN));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  // The first read marks the capture as started, and the second leaves the mark at 1.
  EXPECT_EQ(c_->owned->started.load(), 1);
  EXPECT_EQ(log.Count("non-block, need read again\n"), 2);
  // The object counts are logged by the first read only.
  EXPECT_EQ(log.Count("Count of GDI objects: "), 1);
  av_packet_free(&pkt);
}

// The packet arrives after 200 ms, and the bound lies below the one-second timeout, so the append
// itself has to wake the reader.
TEST_F(PacketBufferTest, BlockingReadReturnsAPacketAppendedDuringItsWait) {
  AVPacket *pkt = av_packet_alloc();
  std::thread producer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    AppendBytes(kVideo, 42, 16, 0xab);
  });
  const auto start = Clock::now();
  EXPECT_EQ(ReadPacket(s_, pkt), 16);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
  producer.join();
  EXPECT_EQ(pkt->pts, 42);
  EXPECT_EQ(pkt->stream_index, kVideo);
  EXPECT_EQ(pkt->data[15], 0xab);
  av_packet_free(&pkt);
}

TEST_F(PacketBufferTest, BlockingReadOfAnEmptyQueueGivesUpAfterASecond) {
  test::TLogCollector log;
  AVPacket *pkt = av_packet_alloc();
  const auto start = Clock::now();
  EXPECT_EQ(ReadPacket(s_, pkt), AVERROR(EAGAIN));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_TRUE(log.Has("wait timeout, need read again\n"));
  av_packet_free(&pkt);
}

// A stored error is not used up by reporting it: the second read gets it again, and the packet
// queued before it stays where it is.
TEST_F(PacketBufferTest, StoredErrorComesBeforeQueuedPackets) {
  AVPacket *pkt = av_packet_alloc();
  ASSERT_EQ(AppendBytes(kVideo, 0, 8), 0);
  FailCapture(c_, AVERROR(EIO));
  EXPECT_EQ(ReadPacket(s_, pkt), AVERROR(EIO));
  EXPECT_EQ(ReadPacket(s_, pkt), AVERROR(EIO));
  EXPECT_NE(c_->queueHead, nullptr);  // freed at close
  av_packet_free(&pkt);
}

TEST_F(PacketBufferTest, CloseWithoutErrorEndsTheStream) {
  AVPacket *pkt = av_packet_alloc();
  // Closing with no stored error is the normal end, so the read answers end of file instead of an
  // error code.
  c_->owned->closing.store(1);
  EXPECT_EQ(ReadPacket(s_, pkt), AVERROR_EOF);
  av_packet_free(&pkt);
}

TEST_F(PacketBufferTest, ClosingDuringABlockingWaitEndsTheRead) {
  AVPacket *pkt = av_packet_alloc();
  std::thread failer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The error is stored before the event is set, so the woken reader finds it when it looks
    // again and does not take the wake-up for a timeout.
    FailCapture(c_, AVERROR(ENOMEM));
    c_->owned->packetReady.Set();
  });
  EXPECT_EQ(ReadPacket(s_, pkt), AVERROR(ENOMEM));
  failer.join();
  av_packet_free(&pkt);
}

// A fill callback that returns false must leave neither a node in the queue nor bytes in the
// count, or later drop decisions would work with a wrong fullness.
TEST_F(PacketBufferTest, ProducerThatCannotFillItsPacketQueuesNothing) {
  std::lock_guard guard(c_->owned->lock);
  EXPECT_EQ(Append(c_, kVideo, 0, 32, [](uint8_t *) { return false; }), kFillFailed);
  EXPECT_EQ(c_->queueHead, nullptr);
  EXPECT_EQ(c_->bufferedBytes, 0);
}

TEST_F(PacketBufferTest, OrderAndTimeStampsSurviveAReaderStall) {
  // All 60 packets together are 7,770 bytes, under one percent of this limit, so no video is
  // dropped and the second loop can expect each index.
  s_->max_picture_buffer = 1 << 20;
  for (int i = 0; i < 60; ++i) {
    const bool video = i % 3 != 0;
    if (video && Decide()) continue;
    ASSERT_EQ(AppendBytes(video ? kVideo : kAudio, 1000 * i, 100 + i, static_cast<uint8_t>(i)), 0);
  }
  s_->flags |= AVFMT_FLAG_NONBLOCK;
  AVPacket *pkt = av_packet_alloc();
  for (int i = 0; i < 60; ++i) {
    ASSERT_EQ(ReadPacket(s_, pkt), 100 + i);
    EXPECT_EQ(pkt->pts, 1000 * i);
    EXPECT_EQ(pkt->stream_index, i % 3 != 0 ? kVideo : kAudio);
    EXPECT_EQ(pkt->data[0], static_cast<uint8_t>(i));
    av_packet_unref(pkt);
  }
  EXPECT_EQ(ReadPacket(s_, pkt), AVERROR(EAGAIN));
  av_packet_free(&pkt);
}

TEST_F(PacketBufferTest, TwoProducersAndOneReader) {
  constexpr int kPerProducer = 3000;
  static constexpr int kFrameBytes = 3000;  // a few frames fill the limit, so some are dropped
  s_->max_picture_buffer = 20000;
  test::TLogCollector log;
  std::atomic<int> videoQueued{0};
  std::thread video([&] {
    for (int i = 0; i < kPerProducer; ++i) {
      // Decision and append share one hold of the lock, so the audio thread cannot change the
      // fullness between them. Four queued frames are 12,000 of 20,000 bytes, or 60%, and pass;
      // five are 75% and can be dropped.
      std::lock_guard guard(c_->owned->lock);
      if (DropDecision(c_)) continue;
      Append(c_, kVideo, i, kFrameBytes, [i](uint8_t *p) {
        std::memset(p, i & 0xff, kFrameBytes);
        return true;
      });
      ++videoQueued;
    }
  });
  std::thread audio([&] {
    for (int i = 0; i < kPerProducer; ++i) AppendBytes(kAudio, i, 64, static_cast<uint8_t>(i));
  });
  AVPacket *pkt = av_packet_alloc();
  int videoRead = 0, audioRead = 0;
  int64_t lastPts[2] = {-1, -1};
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  bool producersDone = false;
  while (Clock::now() < deadline) {
    const int size = ReadPacket(s_, pkt);
    if (size == AVERROR(EAGAIN)) {
      if (producersDone) break;
      continue;
    }
    ASSERT_GT(size, 0);
    const int stream = pkt->stream_index;
    // Dropped frames leave holes in the video stamps, so they only have to grow, not to follow one
    // another.
    EXPECT_GT(pkt->pts, lastPts[stream]);
    lastPts[stream] = pkt->pts;
    // Both producers fill the payload with the low byte of the stamp, which ties the data to its
    // own packet.
    EXPECT_EQ(pkt->data[size - 1], static_cast<uint8_t>(pkt->pts & 0xff));
    (stream == kVideo ? videoRead : audioRead)++;
    av_packet_unref(pkt);
    // Having caught up does not prove that the video thread is finished. The joins cannot block on
    // the reader, since a full buffer drops frames instead of waiting; whatever was queued
    // meanwhile is read without blocking, and the first EAGAIN after that means the queue is
    // empty.
    if (!producersDone && videoRead == videoQueued.load() && audioRead == kPerProducer) {
      video.join();
      audio.join();
      producersDone = true;
      s_->flags |= AVFMT_FLAG_NONBLOCK;
    }
  }
  // After a timeout the threads still have to be joined, because destroying a joinable std::thread
  // ends the process.
  if (!producersDone) {
    video.join();
    audio.join();
  }
  EXPECT_EQ(audioRead, kPerProducer);
  EXPECT_EQ(videoRead, videoQueued.load());
  // The counter rises by one per decision, kept or dropped, and audio does not touch it.
  EXPECT_EQ(c_->dropCounter, static_cast<uint32_t>(kPerProducer));
  av_packet_free(&pkt);
}

}  // namespace
}  // namespace lumo
