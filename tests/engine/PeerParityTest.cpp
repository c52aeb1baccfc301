// File jobs run through the engine and through the ffmpeg program on the same small clips: the
// packets (stream, pts, dts, size, flags) and the decoded frames (framemd5) must be the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/RunFixture.h"

namespace lumo::test {
namespace {

// The packets of a file as ffprobe lists them, one line each.
std::string Packets(const std::string &path) {
  return RunCommand("ffprobe -v error -show_entries packet=stream_index,pts,dts,size,flags -of csv=p=0 '" + path + "'");
}

// The decoded frames' checksums, without the header lines.
std::string FrameMd5(const std::string &path) {
  return RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f framemd5 - | grep -v '^#'");
}

int PacketCount(const std::string &path, const std::string &stream) {
  const std::string text =
      RunCommand("ffprobe -v error -select_streams " + stream +
                 " -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" + path + "'");
  return text.empty() ? 0 : std::atoi(text.c_str());
}

// Runs the job through the engine into ours and through the ffmpeg program into peer; returns
// the ffmpeg program's messages.
std::string RunBoth(const std::string &input, const std::string &inputOptions, const std::string &outputOptions,
                    const std::string &ours, const std::string &peer) {
  {
    TTestFFmpeg job;
    job.Input(inputOptions, input);
    job.Output(outputOptions, ours);
    EXPECT_NO_THROW(job.Transcode()) << job.LastErrMsg;
  }
  return RunCommand("ffmpeg -nostdin -v error -y " + inputOptions + " -i '" + input + "' " + outputOptions + " '" +
                    peer + "' 2>&1");
}

class PeerParity : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // H.264 with B-frames (negative first decode times) and AAC (priming before 0).
    bframes_ = TempFile("bframes.mp4");
    RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
        "sine=frequency=440:sample_rate=44100 -t 4 -c:v libx264 -g 25 -bf 2 -pix_fmt yuv420p -c:a aac '" +
        bframes_ + "'");
    // A picture that compresses badly, for the size limit.
    busy_ = TempFile("busy.mkv");
    RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 4 -c:v mpeg4 -q:v 2 '" +
               busy_ + "'");
  }
  static void TearDownTestSuite() {
    std::remove(bframes_.c_str());
    std::remove(busy_.c_str());
  }
  static std::string bframes_;
  static std::string busy_;
};
std::string PeerParity::bframes_;
std::string PeerParity::busy_;

TEST_F(PeerParity, JobsGiveTheSamePacketsAndFrames) {
  const struct {
    const char *Name;
    const char *InputOptions;
    const char *OutputOptions;
    const char *Extension;
  } cases[] = {
      // The first GOP of a copy: B-frame delay and audio priming stamped before 0 are kept.
      {"copy", "", "-c copy", "mp4"},
      // Each frame keeps its own time stamp behind a decoder that delays frames.
      {"passthrough", "", "-vsync passthrough -c:v mpeg4 -an", "mkv"},
      {"fps_mode passthrough", "", "-fps_mode:v passthrough -c:v mpeg4 -an", "mkv"},
      {"input -t", "-t 2", "-c:v mpeg4 -c:a aac", "mkv"},
      {"input -to", "-to 2.5", "-c:v mpeg4 -c:a aac", "mkv"},
      {"input -t wins over -to", "-t 1 -to 3", "-c:v mpeg4 -c:a aac", "mkv"},
      {"input -t on a copy", "-t 2", "-c copy", "mkv"},
      {"input -ss -t on a copy", "-ss 1 -t 1.5", "-c copy", "mkv"},
      {"accurate seek", "-ss 1 -accurate_seek -t 2", "-c:v mpeg4 -c:a aac", "mkv"},
      // Later passes of a looped input follow the earlier ones; -1 loops until -t.
      {"stream_loop", "-stream_loop 2", "-c:v mpeg4 -c:a aac", "mkv"},
      {"stream_loop for ever", "-stream_loop -1 -t 9", "-c:v mpeg4 -an", "mkv"},
      {"optional map, disposition, queue size", "",
       "-map 0:v -map 0:s? -map 0:a -disposition:a 0 -disposition:v +forced -max_muxing_queue_size 1024 -c:v mpeg4 "
       "-c:a aac",
       "mkv"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string ours = TempFile(std::string("ours.") + c.Extension);
    const std::string peer = TempFile(std::string("peer.") + c.Extension);
    const std::string messages = RunBoth(bframes_, c.InputOptions, c.OutputOptions, ours, peer);
    ASSERT_FALSE(Packets(peer).empty()) << messages;
    EXPECT_EQ(Packets(ours), Packets(peer));
    EXPECT_EQ(FrameMd5(ours), FrameMd5(peer));
    EXPECT_EQ(
        RunCommand("ffprobe -v error -show_entries stream_disposition=default,forced -of csv=p=0 '" + ours + "'"),
        RunCommand("ffprobe -v error -show_entries stream_disposition=default,forced -of csv=p=0 '" + peer + "'"));
    std::remove(ours.c_str());
    std::remove(peer.c_str());
  }
}

TEST_F(PeerParity, CopyStartsAtTheFirstPacket) {
  const std::string ours = TempFile("copy.mp4");
  TTestFFmpeg job;
  job.Input("", bframes_);
  job.Output(" -c copy", ours);
  ASSERT_NO_THROW(job.Transcode());
  EXPECT_EQ(PacketCount(ours, "v"), 100);
  EXPECT_EQ(Probe(ours, "v", "start_time"), "0.000000");
  std::remove(ours.c_str());
}

TEST_F(PeerParity, LoopedCopyHoldsEveryPass) {
  // The ffmpeg program may write two sound packets with one decode time where a pass ends; a
  // copy here keeps decode times rising (by 1 ms there), so the counts and ends are compared.
  const std::string ours = TempFile("loop.mkv");
  const std::string peer = TempFile("loop-peer.mkv");
  RunBoth(bframes_, "-stream_loop 1", "-c copy", ours, peer);
  EXPECT_EQ(PacketCount(ours, "v"), 200);
  EXPECT_EQ(PacketCount(ours, "a"), PacketCount(peer, "a"));
  EXPECT_EQ(Probe(ours, "", "duration"), Probe(peer, "", "duration"));
  std::remove(ours.c_str());
  std::remove(peer.c_str());
}

TEST_F(PeerParity, InputSeekIsADemuxerSeekUnlessAccurate) {
  // Without -accurate_seek the frames from the key frame before -ss are kept, as with the ffmpeg
  // program's -noaccurate_seek.
  const std::string peer = TempFile("seek-peer.mkv");
  const std::string accurate = TempFile("seek-accurate.mkv");
  RunCommand("ffmpeg -nostdin -v error -y -noaccurate_seek -ss 1.5 -t 1 -i '" + bframes_ + "' -c:v mpeg4 -an '" + peer +
             "'");
  RunCommand("ffmpeg -nostdin -v error -y -ss 1.5 -t 1 -i '" + bframes_ + "' -c:v mpeg4 -an '" + accurate + "'");
  ASSERT_NE(FrameMd5(peer), FrameMd5(accurate)) << "the fixture tells the two seeks apart";
  for (const char *options : {" -ss 1.5 -t 1", " -accurate_seek -noaccurate_seek -ss 1.5 -t 1"}) {
    SCOPED_TRACE(options);
    const std::string ours = TempFile("seek.mkv");
    {
      TTestFFmpeg job;
      job.Input(options, bframes_);
      job.Output(" -c:v mpeg4 -an", ours);
      ASSERT_NO_THROW(job.Transcode());
    }
    EXPECT_EQ(Packets(ours), Packets(peer));
    EXPECT_EQ(FrameMd5(ours), FrameMd5(peer));
    std::remove(ours.c_str());
  }
  std::remove(peer.c_str());
  std::remove(accurate.c_str());
}

TEST_F(PeerParity, SizeLimitWritesNothingOnceReached) {
  const int limit = 100000;
  const std::string options = "-fs " + std::to_string(limit) + " -c:v mpeg4 -f mpegts";
  const std::string ours = TempFile("limit.ts");
  const std::string peer = TempFile("limit-peer.ts");
  RunBoth(busy_, "", options, ours, peer);
  EXPECT_EQ(Packets(ours), Packets(peer)) << "the decoder's delayed frames are not written";

  // An encoder that delays its packets: its flush writes nothing past the limit either.
  const std::string delayed = TempFile("limit-x264.ts");
  {
    TTestFFmpeg job;
    job.Input("", busy_);
    job.Output(" -fs 300000 -c:v libx264 -qp 5 -f mpegts", delayed);
    ASSERT_NO_THROW(job.Transcode());
  }
  std::istringstream lines(RunCommand("ffprobe -v error -show_entries packet=size -of csv=p=0 '" + delayed + "'"));
  int largest = 0;
  for (std::string line; std::getline(lines, line);) largest = std::max(largest, std::atoi(line.c_str()));
  const long size = std::atol(RunCommand("stat -c %s '" + delayed + "'").c_str());
  EXPECT_GT(size, 300000);
  // The last packet starts below the limit; transport-stream headers add 4 bytes in 188.
  EXPECT_LT(size, 300000 + largest * 188 / 184 + 2 * 188);
  std::remove(ours.c_str());
  std::remove(peer.c_str());
  std::remove(delayed.c_str());
}

TEST_F(PeerParity, FilterOnACopiedStreamIsRefused) {
  const char *kText = "Filtering and streamcopy cannot be used together.";
  for (const char *options : {" -c:v copy -vf scale=80:60", " -c:a copy -af volume=2"}) {
    SCOPED_TRACE(options);
    const std::string ours = TempFile("refused.mkv");
    TTestFFmpeg job;
    job.Input("", bframes_);
    TFileOptions o;
    job.InitFileOptions(o);
    int ret = 0;
    try {
      ret = job.OpenOutput(o, options, false, ours, "");
    } catch (const FFmpegException &e) {
      ret = -1;
      EXPECT_STREQ(e.what(), kText);
    }
    job.FreeFileOptions(o);
    EXPECT_LT(ret, 0);
    EXPECT_EQ(job.LastErrMsg, kText);
    const std::string peer =
        RunCommand("ffmpeg -nostdin -v error -y -i '" + bframes_ + "'" + options + " -f null - 2>&1");
    EXPECT_NE(peer.find(kText), std::string::npos) << peer;
  }
}

TEST_F(PeerParity, InputStopBeforeItsStartIsRefused) {
  const char *kText = "-to value smaller than -ss; aborting.";
  TTestFFmpeg job;
  TFileOptions o;
  job.InitFileOptions(o);
  EXPECT_THROW(job.OpenInput(o, " -ss 3 -to 2", bframes_, ""), FFmpegException);
  job.FreeFileOptions(o);
  EXPECT_EQ(job.LastErrMsg, kText);
  const std::string peer = RunCommand("ffmpeg -nostdin -v error -ss 3 -to 2 -i '" + bframes_ + "' -f null - 2>&1");
  EXPECT_NE(peer.find(kText), std::string::npos) << peer;
}

TEST_F(PeerParity, UnknownFpsModeAndDispositionFail) {
  for (const char *options : {" -fps_mode:v sometimes", " -disposition:v nonsense"}) {
    SCOPED_TRACE(options);
    TTestFFmpeg job;
    job.Input("", bframes_);
    TFileOptions o;
    job.InitFileOptions(o);
    bool failed = false;
    try {
      failed = job.OpenOutput(o, options, false, TempFile("bad.mkv"), "") < 0;
      if (!failed) failed = job.TranscodeInit() < 0;
    } catch (const FFmpegException &) {
      failed = true;
    }
    job.FreeFileOptions(o);
    EXPECT_TRUE(failed);
    std::remove(TempFile("bad.mkv").c_str());
  }
}

}  // namespace
}  // namespace lumo::test
