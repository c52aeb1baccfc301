// The loop's decisions on records filled by hand: video sync, decode-time clipping, time-stamp
// fixing, and the progress report.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/filter/Deinterlace.h"
#include "tests/engine/RunFixture.h"

extern "C" {
#include <libavutil/time.h>
}

namespace lumo::test {
namespace {

// A job with one output file (no I/O) holding one stream of the given type.
class OneStream : public ::testing::Test {
 protected:
  // Builds the records by hand and opens no encoder. With a path the output also gets a real I/O
  // context. A failed ASSERT leaves only this function, not the test that called it.
  void Make(const char *format, AVMediaType type, const std::string &path = "") {
    AVFormatContext *oc = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&oc, nullptr, format, path.empty() ? nullptr : path.c_str()), 0);
    auto file = std::make_unique<TOutFile>();
    // The file record takes ownership before anything else can fail; oc stays in use below as a
    // plain pointer to the same context.
    file->Ctx.reset(oc, TOutputContextDeleter());
    if (!path.empty()) {
      ASSERT_GE(avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    }
    auto ost = std::make_unique<TOutStream>();
    ost->St = avformat_new_stream(oc, nullptr);
    ost->St->codecpar->codec_type = type;
    ost->St->time_base = AVRational{1, 25};
    ost->EncCtx.reset(avcodec_alloc_context3(nullptr), TCodecContextDeleter());
    // Stream and encoder both count in 1/25 s, so one unit is one frame period and 50 units are
    // two seconds.
    ost->EncCtx->time_base = AVRational{1, 25};
    ost->EncCtx->codec_type = type;
    job_.OutputFiles.push_back(std::move(file));
    job_.OutputStreams.push_back(std::move(ost));
  }
  TOutStream &Ost() { return *job_.OutputStreams[0]; }
  TTestFFmpeg job_;
};

// Times are in frame periods. SyncOpts is the next output position, and FrameTime plus Duration
// less SyncOpts tells how late the frame is: 12.4 + 1 - 10 = 3.4 periods, which rounds to 3
// frames, that is 2 copies beside the frame itself.
struct TSyncCase {
  const char *Name;
  int Method;
  int64_t SyncOpts;
  double FrameTime;
  double Duration;
  int Frames;
  int64_t SyncOptsAfter;
  const char *Log;  // nullptr: neither dup nor drop
};

// Methods 1 and 2 are constant and variable rate; 0 and 255 take the position from the frame time.
// Halves round to the even number, so 14.5 gives 14 and 17.5 gives 18. The constant-rate rows keep
// position 10 even where 3 frames are due, so the returned count is not yet added to it.
TEST_F(OneStream, VideoSyncDuplicatesDropsAndMovesThePosition) {
  const TSyncCase cases[] = {
      {"cfr 3.4 periods late", 1, 10, 12.4, 1, 3, 10, "*** 2 dup!"},
      {"cfr 1.2 periods early", 1, 10, 8.8, 0, 0, 10, "*** drop!"},
      {"cfr on time", 1, 10, 10, 0, 1, 10, nullptr},
      {"cfr 1.0 early is kept", 1, 10, 9, 0, 1, 10, nullptr},
      {"vfr 0.5 late written once, position kept", 2, 10, 10.5, 0, 1, 10, nullptr},
      {"vfr 0.7 late moves the position", 2, 10, 10.7, 0, 1, 11, nullptr},
      {"vfr 0.7 early dropped", 2, 10, 9.3, 0, 0, 10, "*** drop!"},
      {"passthrough takes the frame time", 0, 10, 14.5, 0, 1, 14, nullptr},
      {"drop method takes the frame time", 255, 10, 17.5, 0, 1, 18, nullptr},
  };
  Make("matroska", AVMEDIA_TYPE_VIDEO);
  for (const TSyncCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TLogCapture log;
    Ost().SyncOpts = c.SyncOpts;
    // The rows share one job and one stream, so position and counters are set afresh for each.
    job_.NbFramesDup = job_.NbFramesDrop = 0;
    EXPECT_EQ(job_.VideoSyncFrameCount(Ost(), c.FrameTime, c.Duration, c.Method), c.Frames);
    EXPECT_EQ(Ost().SyncOpts, c.SyncOptsAfter);
    if (c.Log) {
      EXPECT_EQ(log.Count(c.Log), 1);
    } else {
      EXPECT_FALSE(log.Contains("dup!") || log.Contains("drop!"));
    }
  }
}

TEST_F(OneStream, DuplicationIsLimitedByFramesLeftAndByTheErrorThreshold) {
  Make("matroska", AVMEDIA_TYPE_VIDEO);
  Ost().MaxFrames = 5;
  Ost().FrameNumber = 3;
  // Time 10 against position 0 asks for ten frames, but only 5 - 3 = 2 are left under the limit.
  EXPECT_EQ(job_.VideoSyncFrameCount(Ost(), 10, 0, 1), 2);
  job_.DtsErrorThreshold = 1;  // 30 copies at most
  // The frame limit is lifted so that it can't hide the threshold. Time 40 asks for 40 frames, 39
  // of them copies, which is above 30 times the threshold of 1; the frame is then skipped whole
  // and counted as one drop.
  Ost().MaxFrames = INT64_MAX;
  TLogCapture log;
  EXPECT_EQ(job_.VideoSyncFrameCount(Ost(), 40, 0, 1), 0);
  EXPECT_TRUE(log.Contains("39 frame duplication too large, skipping"));
  EXPECT_EQ(job_.NbFramesDrop, 1);
}

TEST_F(OneStream, AutomaticSyncFollowsTheMuxer) {
  // Matroska and null declare a variable frame rate, but null has no time stamps either, so its
  // frames pass through as they are. Avi and rawvideo declare no variable rate and get the
  // constant one.
  const std::pair<const char *, int> cases[] = {{"avi", 1}, {"matroska", 2}, {"null", 0}, {"rawvideo", 1}};
  for (auto [format, method] : cases) {
    TTestFFmpeg job;
    AVFormatContext *oc = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&oc, nullptr, format, "x"), 0);
    auto file = std::make_unique<TOutFile>();
    file->Ctx.reset(oc, TOutputContextDeleter());
    job.OutputFiles.push_back(std::move(file));
    TOutStream ost;
    EXPECT_EQ(job.ResolveVideoSync(ost), method) << format;
  }
}

// The lowest decode time allowed is 10 + 1 = 11. A presentation time at or after the old decode
// time is lifted to at least 11 as well (5 becomes 11, 12 stays), while one that was already
// before it stays as it is (8 with decode time 9). Row 20/15 is above the limit and passes
// unchanged.
TEST_F(OneStream, DecodeTimeNotAboveThePreviousIsRaised) {
  Make("avi", AVMEDIA_TYPE_VIDEO);  // a muxer that wants strictly increasing decode times
  struct {
    int64_t Pts, Dts, WantPts, WantDts;
  } cases[] = {{12, 10, 12, 11}, {5, 5, 11, 11}, {20, 15, 20, 15}, {8, 9, 8, 11}};
  for (auto c : cases) {
    // Set back for each row, so that no row depends on the times of the one before.
    Ost().LastMuxDts = 10;
    AVPacket *pkt = av_packet_alloc();
    pkt->pts = c.Pts;
    pkt->dts = c.Dts;
    job_.ClipPacketTimes(Ost(), pkt);
    EXPECT_EQ(pkt->dts, c.WantDts) << c.Dts;
    EXPECT_EQ(pkt->pts, c.WantPts) << c.Pts;
    av_packet_free(&pkt);
  }
}

// The time-stamp fixing of one read packet, on an input of a real format.
class Timestamps : public ::testing::Test {
 protected:
  // The extension picks the container, and with it how a jump in time is treated. The clip must
  // exist on disk before Input opens it.
  void Open(const std::string &extension) {
    path_ = TempFile("ts." + extension);
    MakeClip(path_, 1, false);
    job_.Input("", path_);
  }
  void TearDown() override { std::remove(path_.c_str()); }
  TTestFFmpeg job_;
  std::string path_;
};

// The stream expects 1 s and the packet says 61 s. On MPEG-TS the 60 s jump goes into the file's
// offset (0 - 60 s), and the same packet is moved back to 1 s, so it already carries the corrected
// time.
TEST_F(Timestamps, DiscontinuityMovesTheOffsetOnFormatsThatHaveThem) {
  Open("ts");
  TInFile &f = *job_.InputFiles[0];
  TInStream &ist = *job_.InputStreams[0];
  ist.WrapCorrectionDone = true;
  f.TsOffset = 0;
  ist.NextDts = 1000000;
  ist.Pts = 1000000;
  AVPacket *pkt = av_packet_alloc();
  const AVRational tb = ist.St->time_base;
  pkt->dts = av_rescale_q(61000000, AV_TIME_BASE_Q, tb);  // a minute ahead
  pkt->pts = pkt->dts;
  TLogCapture log(llDebug);
  job_.FixPacketTimestamps(f, ist, pkt);
  EXPECT_EQ(f.TsOffset, -60000000);
  // A tick of the 1/90000 time base lasts about 11 microseconds, so the conversion there and back
  // can't be exact; 20 covers it.
  EXPECT_NEAR(av_rescale_q(pkt->dts, tb, AV_TIME_BASE_Q), 1000000, 20);
  EXPECT_TRUE(log.Contains("timestamp discontinuity 60000000, new offset= -60000000"));
  av_packet_free(&pkt);
}

// Matroska isn't expected to jump, so the offset is left alone and each time is judged by itself.
// With 1 s expected and a threshold of 10 s, the decode time of 31 s is 30 s off and is cleared,
// while the presentation time of 2 s is only 1 s off.
TEST_F(Timestamps, InvalidTimesAreDroppedOnOtherFormats) {
  Open("mkv");
  TInFile &f = *job_.InputFiles[0];
  TInStream &ist = *job_.InputStreams[0];
  ist.WrapCorrectionDone = true;
  f.TsOffset = 0;
  job_.DtsErrorThreshold = 10;
  ist.NextDts = 1000000;
  AVPacket *pkt = av_packet_alloc();
  const AVRational tb = ist.St->time_base;
  pkt->dts = av_rescale_q(31000000, AV_TIME_BASE_Q, tb);
  pkt->pts = av_rescale_q(2000000, AV_TIME_BASE_Q, tb);
  TLogCapture log;
  job_.FixPacketTimestamps(f, ist, pkt);
  EXPECT_EQ(pkt->dts, AV_NOPTS_VALUE);
  EXPECT_NE(pkt->pts, AV_NOPTS_VALUE) << "a presentation time within the threshold stays";
  EXPECT_TRUE(log.Contains("invalid dropping"));
  av_packet_free(&pkt);
}

// The offset is added before the scale is applied: (1 s + 2 s) * 2 = 6 s. The other order would
// give 4 s. Matroska counts in milliseconds, so whole seconds convert without loss and the check
// can be exact.
TEST_F(Timestamps, OffsetAndScaleApplyToBothTimes) {
  Open("mkv");
  TInFile &f = *job_.InputFiles[0];
  TInStream &ist = *job_.InputStreams[0];
  ist.WrapCorrectionDone = true;
  f.TsOffset = 2000000;
  ist.TsScale = 2;
  AVPacket *pkt = av_packet_alloc();
  const AVRational tb = ist.St->time_base;
  pkt->dts = av_rescale_q(1000000, AV_TIME_BASE_Q, tb);
  pkt->pts = pkt->dts;
  job_.FixPacketTimestamps(f, ist, pkt);
  EXPECT_EQ(av_rescale_q(pkt->dts, tb, AV_TIME_BASE_Q), 6000000);
  EXPECT_EQ(av_rescale_q(pkt->pts, tb, AV_TIME_BASE_Q), 6000000);
  av_packet_free(&pkt);
}

TEST(Deinterlace, BottomFieldIsRebuiltFromItsNeighbours) {
  TFramePtr frame(av_frame_alloc());
  frame->format = AV_PIX_FMT_GRAY8;
  frame->width = 8;
  frame->height = 8;
  ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
  for (int y = 0; y < 8; ++y)
    std::memset(frame->data[0] + y * frame->linesize[0], y % 2 ? 0 : 200, 8);  // combed: bright top field
  ASSERT_EQ(DeinterlaceInPlace(frame.get()), 0);
  // Inside the picture the bottom field takes the top field's level; at the edges the missing
  // neighbours repeat the nearest line.
  const int want[8] = {200, 175, 200, 200, 200, 200, 200, 100};
  for (int y = 0; y < 8; ++y) EXPECT_EQ(frame->data[0][y * frame->linesize[0] + 3], want[y]) << "line " << y;

  // Only the header fields change from here on; the buffer is still the 8x8 grey one. The refusals
  // must therefore come from checking width and format.
  frame->width = 6;  // not a multiple of 4
  EXPECT_EQ(DeinterlaceInPlace(frame.get()), -1);
  frame->width = 8;
  frame->format = AV_PIX_FMT_RGB24;
  EXPECT_EQ(DeinterlaceInPlace(frame.get()), -1);
}

class Progress : public OneStream {
 protected:
  void SetUp() override {
    path_ = TempFile("progress.mkv");
    Make("matroska", AVMEDIA_TYPE_VIDEO, path_);
    // The handler notes now_ beside each report, so a test that steps now_ itself can tell at
    // which step a report came.
    job_.OnProgress = [this](const TProgressInfo &info) {
      reports_.push_back(info);
      when_.push_back(now_);
    };
  }
  void TearDown() override { std::remove(path_.c_str()); }
  std::string path_;
  std::vector<TProgressInfo> reports_;
  std::vector<int64_t> when_;
  int64_t now_ = 0;
};

TEST_F(Progress, FirstReportComesOneIntervalAfterTheFirstStep) {
  const int64_t start = 1000000000;
  // A step every 40 ms for two seconds.
  for (now_ = start; now_ <= start + 2000000; now_ += 40000) job_.PrintReport(0, false, now_, start);
  EXPECT_EQ(when_, (std::vector<int64_t>{start + 520000, start + 1040000, start + 1560000}));
  // Only 450 ms after the last report, so a throttled call would stay silent here.
  job_.PrintReport(0, true, start + 2010000, start);
  ASSERT_EQ(reports_.size(), 4u);
  EXPECT_EQ(reports_.back().FileIndex, -1) << "the final report always arrives";
}

TEST_F(Progress, NoVideoFrameYetGivesMinusOne) {
  const int64_t start = 1000000000;
  // This call reports nothing; it sets the time from which the next call measures its interval.
  job_.PrintReport(0, false, start, start);
  job_.PrintReport(0, false, start + 600000, start);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].FrameNumber, -1);
  EXPECT_EQ(reports_[0].FPS, -1);
  EXPECT_EQ(reports_[0].CurrentDuration, INT64_MIN);
  EXPECT_EQ(reports_[0].BitRate, -1);
  EXPECT_NE(job_.LastReportLine().find("bitrate=N/A"), std::string::npos);

  // 50 frames in the 2 s since start give 25 fps, and end position 50 at 1/25 s gives 2000000
  // microseconds.
  Ost().FrameNumber = 50;
  Ost().EndPts = 50;  // two seconds at 1/25
  job_.PrintReport(0, false, start + 2000000, start);
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[1].FrameNumber, 50);
  EXPECT_EQ(reports_[1].FPS, 25);
  EXPECT_EQ(reports_[1].CurrentDuration, 2000000);
  EXPECT_NE(job_.LastReportLine().find("frame=   50 fps= 25 q=-1.0 "), std::string::npos) << job_.LastReportLine();
  EXPECT_NE(job_.LastReportLine().find("time=00:00:02.000 "), std::string::npos) << job_.LastReportLine();
}

TEST_F(Progress, FinalReportSummarisesAndWarnsOnEmptyOutput) {
  TLogCapture log;
  job_.PrintReport(0, true, 5000000, 0);
  EXPECT_TRUE(log.Contains("video:0kB audio:0kB subtitle:0 global headers:0kB muxing overhead"));
  EXPECT_TRUE(log.Contains("Output file is empty, nothing was encoded (check -ss / -t / -frames parameters if used)"));
}

TEST_F(Progress, KeyValueBlockEndsWithProgressEnd) {
  const std::string progress = TempFile("progress.txt");
  AVIOContext *pb = nullptr;
  ASSERT_GE(avio_open(&pb, progress.c_str(), AVIO_FLAG_WRITE), 0);
  job_.ProgressAvio.reset(pb);
  Ost().FrameNumber = 10;
  Ost().EndPts = 10;
  job_.VideoSize = 1000;
  // Three calls for the three states of the report: the first starts the interval, the second
  // writes a block that ends in "continue", the last writes the "end" block and closes the file.
  // The text may be read only after that, when the buffered data has reached the disk.
  job_.PrintReport(0, false, 0, 0);
  job_.PrintReport(0, false, 600000, 0);
  job_.PrintReport(-1, true, 700000, 0);
  EXPECT_FALSE(job_.ProgressAvio) << "closed by the last report";
  std::ifstream in(progress);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  EXPECT_NE(s.find("frame=10\n"), std::string::npos) << s;
  // Ten frames of 1/25 s are 0.4 s, written here as 400000.
  EXPECT_NE(s.find("out_time_ms=400000\nout_time=00:00:00.400000\n"), std::string::npos) << s;
  EXPECT_NE(s.find("progress=continue\n"), std::string::npos);
  // 13 is the length of the wanted last line with its line feed, so nothing may follow it.
  EXPECT_EQ(s.substr(s.size() - 13), "progress=end\n");
  std::remove(progress.c_str());
}

}  // namespace
}  // namespace lumo::test
