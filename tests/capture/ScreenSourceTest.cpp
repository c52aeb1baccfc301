// The grabber's X11 source on its own: the shared-memory image and the XGetImage fallback read the
// same pixels, also for a rectangle that reaches past the screen; client area against frame.

// clang-format off
#include <gtest/gtest.h>
#include "CaptureFixture.h"
#include <cstring>
#include "platform/x11/X11ScreenSource.h"
// clang-format on

namespace lumo {
namespace {

using platform::x11::TX11ScreenSource;

// Drives the X11 screen source directly: it opens a source, has it create an image, grabs into
// that image and compares pixels, then checks which window and rectangle a handle resolves to.
// Pixels are read as four bytes in the order blue, green, red and one ignored, with rows stepped
// by BytesPerLine. The fixture's own display connection creates the windows that the source then
// finds.
uint32_t ImagePixel(const platform::TScreenImage &image, int x, int y) {
  const uint8_t *p = image.Pixels() + y * image.BytesPerLine() + x * 4;
  return (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

class ScreenSourceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(test::DisplayPresent()); }
  test::TTestDisplay screen_;
};

TEST_F(ScreenSourceTest, SharedAndPlainImagesReadTheSamePixels) {
  screen_.CreateWindow(1800, 1000, 120, 80, 0x336699, {{5, 5, 10, 10, 0xff00ff}});
  // Both 100 x 100 grabs reach past the 1920 x 1080 screen. From (1790, 990) the window's corner
  // is at image (10, 10) and the last 10 rows are outside; from (1850, 1040) only 70 x 40 pixels
  // are on the screen.
  for (auto [x, y] : {std::pair{1790, 990}, {1850, 1040}}) {
    std::vector<uint8_t> pictures[2];
    int kind = 0;
    for (TX11ScreenSource::TImageKind imageKind :
         {TX11ScreenSource::TImageKind::SharedWhereOffered, TX11ScreenSource::TImageKind::Plain}) {
      platform::TSourceOpenError openError;
      std::unique_ptr<TX11ScreenSource> source = TX11ScreenSource::Open(0, false, &openError);
      ASSERT_TRUE(source);
      int error = 0;
      std::unique_ptr<platform::TScreenImage> image = source->CreateImage(100, 100, &error, imageKind);
      ASSERT_TRUE(image);
      // Without this check a silent fallback would compare the plain image with itself.
      EXPECT_EQ(TX11ScreenSource::IsShared(*image), imageKind == TX11ScreenSource::TImageKind::SharedWhereOffered);
      ASSERT_TRUE(source->Grab(x, y, image.get(), &error)) << error;
      if (x == 1790) {
        EXPECT_EQ(ImagePixel(*image, 9, 9), 0u);           // left of the window: the root's black
        EXPECT_EQ(ImagePixel(*image, 10, 10), 0x336699u);  // the window's corner
        EXPECT_EQ(ImagePixel(*image, 15, 15), 0xff00ffu);
      } else {
        EXPECT_EQ(ImagePixel(*image, 69, 39), 0x336699u);  // the screen's last pixel
        EXPECT_EQ(ImagePixel(*image, 70, 40), 0u);         // beyond the screen: black
      }
      // Copied out because the image dies with this pass of the loop. The comparison below covers
      // whole rows, the ignored fourth bytes included.
      pictures[kind++].assign(image->Pixels(), image->Pixels() + image->BytesPerLine() * 100);
    }
    EXPECT_TRUE(pictures[0] == pictures[1]) << "at " << x << "," << y;
  }
}

TEST_F(ScreenSourceTest, ClientIsTheWindowAndOtherwiseItsTopLevelFrame) {
  Display *d = screen_.display();
  const Window frame = screen_.CreateWindow(100, 100, 300, 200, 0x404040, {});
  XSetWindowAttributes attributes{};
  attributes.background_pixel = 0xc0c0c0;
  const Window client = XCreateWindow(d, frame, 10, 20, 200, 150, 0, CopyFromParent, InputOutput, CopyFromParent,
                                      CWBackPixel, &attributes);
  XMapWindow(d, client);
  XSync(d, False);
  int error = 0;
  platform::TSourceOpenError openError;
  platform::TRect rect{};
  // Opened without the client flag, the inner window's handle resolves to the top-level window
  // around it.
  std::unique_ptr<TX11ScreenSource> whole = TX11ScreenSource::Open(client, false, &openError);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->window(), frame);
  ASSERT_TRUE(whole->SourceRect(&rect, &error));
  EXPECT_EQ(rect.x, 100);
  EXPECT_EQ(rect.width, 300);
  std::unique_ptr<TX11ScreenSource> inner = TX11ScreenSource::Open(client, true, &openError);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->window(), client);
  ASSERT_TRUE(inner->SourceRect(&rect, &error));
  // The rectangle is in screen coordinates: the frame's 100 plus the client's 10, and below 100
  // plus 20.
  EXPECT_EQ(rect.x, 110);
  EXPECT_EQ(rect.y, 120);
  EXPECT_EQ(rect.width, 200);
  EXPECT_EQ(rect.height, 150);
  // An id that belongs to no window must give a null source and the X error code.
  EXPECT_FALSE(TX11ScreenSource::Open(123456789, true, &openError));
  EXPECT_EQ(openError.code, BadWindow);
}

}  // namespace
}  // namespace lumo
