// A Stop right after StartTask (the user pressing Start and Stop at once) on a live capture task:
// every output format the recorder writes must still give a file that ffprobe reads, and the
// task must end as stopped, not as failed.

#include <chrono>
#include <filesystem>
#include <string>

#include "EncoderTestSupport.h"
#include "RecorderTexts.h"
#include "base/MainThreadCall.h"

namespace lumo::test {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds between StartTask and Stop: from before the worker has begun, through opening the
// encoders and writing the header, to the first frames.
constexpr int kStopDelaysMs[] = {0, 20, 50, 100, 200};

// A Stop waits for the worker to complete the file; far more than that takes on a loaded machine.
constexpr auto kStopLimit = std::chrono::seconds(20);

using StopAfterStart = TLiveEncoderFixture<::testing::TestWithParam<TRecorderFormat>>;

TEST_P(StopAfterStart, LeavesAReadableFile) {
  const TRecorderFormat &format = GetParam();
  TTerminateLog events(encoder_);
  for (const int delay : kStopDelaysMs) {
    SCOPED_TRACE("stop " + std::to_string(delay) + " ms after the start");
    const std::string out = dir_ + "/stop" + std::to_string(delay) + format.Extension;
    encoder_.ClearTasks();
    ASSERT_EQ(AddJob(encoder_, kRecorderInputName, kRecorderInputText, out, format.WithSound), 0);
    encoder_.StartTask(1);
    if (delay > 0) Pump(std::chrono::milliseconds(delay));
    const auto stopAt = Clock::now();
    encoder_.Stop(true);
    EXPECT_LT(Clock::now() - stopAt, kStopLimit);
    ASSERT_TRUE(events.WaitFinal());
    const auto list = events.Events();
    ASSERT_GE(list.size(), 2u);
    const TTerminateInfo &task = list[list.size() - 2];
    EXPECT_EQ(task.TaskIndex, 0);
    EXPECT_FALSE(task.Finished);
    EXPECT_FALSE(task.Exception) << task.ExceptionMsg;
    EXPECT_EQ(task.ExceptionMsg, "");

    ASSERT_TRUE(std::filesystem::exists(out));
    EXPECT_GT(std::filesystem::file_size(out), 0u);
    const std::string streams =
        RunCommand("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + out + "' 2>&1");
    EXPECT_NE(streams.find("video"), std::string::npos) << streams;
    const std::string errors = RunCommand("ffprobe -v error -show_format -show_streams '" + out + "' 2>&1 >/dev/null");
    EXPECT_EQ(errors, "") << out;
    encoder_.ClearTasks();
  }
}

INSTANTIATE_TEST_SUITE_P(RecorderFormats, StopAfterStart, ::testing::ValuesIn(kRecorderFormats),
                         [](const ::testing::TestParamInfo<TRecorderFormat> &info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
}  // namespace lumo::test
