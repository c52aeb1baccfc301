// The grabber's picture pool on a source of the test's own: pictures come back and are lent
// again, and a packet that outlives the pool keeps its picture until it lets go.

#include <gtest/gtest.h>

#include <set>

extern "C" {
#include <libavcodec/packet.h>
}

#include "capture/FramePool.h"

namespace lumo {
namespace {

// Pictures in ordinary memory; counts those alive.
int picturesAlive = 0;

class TMemoryImage : public platform::TScreenImage {
 public:
  // Rows are packed without padding: 64 by 32 pixels make 256 bytes a row and 8192 in all. The
  // vector is never resized, so pixels_ stays valid as long as the image lives.
  TMemoryImage(int width, int height) : bytes_(static_cast<size_t>(width) * 4 * height) {
    pixels_ = bytes_.data();
    bytesPerLine_ = width * 4;
    width_ = width;
    height_ = height;
    ++picturesAlive;
  }
  ~TMemoryImage() override { --picturesAlive; }

 private:
  std::vector<uint8_t> bytes_;
};

// A fixed 64 by 32 screen that needs no display. Grab() succeeds without writing a pixel, so the
// bytes in a picture are those a test put there.
class TMemorySource : public platform::TScreenSource {
 public:
  std::string Name() const override { return "memory"; }
  int ScreenWidth() const override { return 64; }
  int ScreenHeight() const override { return 32; }
  platform::TPixelLayout PixelLayout() const override { return {24, 32, 0xff0000, 0xff00, 0xff, {}}; }
  bool SourceRect(platform::TRect *rect, int *) const override {
    *rect = {0, 0, 64, 32};
    return true;
  }
  // The flag is read on each call, so a test can let the pool make some pictures and then refuse
  // the next one.
  std::unique_ptr<platform::TScreenImage> CreateImage(int width, int height, int *errorCode) override {
    if (refuse) {
      *errorCode = 11;
      return nullptr;
    }
    return std::make_unique<TMemoryImage>(width, height);
  }
  bool Grab(int, int, platform::TScreenImage *, int *) override { return true; }
  platform::TCursorResult GetCursor(platform::TCursorImage *, int *) override {
    return platform::TCursorResult::Hidden;
  }
  std::string ErrorText(int) const override { return "refused"; }
  bool refuse = false;
};

TEST(FramePool, PicturesComeBackAndAreLentAgain) {
  TMemorySource source;
  int error = 0;
  std::unique_ptr<TFramePool> pool = TFramePool::Create(&source, 64, 32, &error);
  ASSERT_TRUE(pool);
  EXPECT_EQ(pool->BytesPerLine(), 256);
  std::set<uint8_t *> seen;
  for (int frame = 0; frame < 50; ++frame) {
    platform::TScreenImage *image = nullptr;
    AVBufferRef *buffer = nullptr;
    ASSERT_TRUE(pool->Get(&image, &buffer, &error));
    // The buffer lends the picture's own memory; no copy lies between the grab and the packet.
    EXPECT_EQ(buffer->data, image->Pixels());
    EXPECT_EQ(buffer->size, 256u * 32u);
    seen.insert(buffer->data);
    // Dropping the only reference hands the picture back before the next Get(), which is why all
    // 50 rounds see the same address.
    av_buffer_unref(&buffer);
  }
  // A reader that keeps up leaves one picture in use: nothing is made per frame.
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(pool->Made(), 1);
}

TEST(FramePool, PacketsOutliveThePoolAndFreeTheirPictures) {
  TMemorySource source;
  int error = 0;
  std::unique_ptr<TFramePool> pool = TFramePool::Create(&source, 64, 32, &error);
  ASSERT_TRUE(pool);
  std::vector<AVPacket *> held;
  for (int i = 0; i < 3; ++i) {
    platform::TScreenImage *image = nullptr;
    AVBufferRef *buffer = nullptr;
    ASSERT_TRUE(pool->Get(&image, &buffer, &error));
    image->Pixels()[0] = static_cast<uint8_t>(i + 1);
    AVPacket *pkt = av_packet_alloc();
    // The packet takes over the one reference from Get(), so buffer must not be released
    // separately; av_packet_free() does that later.
    pkt->buf = buffer;
    pkt->data = buffer->data;
    pkt->size = static_cast<int>(buffer->size);
    held.push_back(pkt);
  }
  // No picture has come back yet, so each of the three calls had to make a new one.
  EXPECT_EQ(pool->Made(), 3);
  EXPECT_EQ(picturesAlive, 3);
  // The pool goes while its three pictures are still lent out. Their memory now hangs on the
  // packets alone.
  pool.reset();
  EXPECT_EQ(picturesAlive, 3) << "pictures still in packets went with the pool";
  // The marks 1, 2 and 3 written before the reset are still there, so the pictures are intact and
  // distinct.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(held[static_cast<size_t>(i)]->data[0], i + 1);
  for (AVPacket *&pkt : held) av_packet_free(&pkt);
  EXPECT_EQ(picturesAlive, 0);
}

TEST(FramePool, SourceThatCannotMakeAPictureIsAnError) {
  TMemorySource source;
  source.refuse = true;
  int error = 0;
  // Create() already needs a picture from the source, so a refusal surfaces here and not at the
  // first Get(). The source's own error code is passed through.
  EXPECT_FALSE(TFramePool::Create(&source, 64, 32, &error));
  EXPECT_EQ(error, 11);
  source.refuse = false;
  std::unique_ptr<TFramePool> pool = TFramePool::Create(&source, 64, 32, &error);
  ASSERT_TRUE(pool);
  platform::TScreenImage *image = nullptr;
  AVBufferRef *first = nullptr, *second = nullptr;
  ASSERT_TRUE(pool->Get(&image, &first, &error));
  source.refuse = true;  // the second picture would have to be made
  // The first picture is still held by its buffer, so there is none to lend again and the pool has
  // to turn to the source.
  EXPECT_FALSE(pool->Get(&image, &second, &error));
  EXPECT_EQ(error, 11);
  av_buffer_unref(&first);
}

}  // namespace
}  // namespace lumo
