// An X server that dies under a running capture: the process lives on, the reader gets an error
// that names the display, and closing the input still works.

// clang-format off
#include <gtest/gtest.h>
#include "CaptureFixture.h"
#include <chrono>
#include <cstdlib>
#include <thread>
#include "LogCollector.h"

extern "C" {
#include <libavutil/opt.h>
}
// clang-format on

namespace lumo {
namespace {

TEST(DisplayLossTest, KilledServerIsAReadErrorNotAnExit) {
  test::TPrivateXServer server("640x480x24");
  ASSERT_TRUE(server.Started()) << "could not start an Xvfb of the test's own";
  test::TLogCollector log;
  // With the border and the pointer, so that every connection of the input sees the loss.
  test::TCaptureInput input("video=0", {{"framerate", "20"}, {"capture_flags", "showframe+cursor"}});
  ASSERT_EQ(input.Result(), 0);
  AVPacket *pkt = av_packet_alloc();
  ASSERT_TRUE(input.Read(pkt));
  av_packet_unref(pkt);
  server.Kill();
  int result = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (result >= 0 && std::chrono::steady_clock::now() < deadline) {
    result = av_read_frame(input.context(), pkt);
    av_packet_unref(pkt);
    if (result == AVERROR(EAGAIN)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      result = 0;
    }
  }
  av_packet_free(&pkt);
  EXPECT_EQ(result, AVERROR(EIO));
  EXPECT_TRUE(log.Has(
      "Failed to capture image: BitBlt() error -2: the connection to display \"" + server.Name() + "\" is lost\n",
      AV_LOG_ERROR))
      << log.All();
  // The reader can name the cause in its own error.
  uint8_t *reason = nullptr;
  ASSERT_GE(av_opt_get(input.context(), "failure_reason", AV_OPT_SEARCH_CHILDREN, &reason), 0);
  EXPECT_STREQ(reinterpret_cast<const char *>(reason),
               ("the screen capture failed: the connection to display \"" + server.Name() + "\" is lost").c_str());
  av_free(reason);
  // A later read gives the same error, and the input closes without the server.
  AVPacket *again = av_packet_alloc();
  EXPECT_EQ(av_read_frame(input.context(), again), AVERROR(EIO));
  av_packet_free(&again);
  const auto start = std::chrono::steady_clock::now();
  input.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(DisplayLossTest, MissingDisplayIsNamedInTheOpenFailure) {
  const char *old = std::getenv("DISPLAY");
  const std::string saved = old != nullptr ? old : "";
  setenv("DISPLAY", ":9997", 1);
  {
    test::TLogCollector log;
    test::TCaptureInput input("video=0", {});
    EXPECT_EQ(input.Result(), AVERROR(EIO));
    EXPECT_TRUE(log.Has("Could not get window DC: GetDC() or GetWindowDC() error -1. cannot open display \":9997\".\n",
                        AV_LOG_ERROR))
        << log.All();
  }
  setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
}  // namespace lumo
