/*
 * Opens a screen cast with a default request and checks that its first picture is 1280 x 720 and
 * red all over.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "WaylandSession.h"
#include "platform/pipewire/ScreenCastSource.h"

namespace lumo::platform::pipewire {
namespace {

constexpr int kPictureWaitMs = 5000;

class ScreenCastSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(test::EnterWaylandSession(&error)) << error;
  }
};

TEST_F(ScreenCastSourceTest, FirstPictureOfTheRedOutput) {
  std::string error;
  TPortalRequest request;
  auto source = TScreenCastSource::Open(request, &error);
  ASSERT_NE(source, nullptr) << error;
  EXPECT_EQ(source->Width(), 1280);
  EXPECT_EQ(source->Height(), 720);
  ASSERT_TRUE(source->Stream().WaitForPicture(kPictureWaitMs)) << source->Stream().Failure();
  std::vector<uint8_t> picture(static_cast<size_t>(source->Width()) * source->Height() * 4);
  ASSERT_TRUE(
      source->Stream().CopyPicture(0, 0, source->Width(), source->Height(), picture.data(), source->Width() * 4));
  // The bytes of a pixel are blue, green, red and one that is not checked, so red reads 00 00 ff.
  // The printed index is a byte offset: 5120 is the first pixel of the second row, 1280 * 4 bytes
  // in.
  for (size_t i = 0; i < picture.size(); i += 4) {
    ASSERT_EQ(picture[i + 0], 0x00) << i;
    ASSERT_EQ(picture[i + 1], 0x00) << i;
    ASSERT_EQ(picture[i + 2], 0xff) << i;
  }
}

}  // namespace
}  // namespace lumo::platform::pipewire
