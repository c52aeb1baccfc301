// The test environment's X server: a picture of the root window has the display's size and shows
// what was painted there.

#include <gtest/gtest.h>
// Xlib defines None and Status as macros; it comes after the headers that use those names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/FreeWith.h"

namespace {

// XDestroyImage is a macro: this is the function to free with.
void DestroyImage(XImage *image) {
  XDestroyImage(image);
}

TEST(Display, PictureOfTheRootWindowHasTheDisplaySize) {
  const char *name = std::getenv("DISPLAY");
  ASSERT_TRUE(name && *name) << "DISPLAY is not set: no X server is running for the tests (start one with "
                                "'. scripts/test-env && lumo_env_start')";
  std::unique_ptr<Display, lumo::TFreeWith<XCloseDisplay>> display(XOpenDisplay(nullptr));
  ASSERT_TRUE(display) << "The X server on DISPLAY=" << name << " does not answer";

  int screen = DefaultScreen(display.get());
  Window root = RootWindow(display.get(), screen);
  int width = DisplayWidth(display.get(), screen);
  int height = DisplayHeight(display.get(), screen);
  ASSERT_GT(width, 0);
  ASSERT_GT(height, 0);

  XColor colour{};
  colour.red = 0x1200;
  colour.green = 0x3400;
  colour.blue = 0x5600;
  ASSERT_TRUE(XAllocColor(display.get(), DefaultColormap(display.get(), screen), &colour));
  XSetWindowBackground(display.get(), root, colour.pixel);
  XClearWindow(display.get(), root);
  XSync(display.get(), False);

  std::unique_ptr<XImage, lumo::TFreeWith<DestroyImage>> image(XGetImage(
      display.get(), root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap));
  // The root's own background again, for whatever test uses the display next.
  XSetWindowBackgroundPixmap(display.get(), root, None);
  XClearWindow(display.get(), root);
  XSync(display.get(), False);

  ASSERT_TRUE(image) << "XGetImage of the root window failed";
  EXPECT_EQ(image->width, width);
  EXPECT_EQ(image->height, height);
  const int points[][2] = {{0, 0}, {width - 1, 0}, {width / 2, height / 2}, {0, height - 1}, {width - 1, height - 1}};
  for (const auto &point : points) {
    EXPECT_EQ(XGetPixel(image.get(), point[0], point[1]), colour.pixel) << point[0] << "," << point[1];
  }
}

}  // namespace
