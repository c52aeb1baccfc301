// Recording benchmark: lumo-transcode with the recorder's own texts against the ffmpeg program
// (x11grab + pulse, the same output text), side by side in one run.
//
// The benchmark's moving-content client paints the screen at 60 Hz with a time code in its
// corner, and a tone plays into the default sink the whole time. Each recording is a process of
// its own (so only the recorder is counted), stopped with SIGINT after N seconds; ours and
// ffmpeg take turns, and every figure is the median of the runs. From each file: the frames
// written against those the wall clock had room for between the first picture and the stop
// (the time codes tell when each was painted), the pictures that differ from the one before
// (a repeat is a frame the recording lost and filled in), the ends of the picture and the
// sound, and the start to the first frame in the file, plus any time the sound starts after
// it. Stop is timed from SIGINT to the program's exit with the file finished.
//
// Cases, x264 veryfast (the recorder's mkv text) with sound at 30 fps: 1280x720, 1920x1080 and
// 2560x1440 on every core the benchmark may use; 3840x2160 on 8 cores and 1920x1080 on 2 cores
// (the first of its cores), whose frames must all be written. Each case's text asks for as many
// threads as it has cores, as the recorder does. The painter and the tone move to the cores a
// case leaves free; the X server is best started on one of those too. The 3840x2160 case needs a
// screen that large; on a machine of 15 cores, say, with the X server on the ninth:
//   taskset -c 0-8 bash -c '. scripts/test-env && taskset -pc 8 $$ && LUMO_SCREEN=3840x2160x24 lumo_env_start &&
//     taskset -pc 0-8 $$ && build/bin/recording_bench; lumo_env_stop'
// LUMO_BENCH_KEEP=1 keeps the last recordings and their logs.
// Options: recording_bench [seconds per recording, default 10] [runs per program, default 3] [case: 720p,
// 1080p, 1440p, 4K or "1080p on 2 cores"; default all]

#include <X11/Xlib.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "bench/CaptureCounters.h"
#include "bench/MovingPattern.h"
#include "platform/Thread.h"
#include "recorder/CommandBuilder.h"

namespace {

using lumo::bench::MonotonicNs;

constexpr int kFrameRate = 30;
// kbit/s, the recorder's default.
constexpr int kDefaultBitRate = 768;
constexpr int64_t kPeriodNs = 1000000000 / lumo::bench::kPaintRate;

int64_t originNs = 0;
std::string workDir;
// The painter's count of paints, in memory shared with it.
std::atomic<int64_t> *paints = nullptr;

// The cores the benchmark may use, and the first n of them, which a case of n cores gets.
cpu_set_t benchCores;
cpu_set_t CaseCores(int n) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int i = 0, taken = 0; i < CPU_SETSIZE && taken < n; ++i) {
    if (!CPU_ISSET(i, &benchCores)) continue;
    CPU_SET(i, &set);
    ++taken;
  }
  return set;
}

struct TCase {
  const char *Name;
  int Width, Height;
  int Cores;  // 0: every core
};

// What one recording gave.
struct TRun {
  bool Ok = false;
  double Cpu = 0;
  long Packets = 0;
  long Distinct = 0;
  double VideoStart = 0, VideoEnd = 0, AudioStart = 0, AudioEnd = 0;
  double FirstFrameMs = 0;   // start to the painting of the first frame in the file
  double SpanSeconds = 0;    // from the painting of the first frame to that of the last
  double ToStopSeconds = 0;  // from the painting of the first frame to the stop (SIGINT)
  double StopMs = 0;
  double PainterHz = 0;  // the painter's rate between the start and the stop
  long CodesOff = 0;     // pictures whose time code the vote of the others overruled
  // The frames the wall clock had room for between the first picture and the stop (one more or
  // less with the phase of the capture against the painter): a stop keeps what came before it,
  // so frames lost at the end count as lost too.
  double Expected() const { return std::floor(ToStopSeconds * kFrameRate) + 1; }
  // How long before the stop the last picture in the file was painted.
  double TailMs() const { return (ToStopSeconds - SpanSeconds) * 1000; }
  // The distinct pictures the painter left room for: no more than it painted in the span.
  double MostDistinct() const { return std::min(Expected(), PainterHz * ToStopSeconds + 1); }
  double FirstWithSoundMs() const { return FirstFrameMs + std::max(0.0, (AudioStart - VideoStart) * 1000); }
};

// Splits an option text at blanks (the recorder's texts carry no quotes without a watermark).
std::vector<std::string> Words(const std::string &text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    if (j > i) words.push_back(text.substr(i, j - i));
    i = j;
  }
  return words;
}

std::string OutputText(const TCase &c) {
  lumo::TOutputChoices choices;
  choices.formatIndex = lumo::ofMkv;
  choices.width = std::to_string(c.Width);
  choices.height = std::to_string(c.Height);
  // A machine with the case's cores: x264 runs as many threads as the recorder would give it there.
  choices.processors = c.Cores > 0 ? c.Cores : lumo::platform::ProcessorCount();
  // The recorder's default bit rate belongs to 1280x720; it grows with the area here, so that
  // every size gets as many bits per pixel: at 3840x2160 the default starves x264 so far that the
  // picture hardly changes, and a repeated picture would no longer tell of a lost frame.
  choices.bitRate = static_cast<int>(int64_t{kDefaultBitRate} * c.Width * c.Height / (1280 * 720));
  return lumo::BuildOutputOptions(choices);
}

std::vector<std::string> OurArgs(const TCase &c, const std::string &file) {
  lumo::TCaptureChoices choices;
  choices.left = choices.top = "0";
  choices.width = std::to_string(c.Width);
  choices.height = std::to_string(c.Height);
  choices.frameRate = std::to_string(kFrameRate);
  choices.sampleRate = "44100";
  return {LUMO_TRANSCODE,
          "--loglevel",
          "error",
          "--input-options",
          lumo::BuildInputOptions(choices),
          "--input",
          lumo::CaptureInputName(true),
          "--output-options",
          OutputText(c),
          "--output",
          file};
}

std::vector<std::string> FFmpegArgs(const TCase &c, const std::string &file) {
  // With its default queue of 8 packets per input the program's capture stalls while the
  // encoder opens, and the file starts with a second of one repeated picture and lacks a second
  // of sound: the queues get room, so that ffmpeg does the whole work it is compared on.
  const std::string size = std::to_string(c.Width) + "x" + std::to_string(c.Height);
  std::vector<std::string> args =
      Words("ffmpeg -hide_banner -nostdin -loglevel error -y -thread_queue_size 64 -f x11grab -framerate " +
            std::to_string(kFrameRate) + " -video_size " + size + " -i " + std::getenv("DISPLAY") +
            "+0,0 -thread_queue_size 64 -f pulse -sample_rate 44100 -channels 2 -i default " + OutputText(c));
  args.push_back(file);
  return args;
}

double Median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The time code of a decoded picture: the paint period it shows.
unsigned TimeCode(const AVFrame *frame) {
  unsigned code = 0;
  for (int bit = 0; bit < lumo::bench::kCodeBits; ++bit) {
    const int x = bit * lumo::bench::kCodeSquare + lumo::bench::kCodeSquare / 2;
    const int y = lumo::bench::kCodeSquare / 2;
    code |= lumo::bench::BitOfLuma(frame->data[0][y * frame->linesize[0] + x]) << bit;
  }
  return code;
}

// Reads the file back: packet counts and ends per stream, every picture's time code.
bool Analyse(const std::string &file, int64_t startNs, int64_t stopNs, TRun &run) {
  AVFormatContext *ic = nullptr;
  if (avformat_open_input(&ic, file.c_str(), nullptr, nullptr) < 0) return false;
  if (avformat_find_stream_info(ic, nullptr) < 0) {
    avformat_close_input(&ic);
    return false;
  }
  const int v = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int a = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (v < 0 || a < 0) {
    avformat_close_input(&ic);
    return false;
  }
  const AVCodec *codec = avcodec_find_decoder(ic->streams[v]->codecpar->codec_id);
  AVCodecContext *dec = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(dec, ic->streams[v]->codecpar);
  dec->thread_count = 0;
  avcodec_open2(dec, codec, nullptr);
  AVPacket *pkt = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  double vStart = INFINITY, vEnd = -INFINITY, aStart = INFINITY, aEnd = -INFINITY;
  unsigned lastCode = ~0u;
  // Every picture's time stamp (seconds) and time code.
  std::vector<std::pair<double, unsigned>> codes;
  const double videoTimeBase = av_q2d(ic->streams[v]->time_base);
  auto drain = [&] {
    while (avcodec_receive_frame(dec, frame) == 0) {
      const unsigned code = TimeCode(frame);
      if (code != lastCode) ++run.Distinct;
      lastCode = code;
      if (frame->pts != AV_NOPTS_VALUE) codes.emplace_back(static_cast<double>(frame->pts) * videoTimeBase, code);
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(ic, pkt) >= 0) {
    const AVStream *st = ic->streams[pkt->stream_index];
    if (pkt->pts != AV_NOPTS_VALUE && (pkt->stream_index == v || pkt->stream_index == a)) {
      const double t = static_cast<double>(pkt->pts) * av_q2d(st->time_base);
      const double end = t + static_cast<double>(pkt->duration) * av_q2d(st->time_base);
      if (pkt->stream_index == v) {
        ++run.Packets;
        vStart = std::min(vStart, t);
        vEnd = std::max(vEnd, end);
        avcodec_send_packet(dec, pkt);
        drain();
      } else {
        aStart = std::min(aStart, t);
        aEnd = std::max(aEnd, end);
      }
    }
    av_packet_unref(pkt);
  }
  avcodec_send_packet(dec, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
  avformat_close_input(&ic);
  if (codes.empty() || !std::isfinite(aStart)) return false;
  run.VideoStart = vStart;
  run.VideoEnd = vEnd;
  run.AudioStart = aStart;
  run.AudioEnd = aEnd;
  std::sort(codes.begin(), codes.end());
  // The code wraps after 65536 periods: each one is taken as the period nearest to where its
  // time stamp puts it. A code the encoder blurred (a starved first picture keeps some for a
  // while) is outvoted by the median of what every picture's code and distance in time say.
  constexpr int64_t kWrap = int64_t{1} << lumo::bench::kCodeBits;
  const double t0 = codes.front().first;
  const int64_t near = (startNs - originNs) / kPeriodNs;
  auto periodOf = [&](const std::pair<double, unsigned> &c) {
    const int64_t guess = near + std::llround((c.first - t0) * lumo::bench::kPaintRate);
    int64_t period = guess - (guess % kWrap) + c.second;
    if (period < guess - kWrap / 2) period += kWrap;
    if (period > guess + kWrap / 2) period -= kWrap;
    return period;
  };
  auto vote = [&](double at) {
    std::vector<double> says;
    for (const auto &c : codes)
      says.push_back(static_cast<double>(periodOf(c)) - std::round((c.first - at) * lumo::bench::kPaintRate));
    return static_cast<int64_t>(Median(says));
  };
  // A picture's own code holds unless the vote puts it more than a second away.
  auto checked = [&](size_t index, int64_t voted) {
    const int64_t own = periodOf(codes[index]);
    return std::llabs(own - voted) > lumo::bench::kPaintRate ? voted : own;
  };
  const int64_t atStart = vote(t0);
  for (const auto &c : codes)
    if (std::llabs(periodOf(c) - atStart - std::llround((c.first - t0) * lumo::bench::kPaintRate)) > 2) ++run.CodesOff;
  const int64_t first = checked(0, atStart);
  const int64_t last = checked(codes.size() - 1, vote(codes.back().first));
  run.FirstFrameMs = static_cast<double>(originNs + first * kPeriodNs - startNs) / 1e6;
  run.SpanSeconds = static_cast<double>(last - first) / lumo::bench::kPaintRate;
  run.ToStopSeconds = static_cast<double>(stopNs - (originNs + first * kPeriodNs)) / 1e9;
  return true;
}

TRun Record(const std::vector<std::string> &args, const TCase &c, int seconds, const std::string &file) {
  std::remove(file.c_str());
  const std::string log = file + ".log";
  TRun run;
  const int64_t paintsAtStart = paints->load();
  const int64_t start = MonotonicNs();
  const pid_t child = fork();
  if (child == 0) {
    if (c.Cores > 0) {
      const cpu_set_t set = CaseCores(c.Cores);
      sched_setaffinity(0, sizeof set, &set);
    }
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) dup2(fd, 2);
    std::vector<char *> argv;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  const int64_t stopAt = start + static_cast<int64_t>(seconds) * 1000000000;
  const timespec until{static_cast<time_t>(stopAt / 1000000000), static_cast<long>(stopAt % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
  }
  run.PainterHz = static_cast<double>(paints->load() - paintsAtStart) * 1e9 / static_cast<double>(stopAt - start);
  kill(child, SIGINT);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  run.StopMs = static_cast<double>(MonotonicNs() - stopAt) / 1e6;
  run.Cpu = lumo::bench::CpuSeconds(usage);
  // The ffmpeg program ends with 255 after a SIGINT even when it finished the file.
  const bool exited =
      WIFEXITED(status) && (WEXITSTATUS(status) == 0 || (args[0] == "ffmpeg" && WEXITSTATUS(status) == 255));
  run.Ok = exited && Analyse(file, start, stopAt, run);
  if (!run.Ok) {
    std::printf("  %s failed (status %d):\n", args[0].c_str(), status);
    std::system(("tail -5 " + log).c_str());
  }
  return run;
}

struct TResults {
  std::vector<TRun> Ours, Theirs;
  double OursMedian(const std::function<double(const TRun &)> &f) const { return Of(Ours, f); }
  double TheirsMedian(const std::function<double(const TRun &)> &f) const { return Of(Theirs, f); }
  static double Of(const std::vector<TRun> &runs, const std::function<double(const TRun &)> &f) {
    std::vector<double> values;
    for (const TRun &r : runs)
      if (r.Ok) values.push_back(f(r));
    return Median(values);
  }
};

void PrintRun(const char *who, const TRun &r) {
  if (!r.Ok) return;
  std::printf(
      "  %-6s CPU %6.2f s, %4ld frames (%4ld distinct) of %5.1f expected, %5.1f ms/frame, first frame %6.1f ms, "
      "sound from %+6.1f ms, video end - sound end %+7.1f ms, last picture %5.0f ms before the stop, stop %6.1f ms, "
      "painter %4.1f Hz, %ld codes off\n",
      who, r.Cpu, r.Packets, r.Distinct, r.Expected(), r.Cpu * 1000 / static_cast<double>(r.Packets), r.FirstFrameMs,
      (r.AudioStart - r.VideoStart) * 1000, (r.VideoEnd - r.AudioEnd) * 1000, r.TailMs(), r.StopMs, r.PainterHz,
      r.CodesOff);
}

// The painter and the tone stand for the rest of the desktop: in a case of fewer cores they move
// to the benchmark's other cores where it has any, so that the recording is measured, not the
// painter's fight with the encoder for the same cores (start the X server on those as well).
void PlaceDesktop(const TCase &c, const std::vector<pid_t> &desktop) {
  cpu_set_t aside = benchCores;
  if (c.Cores > 0) {
    const cpu_set_t taken = CaseCores(c.Cores);
    CPU_XOR(&aside, &benchCores, &taken);
    if (CPU_COUNT(&aside) == 0) aside = benchCores;
  }
  for (const pid_t pid : desktop) sched_setaffinity(pid, sizeof aside, &aside);
}

TResults RunCase(const TCase &c, int seconds, int runs) {
  std::printf("%s: %dx%d@%d x264 veryfast with sound, %s\n", c.Name, c.Width, c.Height, kFrameRate,
              (std::to_string(c.Cores > 0 ? c.Cores : lumo::platform::ProcessorCount()) + " cores" +
               (c.Cores > 0 ? "" : " (every core it may use)"))
                  .c_str());
  std::fflush(stdout);
  TResults results;
  for (int i = 0; i < runs; ++i) {
    const std::string ours = workDir + "/ours.mkv", theirs = workDir + "/ffmpeg.mkv";
    // Turns alternate who goes first, so a load that comes and goes falls on both.
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == (i % 2 == 0)) {
        results.Ours.push_back(Record(OurArgs(c, ours), c, seconds, ours));
        PrintRun("ours", results.Ours.back());
      } else {
        results.Theirs.push_back(Record(FFmpegArgs(c, theirs), c, seconds, theirs));
        PrintRun("ffmpeg", results.Theirs.back());
      }
      std::fflush(stdout);
    }
  }
  return results;
}

void Row(const std::string &figure, double ours, double theirs, const char *format, bool ratio = true) {
  char a[32], b[32];
  std::snprintf(a, sizeof a, format, ours);
  std::snprintf(b, sizeof b, format, theirs);
  if (ratio && theirs != 0)
    std::printf("| %-62s | %9s | %9s | %5.2f |\n", figure.c_str(), a, b, ours / theirs);
  else
    std::printf("| %-62s | %9s | %9s | %5s |\n", figure.c_str(), a, b, "-");
}

double CpuPerFrame(const TRun &r) {
  return r.Cpu * 1000 / static_cast<double>(r.Packets);
}
// A repeated picture costs the encoder little: per distinct picture is the fairer figure when
// one side loses frames.
double CpuPerPicture(const TRun &r) {
  return r.Cpu * 1000 / static_cast<double>(r.Distinct);
}
double WrittenShare(const TRun &r) {
  return 100.0 * static_cast<double>(r.Packets) / r.Expected();
}
double DistinctShare(const TRun &r) {
  return 100.0 * static_cast<double>(r.Distinct) / r.Expected();
}
double MostDistinctShare(const TRun &r) {
  return 100.0 * r.MostDistinct() / r.Expected();
}
double StopMs(const TRun &r) {
  return r.StopMs;
}
double EndGapMs(const TRun &r) {
  return (r.VideoEnd - r.AudioEnd) * 1000;
}

}  // namespace

int main(int argc, char **argv) {
  const int seconds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 10;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::string only = argc > 3 ? argv[3] : "";
  Display *display = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
  if (display == nullptr) {
    std::fprintf(stderr, "recording_bench: needs an X display (run it inside the test environment)\n");
    return 1;
  }
  const int screenWidth = DisplayWidth(display, DefaultScreen(display));
  const int screenHeight = DisplayHeight(display, DefaultScreen(display));
  XCloseDisplay(display);
  av_log_set_level(AV_LOG_QUIET);
  sched_getaffinity(0, sizeof benchCores, &benchCores);
  workDir = "/tmp/lumo-recording-bench-" + std::to_string(getpid());
  std::system(("mkdir -p " + workDir).c_str());

  void *shared = mmap(nullptr, sizeof(std::atomic<int64_t>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return 1;
  paints = new (shared) std::atomic<int64_t>(0);
  originNs = MonotonicNs();
  const pid_t painter = fork();
  if (painter == 0) lumo::bench::PaintMovingPattern(originNs, paints);
  const pid_t tone = fork();
  if (tone == 0) {
    execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "quiet", "-re", "-f", "lavfi", "-i",
           "sine=frequency=1000:sample_rate=44100", "-f", "pulse", "tone", static_cast<char *>(nullptr));
    _exit(127);
  }
  usleep(1000000);

  const TCase cases[] = {
      {"720p", 1280, 720, 0},
      {"1080p", 1920, 1080, 0},
      {"1440p", 2560, 1440, 0},
      {"4K", 3840, 2160, 8},
      {"1080p on 2 cores", 1920, 1080, 2},
  };
  std::vector<TResults> results;
  for (const TCase &c : cases) {
    if (!only.empty() && only != c.Name) {
      results.emplace_back();
      continue;
    }
    if (c.Width > screenWidth || c.Height > screenHeight) {
      std::printf("%s: skipped, the screen is %dx%d (start the environment with LUMO_SCREEN=3840x2160x24)\n", c.Name,
                  screenWidth, screenHeight);
      results.emplace_back();
      continue;
    }
    PlaceDesktop(c, {painter, tone});
    results.push_back(RunCase(c, seconds, runs));
  }
  kill(tone, SIGTERM);
  waitpid(tone, nullptr, 0);
  kill(painter, SIGTERM);
  waitpid(painter, nullptr, 0);

  std::printf("\n%d s per recording, medians of %d runs each\n", seconds, runs);
  std::printf("| %-62s | %9s | %9s | %5s |\n", "figure", "ours", "ffmpeg", "ratio");
  std::printf("|%s|%s|%s|%s|\n", std::string(64, '-').c_str(), std::string(11, '-').c_str(),
              std::string(11, '-').c_str(), std::string(7, '-').c_str());
  for (size_t i = 0; i < results.size(); ++i) {
    const TCase &c = cases[i];
    const TResults &r = results[i];
    if (r.Ours.empty()) continue;
    const std::string what = std::to_string(c.Width) + "x" + std::to_string(c.Height) + "@30" +
                             (c.Cores ? " on " + std::to_string(c.Cores) + " cores" : "");
    Row(what + ", CPU ms per frame", r.OursMedian(CpuPerFrame), r.TheirsMedian(CpuPerFrame), "%.1f");
    Row(what + ", CPU ms per distinct picture", r.OursMedian(CpuPerPicture), r.TheirsMedian(CpuPerPicture), "%.1f");
    Row(what + ", SIGINT to finished file (ms)", r.OursMedian(StopMs), r.TheirsMedian(StopMs), "%.0f", false);
    if (c.Cores) {
      Row(what + ", frames written / expected (%)", r.OursMedian(WrittenShare), r.TheirsMedian(WrittenShare), "%.1f",
          false);
      Row(what + ", distinct pictures / expected (%)", r.OursMedian(DistinctShare), r.TheirsMedian(DistinctShare),
          "%.1f", false);
      Row(what + ", distinct pictures painted, at most (%)", r.OursMedian(MostDistinctShare),
          r.TheirsMedian(MostDistinctShare), "%.1f", false);
      Row(what + ", picture end - sound end (ms)", r.OursMedian(EndGapMs), r.TheirsMedian(EndGapMs), "%+.0f", false);
    }
  }
  // Start and stop from every run of every case.
  TResults all;
  for (const TResults &r : results) {
    all.Ours.insert(all.Ours.end(), r.Ours.begin(), r.Ours.end());
    all.Theirs.insert(all.Theirs.end(), r.Theirs.begin(), r.Theirs.end());
  }
  Row("program start to first frame in the file, with sound (ms)", all.OursMedian(&TRun::FirstWithSoundMs),
      all.TheirsMedian(&TRun::FirstWithSoundMs), "%.0f", false);
  Row("sound start after the first frame (ms)",
      all.OursMedian([](const TRun &r) { return (r.AudioStart - r.VideoStart) * 1000; }),
      all.TheirsMedian([](const TRun &r) { return (r.AudioStart - r.VideoStart) * 1000; }), "%+.0f", false);
  Row("SIGINT to finished file, every case (ms)", all.OursMedian(StopMs), all.TheirsMedian(StopMs), "%.0f", false);
  std::printf("(start is the program's own start for both: ours includes starting lumo-transcode)\n");
  if (std::getenv("LUMO_BENCH_KEEP") != nullptr)
    std::printf("the last files and logs are kept in %s\n", workDir.c_str());
  else
    std::system(("rm -rf " + workDir).c_str());
  return 0;
}
