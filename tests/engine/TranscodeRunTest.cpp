// One job from input file to output file on hand-filled records: containers and codecs, the stop,
// read errors, initialisation errors, forced key frames and two-pass files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "RecorderTexts.h"
#include "tests/engine/RunFixture.h"

extern "C" {
#include <libavutil/time.h>
}

namespace lumo::test {
namespace {

// The tests share one clip of five seconds, made once for the suite, because encoding it for each
// test would be slow. They may read it but must not change or remove it. At 25 frames a second it
// holds 125 pictures, the number many checks below start from.
class TranscodeRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clip_ = TempFile("clip.mkv");
    MakeClip(clip_, 5);
  }
  static void TearDownTestSuite() { std::remove(clip_.c_str()); }
  static std::string clip_;
};
std::string TranscodeRun::clip_;

// Name also goes into the output file name, and Extension ends that name. FormatName is the whole
// list ffprobe prints for a container, which is why mkv and webm share "matroska,webm" and wmv
// appears as "asf".
struct TContainerCase {
  const char *Name;
  const char *Extension;
  std::string Options;
  const char *FormatName;  // as ffprobe names it
  const char *VideoCodec;
  const char *AudioCodec;  // nullptr: no audio
};

// The recorder's texts and what ffprobe names in their files.
std::vector<TContainerCase> ContainerCases() {
  return {
      {"mp4", "mp4", RecorderFormat("mp4").WithSound, "mov,mp4,m4a,3gp,3g2,mj2", "mpeg4", "aac"},
      {"swf", "swf", RecorderFormat("swf").WithSound, "swf", "flv1", "mp3"},
      {"flv", "flv", RecorderFormat("flv").WithSound, "flv", "flv1", "mp3"},
      {"wmv", "wmv", RecorderFormat("wmv").WithSound, "asf", "wmv2", "wmav2"},
      {"mkv", "mkv", RecorderFormat("mkv").WithSound, "matroska,webm", "h264", "vorbis"},
      {"avi", "avi", RecorderFormat("avi").WithSound, "avi", "rawvideo", "mp3"},
      {"webm", "webm", RecorderFormat("webm").WithSound, "matroska,webm", "vp8", "vorbis"},
      {"mkv without audio", "mkv", std::string(" -an") + RecorderFormat("mkv").WithoutSound, "matroska,webm", "h264",
       nullptr},
  };
}

int CountFrames(const std::string &path) {
  // The file is decoded to count its frames, so a number in the header isn't enough. No output at
  // all gives -1, which keeps a failed probe apart from a count of 0.
  const std::string frames = RunCommand(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=nb_read_frames -of default=nw=1:nk=1 '" +
      path + "'");
  return frames.empty() ? -1 : std::atoi(frames.c_str());
}

TEST_F(TranscodeRun, RecorderTextsGiveTheirContainerCodecsSizeRateAndLength) {
  for (const TContainerCase &c : ContainerCases()) {
    SCOPED_TRACE(c.Name);
    const std::string out = TempFile(std::string("out-") + c.Name + "." + c.Extension);
    {
      TTestFFmpeg job;
      job.Input("", clip_);
      job.Output(c.Options, out);
      ASSERT_NO_THROW(job.Transcode()) << job.LastErrMsg;
      EXPECT_TRUE(job.Finished);
      // Cleanup comes before the probes, which open the file from other processes and need it
      // complete on disk.
      job.Cleanup();
    }
    EXPECT_EQ(Probe(out, "", "format_name"), c.FormatName);
    EXPECT_EQ(Probe(out, "v", "codec_name"), c.VideoCodec);
    EXPECT_EQ(Probe(out, "v", "width"), "640");
    EXPECT_EQ(Probe(out, "v", "height"), "480");
    EXPECT_NEAR(CountFrames(out), 125, 1);
    if (c.AudioCodec) {
      EXPECT_EQ(Probe(out, "a", "codec_name"), c.AudioCodec);
      EXPECT_EQ(Probe(out, "a", "sample_rate"), "44100");
      EXPECT_EQ(Probe(out, "a", "channels"), "2");
    } else {
      EXPECT_EQ(Probe(out, "a", "codec_name"), "");
    }
    // One frame period of slack, plus a little for floating-point rounding.
    EXPECT_NEAR(VideoSpan(out, 0.04), 5.0, 0.04 + 1e-6);
    // After a failed check the file stays on disk to be looked at.
    if (!HasFailure()) std::remove(out.c_str());
  }
}

// Streams as ffprobe lists them: type, codec, frame size, pixel and sample format, rate, channels.
std::string StreamSummary(const std::string &path) {
  // The compact form prints a line per stream, so two files can be compared as plain strings,
  // stream order included.
  return RunCommand(
      "ffprobe -v error -show_entries "
      "stream=codec_type,codec_name,width,height,pix_fmt,sample_fmt,sample_rate,channels -of compact "
      "'" +
      path + "'");
}

// The installed ffmpeg program serves as the reference: it gets the same clip and the same option
// text, and both files must list the same streams. The pictures themselves aren't compared, and
// the frame counts may differ by one.
TEST_F(TranscodeRun, RecorderTextsMatchTheFFmpegProgram) {
  for (const TContainerCase &c : ContainerCases()) {
    SCOPED_TRACE(c.Name);
    const std::string ours = TempFile(std::string("ours-") + c.Name + "." + c.Extension);
    const std::string theirs = TempFile(std::string("theirs-") + c.Name + "." + c.Extension);
    {
      TTestFFmpeg job;
      job.Input("", clip_);
      job.Output(c.Options, ours);
      ASSERT_NO_THROW(job.Transcode()) << job.LastErrMsg;
      job.Cleanup();
    }
    const std::string log =
        RunCommand("ffmpeg -nostdin -loglevel error -y -i '" + clip_ + "' " + c.Options + " '" + theirs + "' 2>&1");
    // If the program failed there is no file to compare; its messages, caught through 2>&1, then
    // explain why.
    ASSERT_EQ(access(theirs.c_str(), R_OK), 0) << log;
    EXPECT_EQ(StreamSummary(ours), StreamSummary(theirs));
    EXPECT_NEAR(CountFrames(ours), CountFrames(theirs), 1);
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
  }
}

// Two inputs of 5 s and 2 s go into one output in join mode, so the second must start where the
// first ends: 125 + 50 = 175 frames and 7 s.
TEST_F(TranscodeRun, JoinedInputsContinueTheTimeStamps) {
  const std::string second = TempFile("second.mkv");
  MakeClip(second, 2);
  const std::string out = TempFile("joined.mkv");
  {
    TTestFFmpeg job;
    job.Input("", clip_);
    job.Input("", second);
    job.Output(" -c:v mpeg4 -c:a aac -s 320x240", out, true);
    ASSERT_TRUE(job.JoinMode);
    ASSERT_NO_THROW(job.Transcode()) << job.LastErrMsg;
    EXPECT_TRUE(job.Finished);
    job.Cleanup();
  }
  EXPECT_NEAR(CountFrames(out), 175, 1);
  EXPECT_NEAR(VideoSpan(out, 0.04), 7.0, 0.04 + 1e-6);
  // No gap and no step back where the second file begins.
  const std::string pts =
      RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + out +
                 "' | sort -g | awk 'NR>1 && $1-p>0.05 {print p\" \"$1} {p=$1}'");
  // The pipeline sorts the packet times and prints each pair more than 0.05 s apart. Frames are
  // 0.04 s apart, so one missing picture already shows as 0.08 s, and an empty text means no gap.
  EXPECT_EQ(pts, "") << "gaps in the video time stamps";
  EXPECT_NEAR(VideoSpan(out, 0.023, "a"), 7.0, 0.1) << "the sound of both files";
  std::remove(out.c_str());
  std::remove(second.c_str());
}

TEST_F(TranscodeRun, VideoStatisticsFileHasALinePerPacket) {
  const std::string out = TempFile("vstats.mkv");
  const std::string stats = TempFile("vstats.log");
  {
    TTestFFmpeg job;
    job.Input("", clip_);
    // Sound is off, so the lines counted below belong to the 125 pictures alone.
    job.Output(" -c:v mpeg4 -s 64x48 -an -vstats_file " + stats, out);
    ASSERT_NO_THROW(job.Transcode()) << job.LastErrMsg;
    job.Cleanup();
  }
  std::ifstream in(stats);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    EXPECT_EQ(line.rfind("frame= ", 0), 0u) << line;
    EXPECT_NE(line.find(" f_size= "), std::string::npos) << line;
    EXPECT_NE(line.find(" avg_br= "), std::string::npos) << line;
    EXPECT_NE(line.find("type= "), std::string::npos) << line;
  }
  EXPECT_EQ(lines, 125);
  std::remove(out.c_str());
  std::remove(stats.c_str());
}

// Runs against the real clock, so the checks are bounds and not exact times. Reading at native
// rate makes the job last long enough for several reports, and -t 2 ends it after 50 frames.
TEST_F(TranscodeRun, ProgressHandlerDuringARealTimeJob) {
  const std::string out = TempFile("progress.mkv");
  std::vector<TProgressInfo> reports;
  std::vector<int64_t> when;
  int64_t started = 0;
  {
    TTestFFmpeg job;
    job.Input(" -re", clip_);  // native rate: five seconds of wall clock
    job.Output(" -c:v mpeg4 -s 64x48 -an -t 2", out);
    job.OnProgress = [&](const TProgressInfo &info) {
      reports.push_back(info);
      when.push_back(av_gettime() - started);
    };
    // Must be set before Transcode, because the handler holds a reference to it and subtracts it
    // from the time of each report.
    started = av_gettime();
    ASSERT_NO_THROW(job.Transcode()) << job.LastErrMsg;
    job.Cleanup();
  }
  const int64_t elapsed = when.empty() ? 0 : when.back();
  ASSERT_GE(reports.size(), 3u);
  EXPECT_GE(when.front(), 500000) << "the first report comes one interval after the first step";
  // The extra one is for the final report, which isn't throttled: 2.0 s of run time allow 2000000
  // / 500000 + 1 = 5 reports.
  EXPECT_LE(reports.size(), static_cast<size_t>(elapsed / 500000 + 1)) << "reports are throttled to one per 500 ms";
  // The last gap is left out because the final report may follow the one before at once. The 50 ms
  // below the interval allow for the delay between the job's clock and the one read in the
  // handler.
  for (size_t i = 1; i + 1 < when.size(); ++i) EXPECT_GE(when[i] - when[i - 1], 450000);
  EXPECT_EQ(reports.back().FileIndex, -1);
  EXPECT_NEAR(reports.back().FrameNumber, 50, 1);
  // The total is the length set by -t, not the five seconds of the clip.
  EXPECT_EQ(reports.back().TotalDuration, 2000000);
  EXPECT_NEAR(static_cast<double>(reports.back().CurrentDuration), 2000000, 40000);
  EXPECT_GT(reports.back().CurrentSize, 0);
  for (size_t i = 0; i + 1 < reports.size(); ++i) EXPECT_EQ(reports[i].FileIndex, 0);
  std::remove(out.c_str());
}

// The first case keeps the times of the text file. In the second the subtitles overlap (1 to 2.5 s
// and 2 to 3 s), and -fix_sub_duration ends the first where the second begins, so it lasts 2 - 1 =
// 1 s in place of 1.5 s.
TEST_F(TranscodeRun, SubtitlesAreEncodedWithTheirTimes) {
  const struct {
    const char *InputOptions;
    const char *Srt;
    const char *Times;  // pts,duration of each packet
  } cases[] = {
      {"", "1\n00:00:01,000 --> 00:00:02,000\none\n\n2\n00:00:03,000 --> 00:00:04,500\ntwo\n",
       "1.000000,1.000000 3.000000,1.500000 "},
      {" -fix_sub_duration", "1\n00:00:01,000 --> 00:00:02,500\none\n\n2\n00:00:02,000 --> 00:00:03,000\ntwo\n",
       "1.000000,1.000000 2.000000,1.000000 "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.InputOptions);
    const std::string srt = TempFile("subs.srt");
    {
      // The stream lives in its own block so that the text is flushed and closed before ffmpeg
      // reads it.
      std::ofstream f(srt);
      f << c.Srt;
    }
    const std::string in = TempFile("subs-in.mkv");
    // The engine gets one Matroska file with the clip's video and the text as a subrip stream, so
    // the input under test carries both.
    RunCommand("ffmpeg -nostdin -loglevel error -y -i '" + clip_ + "' -i '" + srt +
               "' -map 0:v -map 1 -c:v copy -c:s subrip '" + in + "'");
    const std::string out = TempFile("subs-out.mkv");
    {
      TTestFFmpeg job;
      job.Input(c.InputOptions, in);
      job.Output(" -c:v mpeg4 -s 64x48 -c:s ass", out);
      ASSERT_NO_THROW(job.Transcode()) << job.LastErrMsg;
      job.Cleanup();
    }
    EXPECT_EQ(Probe(out, "s", "codec_name"), "ass");
    // tr turns line feeds into blanks, which is why the wanted text ends with a blank.
    const std::string times =
        RunCommand("ffprobe -v error -select_streams s:0 -show_entries packet=pts_time,duration_time -of csv=p=0 '" +
                   out + "' | tr '\\n' ' '");
    EXPECT_EQ(times, c.Times);
    std::remove(srt.c_str());
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// The wanted counts follow from 25 frames a second: -t 2 gives 50, and -ss 1 leaves 4 s or 100.
// The copy case checks that the time limit also holds for packets that are never encoded.
TEST_F(TranscodeRun, OutputLimitsEndTheStreams) {
  const struct {
    const char *Options;
    int Frames;
  } cases[] = {
      {" -t 2", 50},           {" -frames:v 10", 10}, {" -ss 1", 100},
      {" -ss 1 -t 1", 25},     {" -r 10", 51},  // as the ffmpeg program writes it
      {" -c:v copy -t 2", 50},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Options);
    const std::string out = TempFile("limits.mkv");
    {
      TTestFFmpeg job;
      job.Input("", clip_);
      // The case's options come last, so its -c:v copy replaces the mpeg4 given before it.
      job.Output(std::string(" -c:v mpeg4 -s 64x48 -an") + c.Options, out);
      ASSERT_NO_THROW(job.Transcode()) << job.LastErrMsg;
      EXPECT_TRUE(job.Finished);
      job.Cleanup();
    }
    EXPECT_NEAR(CountFrames(out), c.Frames, 1);
    std::remove(out.c_str());
  }
}

TEST_F(TranscodeRun, SizeLimitEndsTheFile) {
  const std::string out = TempFile("fs.mkv");
  {
    TTestFFmpeg job;
    job.Input("", clip_);
    // Quality 2 makes large pictures, so the limit of 200000 bytes is reached well before the clip
    // ends.
    job.Output(" -c:v mpeg4 -q:v 2 -an -fs 200000", out);
    ASSERT_NO_THROW(job.Transcode()) << job.LastErrMsg;
    job.Cleanup();
  }
  const auto size = std::filesystem::file_size(out);
  // The limit ends the file near the given size and not exactly at it, so the check is a range.
  // The frame count then shows that the job was cut short and the file isn't just small.
  EXPECT_GT(size, 150000u);
  EXPECT_LT(size, 400000u);
  EXPECT_LT(CountFrames(out), 125);
  std::remove(out.c_str());
}

// Writes a file with one DVD subtitle stream: a red 64x32 box at (10,10) from 1 s to 3 s.
void MakeBitmapSubtitles(const std::string &path) {
  AVFormatContext *oc = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&oc, nullptr, "matroska", path.c_str()), 0);
  // From here the holder owns the context, so a failing ASSERT below, which returns at once, still
  // frees it.
  TOutputContextPtr holder(oc);
  const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE);
  ASSERT_NE(codec, nullptr);
  TCodecContextPtr enc(avcodec_alloc_context3(codec));
  enc->width = 640;
  enc->height = 480;
  enc->time_base = AVRational{1, 1000};
  ASSERT_GE(avcodec_open2(enc.get(), codec, nullptr), 0);
  AVStream *st = avformat_new_stream(oc, nullptr);
  // Copied only after the encoder is open, because opening it fills the extra data with the
  // palette that a DVD subtitle stream needs in its header.
  avcodec_parameters_from_context(st->codecpar, enc.get());
  st->time_base = AVRational{1, 1000};
  ASSERT_GE(avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
  ASSERT_GE(avformat_write_header(oc, nullptr), 0);

  // Each pixel of the box is index 1, which the palette below maps to 0xffff0000, opaque red.
  // Entry 0 is fully transparent.
  std::vector<uint8_t> indices(64 * 32, 1);
  uint32_t palette[4] = {0x00000000, 0xffff0000, 0xff00ff00, 0xff0000ff};
  AVSubtitleRect rect{};
  rect.x = 10;
  rect.y = 10;
  rect.w = 64;
  rect.h = 32;
  rect.nb_colors = 4;
  rect.type = SUBTITLE_BITMAP;
  rect.data[0] = indices.data();
  rect.linesize[0] = 64;
  // A bitmap rectangle carries its pixels in data[0] and its palette in data[1], here 4 colours of
  // 4 bytes, hence 16.
  rect.data[1] = reinterpret_cast<uint8_t *>(palette);
  rect.linesize[1] = 16;
  AVSubtitleRect *rects[] = {&rect};
  AVSubtitle sub{};
  sub.start_display_time = 0;
  sub.end_display_time = 2000;
  sub.num_rects = 1;
  // The rectangle, its pixels and its palette are local memory, so the subtitle must not be passed
  // to avsubtitle_free.
  sub.rects = rects;
  // The start is in microseconds, while the display times count milliseconds from it: 1 s + 0 to
  // 2000 ms shows the box from 1 s to 3 s.
  sub.pts = 1000000;
  std::vector<uint8_t> buf(1 << 20);
  const int size = avcodec_encode_subtitle(enc.get(), buf.data(), static_cast<int>(buf.size()), &sub);
  ASSERT_GT(size, 0);
  AVPacket *pkt = av_packet_alloc();
  ASSERT_GE(av_new_packet(pkt, size), 0);
  std::memcpy(pkt->data, buf.data(), static_cast<size_t>(size));
  // The packet states the same span again in the stream's 1/1000 s units: start 1000, length 2000.
  pkt->pts = pkt->dts = 1000;
  pkt->duration = 2000;
  pkt->stream_index = 0;
  ASSERT_GE(av_interleaved_write_frame(oc, pkt), 0);
  av_packet_free(&pkt);
  ASSERT_GE(av_write_trailer(oc), 0);
}

// The red level of a pixel of the frame shown at t seconds.
int RedAt(const std::string &path, double t, int x, int y) {
  const std::string rgb = RunCommand("ffmpeg -nostdin -loglevel error -ss " + std::to_string(t) + " -i '" + path +
                                     "' -frames:v 1 -vf crop=2:2:" + std::to_string(x) + ":" + std::to_string(y) +
                                     ",scale=1:1 -f rawvideo -pix_fmt rgb24 -");
  // Red less green, so that a white or grey spot gives about 0 and pure red about 255. A result of
  // -1000 means ffmpeg didn't return exactly one pixel of three bytes.
  return rgb.size() == 3 ? static_cast<unsigned char>(rgb[0]) - static_cast<unsigned char>(rgb[1]) : -1000;
}

TEST_F(TranscodeRun, BitmapSubtitlesAreOverlaidOnTheirTime) {
  const std::string subs = TempFile("dvdsub.mkv");
  MakeBitmapSubtitles(subs);
  // An ASSERT in the helper returns only from the helper, so the test has to look for the failure
  // itself before it uses the file.
  if (HasFatalFailure()) return;
  const std::string out = TempFile("overlay.mkv");
  {
    TTestFFmpeg job;
    job.Input("", clip_);
    job.Input("", subs);
    job.Output(" -filter_complex \"[0:v][1:s]overlay[v]\" -map [v] -c:v mpeg4 -q:v 2", out);
    ASSERT_NO_THROW(job.Transcode()) << job.LastErrMsg;
    job.Cleanup();
  }
  EXPECT_NEAR(CountFrames(out), 125, 1);
  // The point (40,20) lies inside the box, which covers x 10 to 73 and y 10 to 41. The three times
  // fall before, during and after its display.
  EXPECT_LT(RedAt(out, 0.5, 40, 20), 100) << "no subtitle before 1 s";
  EXPECT_GT(RedAt(out, 2.0, 40, 20), 150) << "the red box from 1 s to 3 s";
  EXPECT_LT(RedAt(out, 4.0, 40, 20), 100) << "cleared after 3 s";
  std::remove(subs.c_str());
  std::remove(out.c_str());
}

TEST_F(TranscodeRun, WatermarkFilterIsApplied) {
  const std::string mark = TempFile("mark.png");
  // The picture must exist before the job starts, because the movie filter opens it when the
  // filter graph is set up.
  RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=red:size=32x32 -frames:v 1 '" + mark + "'");
  const std::string out = TempFile("mark.mp4");
  {
    TTestFFmpeg job;
    job.Input("", clip_);
    job.Output(WithFilter(RecorderFormat("mp4").WithSound,
                          "movie=" + mark + " [watermark]; [in] [watermark] overlay=x=5:y=5 [out]"),
               out);
    ASSERT_NO_THROW(job.Transcode()) << job.LastErrMsg;
    job.Cleanup();
  }
  // The top left corner is red where the test picture has no red there.
  const std::string rgb = RunCommand("ffmpeg -nostdin -loglevel error -i '" + out +
                                     "' -frames:v 1 -vf crop=8:8:10:10,scale=1:1 -f rawvideo -pix_fmt rgb24 -");
  ASSERT_EQ(rgb.size(), 3u);
  // The mark covers x and y from 5 to 36, so the 8x8 spot at (10,10) lies well inside it. The
  // limits are wide because the picture has gone through a lossy encoder.
  EXPECT_GT(static_cast<unsigned char>(rgb[0]), 200);
  EXPECT_LT(static_cast<unsigned char>(rgb[1]), 60);
  EXPECT_NEAR(CountFrames(out), 125, 1);
  std::remove(out.c_str());
  std::remove(mark.c_str());
}

// The stop falls inside the copies of a single input frame: 250 / 25 = 10 are due, and the hook
// raises IOBroken at the fourth. Exactly four hook calls show that the copy loop looks at the stop
// itself and doesn't first finish the burst.
TEST_F(TranscodeRun, StopDuringDuplicationBurstWritesNoMoreCopies) {
  // 25 fps into 250 fps: every input frame is written ten times.
  const std::string out = TempFile("burst.avi");
  {
    TTestFFmpeg job;
    job.Input("", clip_);
    job.Output(" -c:v mpeg4 -s 64x48 -r 250 -an -vsync 1", out);
    job.StopAfterOutputFrames = 4;
    ASSERT_NO_THROW(job.Transcode()) << job.LastErrMsg;
    EXPECT_FALSE(job.Finished);
    EXPECT_EQ(job.OutputHookCalls, 4);
    job.Cleanup();
  }
  EXPECT_EQ(CountFrames(out), 4) << "the stopped file is complete and holds what was written";
  std::remove(out.c_str());
}

// An input whose reads fail once half of the file was read.
struct TFailingInput {
  FILE *File = nullptr;
  int64_t FailAfter = 0;
  int64_t Read = 0;
  static int ReadPacket(void *opaque, uint8_t *buf, int size) {
    auto *self = static_cast<TFailingInput *>(opaque);
    // The limit is checked before a read, so the read that crosses it still delivers its data and
    // the one after it fails.
    if (self->Read >= self->FailAfter) return AVERROR(EIO);
    const size_t n = std::fread(buf, 1, static_cast<size_t>(size), self->File);
    self->Read += static_cast<int64_t>(n);
    // Zero bytes from fread is turned into AVERROR_EOF, since libavformat doesn't take 0 as the
    // end of a stream.
    return n ? static_cast<int>(n) : AVERROR_EOF;
  }
};

// The same broken input runs twice. Without ExitOnError the error counts as the end of the input:
// it is logged, and what was read is encoded and the file finished. With it, Transcode throws.
TEST_F(TranscodeRun, ReadErrorFinishesTheInputUnlessExitOnError) {
  for (int exitOnError : {0, 1}) {
    SCOPED_TRACE(exitOnError);
    TFailingInput input;
    input.File = std::fopen(clip_.c_str(), "rb");
    ASSERT_NE(input.File, nullptr);
    input.FailAfter = static_cast<int64_t>(std::filesystem::file_size(clip_) / 2);
    const int bufSize = 4096;
    // The buffer has to come from av_malloc, because libavformat may free it and put another in
    // its place. That is also why the clean-up below frees pb->buffer and not a pointer kept from
    // here.
    AVIOContext *pb = avio_alloc_context(static_cast<unsigned char *>(av_malloc(bufSize)), bufSize, 0, &input,
                                         TFailingInput::ReadPacket, nullptr, nullptr);
    AVFormatContext *ic = avformat_alloc_context();
    ic->pb = pb;
    // Tells libavformat that the I/O context belongs to the caller, so closing the input leaves pb
    // alone.
    ic->flags |= AVFMT_FLAG_CUSTOM_IO;
    ASSERT_GE(avformat_open_input(&ic, nullptr, nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(ic, nullptr), 0);

    const std::string out = TempFile("readerror.mkv");
    {
      TTestFFmpeg job;
      job.ExitOnError = exitOnError;
      job.AddOpenedInput(ic);
      job.Output(" -c:v mpeg4 -s 64x48 -an", out);
      TLogCapture log;
      if (exitOnError) {
        EXPECT_THROW(job.Transcode(), FFmpegException);
      } else {
        ASSERT_NO_THROW(job.Transcode()) << job.LastErrMsg;
        EXPECT_TRUE(job.Finished);
        EXPECT_TRUE(log.Contains("I/O error")) << "the read error is logged";
      }
      job.EmptyOpenCodecLists();
      job.Cleanup();
    }
    if (!exitOnError) {
      // More than ten pictures show that the half before the error reached the file.
      EXPECT_GT(CountFrames(out), 10);
    }
    // Freed only after the job's clean-up, because the job reads through this context; the FILE
    // behind it is closed last.
    av_freep(&pb->buffer);
    avio_context_free(&pb);
    std::fclose(input.File);
    std::remove(out.c_str());
  }
}

// A caller's own input over a memory buffer: the job reads it through and leaves the I/O context to
// the caller, who frees it after clean-up.
struct TMemoryInput {
  std::vector<uint8_t> Data;
  size_t Pos = 0;
  static int ReadPacket(void *opaque, uint8_t *buf, int size) {
    auto *self = static_cast<TMemoryInput *>(opaque);
    // Pos never passes the size of the data, so the subtraction can't wrap. At the end n is 0 and
    // becomes AVERROR_EOF.
    const size_t n = std::min(static_cast<size_t>(size), self->Data.size() - self->Pos);
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buf, self->Data.data() + self->Pos, n);
    self->Pos += n;
    return static_cast<int>(n);
  }
};

TEST_F(TranscodeRun, CallersOwnInputIOStaysTheCallers) {
  // Declared before the I/O context and kept to the end of the test, since the read callback gets
  // its address.
  TMemoryInput input;
  {
    std::ifstream file(clip_, std::ios::binary);
    input.Data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  ASSERT_FALSE(input.Data.empty());
  const int bufSize = 4096;
  AVIOContext *pb = avio_alloc_context(static_cast<unsigned char *>(av_malloc(bufSize)), bufSize, 0, &input,
                                       TMemoryInput::ReadPacket, nullptr, nullptr);
  ASSERT_NE(pb, nullptr);
  AVFormatContext *ic = avformat_alloc_context();
  ic->pb = pb;
  ic->flags |= AVFMT_FLAG_CUSTOM_IO;
  ASSERT_GE(avformat_open_input(&ic, nullptr, nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(ic, nullptr), 0);

  const std::string out = TempFile("memoryinput.mkv");
  {
    TTestFFmpeg job;
    job.AddOpenedInput(ic);
    job.Output(" -c:v mpeg4 -s 64x48 -an", out);
    ASSERT_NO_THROW(job.Transcode()) << job.LastErrMsg;
    EXPECT_TRUE(job.Finished);
    job.EmptyOpenCodecLists();
    job.Cleanup();
  }
  // Equal only if reading went on to the last byte; a job that stopped early would leave Pos short
  // of the size.
  EXPECT_EQ(input.Pos, input.Data.size()) << "the whole buffer was read";
  EXPECT_EQ(CountFrames(out), 125);
  // Freeing it here would be a double free had the input's clean-up closed it.
  av_freep(&pb->buffer);
  avio_context_free(&pb);
  std::remove(out.c_str());
}

// Both streams are switched off, and the job must fail before the output is opened. The check for
// the file comes after Cleanup, so neither step may leave one behind.
TEST_F(TranscodeRun, OutputWithoutStreamsFailsAndLeavesNoFile) {
  const std::string out = TempFile("nostreams.mkv");
  TTestFFmpeg job;
  job.Input("", clip_);
  job.Output(" -vn -an", out);
  TLogCapture log;
  try {
    job.Transcode();
    // Reached only if Transcode returns, so a missing exception fails the test.
    ADD_FAILURE() << "no exception";
  } catch (const FFmpegException &e) {
    EXPECT_STREQ(e.what(), "Output file #0 does not contain any stream");
  }
  EXPECT_FALSE(log.Contains("Stream mapping:")) << "no header, no mapping";
  job.Cleanup();
  EXPECT_FALSE(std::filesystem::exists(out));
}

// Only says that there is an input hook, which is all that the check against stream copy needs.
class HookedFFmpeg : public TTestFFmpeg {
 protected:
  bool HasVideoInputHook() const override { return true; }
};

// Copied packets go from input to output without being decoded, so a hook would get no pictures.
// The clash is reported by Transcode, while Output still accepts the options.
TEST_F(TranscodeRun, VideoCopyWithVideoHookIsRefused) {
  const std::string out = TempFile("copyhook.mkv");
  HookedFFmpeg job;
  job.Input("", clip_);
  job.Output(" -c:v copy -an", out);
  EXPECT_THROW(job.Transcode(), FFmpegException);
  EXPECT_EQ(job.LastErrMsg, "-vcodec copy and VideoHook are incompatible (frames are not decoded)");
  job.Cleanup();
}

TEST_F(TranscodeRun, StreamCopyKeepsEveryPacket) {
  const std::string out = TempFile("copy.mkv");
  {
    TTestFFmpeg job;
    job.Input("", clip_);
    job.Output(" -c copy", out);
    ASSERT_NO_THROW(job.Transcode()) << job.LastErrMsg;
    job.Cleanup();
  }
  // The codecs are those of the clip itself, which shows that nothing was encoded again. Packets
  // are counted here, not decoded frames.
  EXPECT_EQ(Probe(out, "v", "codec_name"), "mpeg4");
  EXPECT_EQ(Probe(out, "a", "codec_name"), "pcm_s16le");
  const std::string frames = RunCommand(
      "ffprobe -v error -count_packets -select_streams v:0 -show_entries "
      "stream=nb_read_packets -of default=nw=1:nk=1 '" +
      out + "'");
  EXPECT_EQ(std::atoi(frames.c_str()), 125);
  std::remove(out.c_str());
}

// Encoded packets go to the muxer as they come without bit-stream filters, through the chain
// with them: both ways every packet arrives with the same times, and the stream's end is the same.
TEST_F(TranscodeRun, EncodedPacketsReachTheFileWithAndWithoutBitstreamFilters) {
  std::vector<std::string> packetTimes;
  std::vector<int64_t> ends;
  // The null filter hands packets on unchanged, so two in a row exercise the whole chain without
  // altering what should arrive.
  for (const char *filters : {"", " -bsf:v null,null"}) {
    const std::string out = TempFile("bsf.mkv");
    {
      TTestFFmpeg job;
      job.Input("", clip_);
      job.Output(std::string(" -c:v mpeg4 -s 64x48 -c:a pcm_s16le") + filters, out);
      ASSERT_NO_THROW(job.Transcode()) << job.LastErrMsg;
      // Read before Cleanup, while the stream records are still there.
      ends.push_back(job.OutputStreams[0]->EndPts);
      job.Cleanup();
    }
    packetTimes.push_back(
        RunCommand("ffprobe -v error -show_entries packet=stream_index,pts,duration -of csv=p=0 '" + out + "'"));
    std::remove(out.c_str());
  }
  // 125 pictures among the sound's packets, in the same order with the same times.
  std::istringstream lines(packetTimes[0]);
  // Each line begins with the stream index, and the video is stream 0, so lines that start with
  // "0," are pictures and the others sound.
  std::string line;
  int pictures = 0, sounds = 0;
  while (std::getline(lines, line)) (line.rfind("0,", 0) == 0 ? pictures : sounds) += 1;
  EXPECT_EQ(pictures, 125);
  EXPECT_GT(sounds, 0);
  EXPECT_EQ(packetTimes[0], packetTimes[1]);
  // Matroska counts in milliseconds, so a five-second clip ends near 5000.
  EXPECT_GT(ends[0], 4900);
  EXPECT_EQ(ends[0], ends[1]);
}

TEST_F(TranscodeRun, ForcedKeyFrameTimesAreSortedInCodecTimeBase) {
  const std::string out = TempFile("kf.mkv");
  TTestFFmpeg job;
  job.Input("", clip_);
  // The times are given out of order on purpose. A key-frame distance of 600 is longer than the
  // whole clip, so after the first frame the encoder has no regular key frame to add and the
  // forced ones stand out.
  job.Output(" -c:v mpeg4 -s 64x48 -g 600 -an -force_key_frames 0,5,2", out);
  ASSERT_NO_THROW(job.Transcode()) << job.LastErrMsg;
  // In units of 1/25 s the times 0, 2 and 5 s become 0, 50 and 125.
  EXPECT_EQ(job.OutputStreams[0]->ForcedKfPts, (std::vector<int64_t>{0, 50, 125}));
  job.Cleanup();
  // The clip ends before 5 s: key frames at 0 and 2 s only.
  const std::string keys = RunCommand(
      "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,flags -of "
      "csv=p=0 '" +
      out + "' | grep K | cut -d, -f1 | tr '\\n' ' '");
  // grep keeps the packets flagged K, cut keeps their time, and tr joins the lines with blanks,
  // which leaves one at the end.
  EXPECT_EQ(keys, "0.000000 2.000000 ");
  std::remove(out.c_str());
}

// Without a name in the options the log goes to the current directory, so the test works in a
// directory of its own. TempFile must give absolute paths for this, as the clip is opened after
// the change.
TEST_F(TranscodeRun, FirstPassWritesTheDefaultLogFile) {
  const auto dir = std::filesystem::path(TempFile("pass1"));
  std::filesystem::create_directories(dir);
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  {
    TTestFFmpeg job;
    job.Input("", clip_);
    job.Output(" -c:v mpeg4 -s 64x48 -an -pass 1", "pass1.mkv");
    // EXPECT and not ASSERT: an early return would leave the whole test program in the wrong
    // directory.
    EXPECT_NO_THROW(job.Transcode()) << job.LastErrMsg;
    job.Cleanup();
  }
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(std::filesystem::exists(dir / "ffencoder2pass-0.log"));
  // file_size throws when the file is missing, so its size is asked for only if it exists.
  if (std::filesystem::exists(dir / "ffencoder2pass-0.log")) {
    EXPECT_GT(std::filesystem::file_size(dir / "ffencoder2pass-0.log"), 0u);
  }
  std::filesystem::remove_all(dir);
}

// A lowest quantiser of 40 above a highest of 2 makes the encoder refuse to open. The mapping must
// already be in the log by then, so that a reader of the log can tell which stream the error is
// about.
TEST_F(TranscodeRun, FailedEncoderOpeningPrintsTheMappingFirst) {
  const std::string out = TempFile("badenc.mkv");
  TTestFFmpeg job;
  job.Input("", clip_);
  job.Output(" -c:v mpeg4 -s 64x48 -an -qmin 40 -qmax 2", out);  // qmax below qmin
  TLogCapture log;
  EXPECT_THROW(job.Transcode(), FFmpegException);
  EXPECT_EQ(job.LastErrMsg.rfind("Error while opening encoder for output stream #0:0 (Video)", 0), 0u)
      << job.LastErrMsg;
  const auto lines = log.Lines();
  // Both positions start past the last line, so a missing mapping line fails the comparison below.
  size_t mapping = lines.size(), error = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "Stream mapping:") mapping = i;
    if (lines[i].rfind("Error while opening encoder", 0) == 0) error = i;
  }
  EXPECT_LT(mapping, error);
  job.Cleanup();
}

}  // namespace
}  // namespace lumo::test
