// A Stop right after StartTask (the user pressing Start and Stop at once) on a live capture task:
// every output format the recorder writes must still give a file that ffprobe reads, and the
// task must end as stopped, not as failed.

#include <chrono>
#include <filesystem>
#include <string>

#include "EncoderTestSupport.h"
#include "base/MainThreadCall.h"

namespace lumo::test {
namespace {

using Clock = std::chrono::steady_clock;

const char kInput[] = "video=0:audio=-1";
const char kInputText[] =
    " -f gdicapture  -capture_offset 0,0 -capture_flags +showframe+client+cursor  -s 640x480 -r 25 -ar 44100 -ac 2 "
    "-sample_fmt s16 ";
// What the recorder appends to every format's own options for 640x480, stereo sound at 44100 Hz.
const char kCommonText[] = " -s 640x480 -ac 2  -b:a 128k -ar 44100 -sn -b:v 1000k -qscale 6   -async 1 -vsync 1 ";

struct TFormatCase {
  const char *name;
  const char *extension;
  const char *options;  // the format's own part, as the recorder writes it
};

constexpr TFormatCase kFormats[] = {
    {"mp4", ".mp4", " -c:v mpeg4 -c:a aac"},
    {"swf", ".swf", " -c:a libmp3lame"},
    {"flv", ".flv", " -c:a libmp3lame"},
    {"wmv", ".wmv", " -c:v wmv2 -c:a wmav2"},
    {"mkv", ".mkv", " -pix_fmt yuv420p  -c:v libx264 -preset veryfast "},
    {"avi", ".avi", " -c:v rawvideo"},
    {"webm", ".webm",
     " -f webm  -c:v libvpx -c:a libvorbis -pix_fmt yuv420p -deadline realtime -cpu-used 8 -lag-in-frames 0"},
};

// Milliseconds between StartTask and Stop: from before the worker has begun, through opening the
// encoders and writing the header, to the first frames.
constexpr int kStopDelaysMs[] = {0, 20, 50, 100, 200};

// A Stop waits for the worker to complete the file; far more than that takes on a loaded machine.
constexpr auto kStopLimit = std::chrono::seconds(20);

using StopAfterStart = TLiveEncoderFixture<::testing::TestWithParam<TFormatCase>>;

TEST_P(StopAfterStart, LeavesAReadableFile) {
  const TFormatCase &format = GetParam();
  TTerminateLog events(encoder_);
  for (const int delay : kStopDelaysMs) {
    SCOPED_TRACE("stop " + std::to_string(delay) + " ms after the start");
    const std::string out = dir_ + "/stop" + std::to_string(delay) + format.extension;
    encoder_.ClearTasks();
    ASSERT_EQ(AddJob(encoder_, kInput, kInputText, out, std::string(format.options) + kCommonText), 0);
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

INSTANTIATE_TEST_SUITE_P(RecorderFormats, StopAfterStart, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<TFormatCase> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace lumo::test
