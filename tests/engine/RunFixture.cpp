/*
 * Runs the ffmpeg and ffprobe programs through a shell and drives a transcoder by hand, so that
 * engine tests can make a clip, run a job on it and measure the result. The probing helpers build
 * a command line and take the answer from RunCommand as text, so a failed program shows up as an
 * empty or odd answer rather than an exception. Input and Output turn engine exceptions and
 * negative results into test failures, while AddOpenedInput fills the same record lists from a
 * context the test opened. TLogCapture hooks itself into the shared logger for as long as it
 * lives.
 */
#include "tests/engine/RunFixture.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <sstream>

extern "C" {
#include <libavutil/opt.h>
}

namespace lumo::test {

// The process id keeps test programs that run side by side apart; within one process the same name
// gives the same path again.
std::string TempFile(const std::string &name) {
  return ::testing::TempDir() + "lumo-run-" + std::to_string(::getpid()) + "-" + name;
}

std::string RunCommand(const std::string &command) {
  std::string out;
  // With pclose as the deleter, leaving the function waits for the command to end, so files it
  // writes are complete when the caller gets the text. The exit status is dropped.
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe.get())) > 0) out.append(buf.data(), n);
  return out;
}

void MakeClip(const std::string &path, double seconds, bool audio, const std::string &extra) {
  std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=25";
  if (audio) cmd += " -f lavfi -i sine=frequency=1000:sample_rate=44100";
  // Standing after the inputs, -t limits the output; both generated sources would otherwise run
  // without end. At 25 frames a second, 5 seconds give 125 frames.
  cmd += " -t " + std::to_string(seconds) + " -c:v mpeg4 -q:v 3";
  if (audio) cmd += " -c:a pcm_s16le -ac 2";
  cmd += " " + extra + " '" + path + "' 2>&1";
  const std::string out = RunCommand(cmd);
  // A fatal assertion leaves only this function, so a caller that can't go on without the clip has
  // to check HasFatalFailure itself.
  ASSERT_EQ(access(path.c_str(), R_OK), 0) << "could not make " << path << ": " << out;
}

std::string Probe(const std::string &path, const std::string &stream, const std::string &entry) {
  std::string cmd = "ffprobe -v error ";
  if (stream.empty())
    cmd += "-show_entries format=" + entry;
  else
    cmd += "-select_streams " + stream + ":0 -show_entries stream=" + entry;
  cmd += " -of default=nw=1:nk=1 '" + path + "'";
  std::string out = RunCommand(cmd);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Packets are stored in decode order, hence the numeric sort by time. A first packet at 0 and a
// last one at 4.96 lasting 0.04 give 5.0; -1 means that no packet was found.
double VideoSpan(const std::string &path, double framePeriod, const std::string &stream) {
  const std::string all =
      RunCommand("ffprobe -v error -select_streams " + stream +
                 ":0 -show_entries packet=pts_time,duration_time -of csv=p=0 '" + path + "' | sort -t, -k1 -g");
  std::istringstream lines(all);
  std::string line;
  double first = -1, last = -1, lastDuration = framePeriod;
  while (std::getline(lines, line)) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const double pts = std::atof(line.c_str());
    if (first < 0) first = pts;
    last = pts;
    const std::string d = line.substr(comma + 1);
    lastDuration = d.empty() || d == "N/A" ? framePeriod : std::atof(d.c_str());
  }
  return first < 0 ? -1 : last + lastDuration - first;
}

void TTestFFmpeg::Input(const std::string &options, const std::string &filename) {
  TFileOptions o;
  InitFileOptions(o);
  int ret = -1;
  try {
    ret = OpenInput(o, options, filename, "");
  } catch (const FFmpegException &e) {
    ADD_FAILURE() << "OpenInput raised " << e.what();
  }
  FreeFileOptions(o);
  EXPECT_GE(ret, 0) << LastErrMsg;
}

void TTestFFmpeg::Output(const std::string &options, const std::string &filename, bool join) {
  TFileOptions o;
  InitFileOptions(o);
  int ret = -1;
  try {
    ret = OpenOutput(o, options, join, filename, "");
  } catch (const FFmpegException &e) {
    ADD_FAILURE() << "OpenOutput raised " << e.what();
  }
  FreeFileOptions(o);
  EXPECT_GE(ret, 0) << LastErrMsg;
}

void TTestFFmpeg::AddOpenedInput(AVFormatContext *ic) {
  auto file = std::make_unique<TInFile>();
  file->Ctx.reset(ic);
  file->IstIndex = static_cast<int>(InputStreams.size());
  file->NbStreams = file->NbStreamsWarn = static_cast<int>(ic->nb_streams);
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    auto ist = std::make_unique<TInStream>();
    // The file record is appended after the loop, so the current size of InputFiles is already
    // this file's index.
    ist->FileIndex = static_cast<int>(InputFiles.size());
    ist->St = ic->streams[i];
    ist->St->discard = AVDISCARD_ALL;
    ist->Dec = avcodec_find_decoder(ist->St->codecpar->codec_id);
    ist->DecCtx.reset(avcodec_alloc_context3(ist->Dec));
    avcodec_parameters_to_context(ist->DecCtx.get(), ist->St->codecpar);
    ist->ResampleWidth = ist->DecCtx->width;
    ist->ResampleHeight = ist->DecCtx->height;
    ist->ResamplePixFmt = ist->DecCtx->pix_fmt;
    ist->ResampleSampleFmt = ist->DecCtx->sample_fmt;
    ist->ResampleSampleRate = ist->DecCtx->sample_rate;
    ist->ResampleChannels = ist->DecCtx->ch_layout.nb_channels;
    InputStreams.push_back(std::move(ist));
  }
  InputFiles.push_back(std::move(file));
}

TLogCapture::TLogCapture(TLogLevel level) {
  TRORuvodo &logger = FFLogger();
  logger.SetTriggerEventInMainThread(false);
  logger.SetLogLevel(level);
  // The handler holds this and may run on another thread than the test, so it takes the lock, and
  // the destructor must unhook it before the lines go away.
  logger.SetOnLog([this](const void *, int, TLogLevel, const std::string &text) {
    std::lock_guard<std::mutex> lock(linesLock_);
    lines_.push_back(text);
  });
}

TLogCapture::~TLogCapture() {
  FFLogger().SetOnLog(nullptr);
  FFLogger().SetLogLevel(llInfo);
}

std::vector<std::string> TLogCapture::Lines() {
  std::lock_guard<std::mutex> lock(linesLock_);
  return lines_;
}

bool TLogCapture::Contains(const std::string &text) {
  return Count(text) > 0;
}

// Counts matching lines, not matches: a line holding the text twice adds one.
int TLogCapture::Count(const std::string &text) {
  int n = 0;
  for (const std::string &l : Lines())
    if (l.find(text) != std::string::npos) ++n;
  return n;
}

}  // namespace lumo::test
