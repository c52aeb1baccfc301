// The portal's screen source on its own, against the test environment's Wayland session: the
// monitor's size and a rectangle partly outside its picture.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "TestPicture.h"
#include "WaylandSession.h"
#include "platform/pipewire/PortalScreenSource.h"

namespace lumo::platform::pipewire {
namespace {

constexpr int kPictureWaitMs = 5000;
constexpr int kPainterReadyMs = 10000;

class PortalSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(test::EnterWaylandSession(&error)) << error;
  }
};

TEST_F(PortalSourceTest, PicturesOfTheMonitorWithBlackOutsideIt) {
  // A moving picture: a compositor sends a later cast pictures only when the screen changes.
  test::TPainter painter(true);
  ASSERT_TRUE(painter.WaitReady(kPainterReadyMs));
  TSourceOpenError error;
  auto source = TPortalScreenSource::Open(0, TPortalRequest{}, &error);
  ASSERT_NE(source, nullptr) << error.reason;
  ASSERT_EQ(source->ScreenWidth(), 1280);
  ASSERT_EQ(source->ScreenHeight(), 720);
  EXPECT_EQ(source->PixelLayout().bitsPerPixel, 32);
  ASSERT_TRUE(source->Stream().WaitForPicture(kPictureWaitMs)) << source->Stream().Failure();
  // 40 x 10 pixels of the bottom-right corner (the painter's background), the rest outside.
  constexpr int kWidth = 100, kHeight = 50;
  std::vector<uint8_t> expected(static_cast<size_t>(kWidth) * kHeight * 4, 0);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 40; ++x) {
      uint8_t *p = &expected[(static_cast<size_t>(y) * kWidth + x) * 4];
      p[0] = p[1] = p[2] = test::kBackground & 0xff;
    }
  }
  std::vector<uint8_t> got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPictureWaitMs);
  do {
    got.assign(expected.size(), 0x55);
    ASSERT_TRUE(source->Stream().CopyPicture(1280 - 40, 720 - 10, kWidth, kHeight, got.data(), kWidth * 4));
    // The fourth byte of a BGRx picture means nothing.
    for (size_t i = 3; i < got.size(); i += 4) got[i] = expected[i];
  } while (got != expected && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(got, expected);
  EXPECT_GT(source->Stream().PicturesReceived(), 0u);
}

TEST_F(PortalSourceTest, AWindowIsRefused) {
  TSourceOpenError error;
  EXPECT_EQ(TPortalScreenSource::Open(12345, TPortalRequest{}, &error), nullptr);
  EXPECT_EQ(error.code, -1);
  EXPECT_EQ(error.reason, "a Wayland session records the whole screen only (video=0), not window 12345");
}

}  // namespace
}  // namespace lumo::platform::pipewire
