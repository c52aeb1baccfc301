// A stop that comes before the job has begun (Start and Stop at once) still completes a readable
// file holding the first frame; while the job writes its output a stop no longer breaks the
// writes, but still breaks reads, and a write time-out still ends a write.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "RecorderTexts.h"
#include "tests/engine/RunFixture.h"

extern "C" {
#include <libavutil/time.h>
}

namespace lumo::test {
namespace {

// The recorder's texts of three containers that finish the file in different ways.
const TRecorderFormat kEarlyStopCases[] = {RecorderFormat("mp4"), RecorderFormat("mkv"), RecorderFormat("flv")};

class StopEarly : public ::testing::TestWithParam<TRecorderFormat> {};

TEST_P(StopEarly, StopBeforeTheRunKeepsTheFirstFrame) {
  const TRecorderFormat &c = GetParam();
  const std::string clip = TempFile("early-clip.mkv");
  MakeClip(clip, 2);
  {
    const std::string out = TempFile(std::string("early") + c.Extension);
    std::remove(out.c_str());
    {
      TTestFFmpeg job;
      job.Input("", clip);
      job.Output(c.WithSound, out);
      job.IOBroken = true;
      ASSERT_NO_THROW(job.Transcode()) << job.LastErrMsg;
      EXPECT_FALSE(job.Finished);
      job.Cleanup();
    }
    EXPECT_EQ(RunCommand("ffprobe -v error -show_format -show_streams '" + out + "' 2>&1 >/dev/null"), "");
    const std::string frames = Probe(out, "v", "codec_type");
    EXPECT_EQ(frames, "video");
    // The stop is honoured as soon as one frame has gone out, not at the end of the input.
    const std::string count = RunCommand(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=nb_read_frames -of csv=p=0 '" +
        out + "'");
    EXPECT_GE(std::atoi(count.c_str()), 1) << count;
    EXPECT_LE(std::atoi(count.c_str()), 2) << count;
    std::remove(out.c_str());
  }
  std::remove(clip.c_str());
}

INSTANTIATE_TEST_SUITE_P(Formats, StopEarly, ::testing::ValuesIn(kEarlyStopCases),
                         [](const ::testing::TestParamInfo<TRecorderFormat> &info) {
                           return std::string(info.param.Name);
                         });

TEST(StopShield, WritesOfTheRunGoOnReadsStillBreak) {
  TTestFFmpeg job;
  job.IOBroken = true;
  EXPECT_EQ(job.OutputInterrupt.callback(job.OutputInterrupt.opaque), 1);

  job.WritingOutput = true;
  job.WriteStart = av_gettime();
  EXPECT_EQ(job.OutputInterrupt.callback(job.OutputInterrupt.opaque), 0);
  job.WriteStart = INT64_MAX;
  EXPECT_EQ(job.OutputInterrupt.callback(job.OutputInterrupt.opaque), 0);
  // A write that hangs still ends by its time-out.
  job.WriteStart = av_gettime() - (job.WriteTimeout + 1000) * 1000LL;
  EXPECT_EQ(job.OutputInterrupt.callback(job.OutputInterrupt.opaque), 1);
  // A stop breaks a blocking read at once.
  job.ReadStart = av_gettime();
  EXPECT_EQ(job.InputInterrupt.callback(job.InputInterrupt.opaque), 1);
}

}  // namespace
}  // namespace lumo::test
