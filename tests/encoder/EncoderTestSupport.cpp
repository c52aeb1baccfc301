/*
 * Gives the encoder tests their folders, sample clips, job setup and ways to inspect results.
 * Clips are made and output files are examined by running the ffmpeg and ffprobe command line
 * tools, whose printed text is collected through a pipe. A typical test adds a job to an encoder,
 * waits for the closing event while main thread calls are processed, then probes or hashes the
 * output. The two recording classes fill their lists from callbacks under a lock, and each
 * callback holds a pointer to its recorder.
 */
#include "EncoderTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

#include "base/MainThreadCall.h"

namespace lumo::test {

// Works only inside a running test, whose names form the path; the '/' in the names of
// parameterised tests would otherwise add folder levels. Each call empties the folder, so a second
// call in the same test deletes what the first one's files were.
std::string TempDir() {
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char &c : name) {
    if (c == '/') c = '_';
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("lumo_encoder_tests-" + std::to_string(::getpid())) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

std::string RunCommand(const std::string &command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) out.append(buffer.data(), n);
  return out;
}

// An existing clip is reused by name alone, also across runs, so a different length or sound
// setting needs a different name.
std::string MakeClip(const std::string &name, double seconds, bool audio) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "lumo_encoder_clips";
  std::filesystem::create_directories(dir);
  const std::string path = (dir / name).string();
  if (std::filesystem::exists(path)) return path;
  std::ostringstream cmd;
  cmd << "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=25:duration="
      << seconds;
  if (audio) cmd << " -f lavfi -i sine=frequency=1000:sample_rate=44100:duration=" << seconds << " -ac 2";
  cmd << " -c:v ffv1 -pix_fmt yuv420p";
  if (audio) cmd << " -c:a pcm_s16le";
  // Written under another name and renamed at the end, so an interrupted ffmpeg run can't leave
  // half a clip that later calls would reuse. The .mkv ending makes ffmpeg write Matroska whatever
  // name says.
  const std::string part = path + ".part.mkv";
  cmd << " '" << part << "'";
  EXPECT_EQ(std::system(cmd.str().c_str()), 0) << cmd.str();
  std::filesystem::rename(part, path);
  return path;
}

std::vector<std::string> FrameHashes(const std::string &path) {
  const std::string out =
      RunCommand("ffmpeg -nostdin -hide_banner -loglevel error -i '" + path + "' -map 0:v -f framemd5 - 2>&1");
  std::vector<std::string> hashes;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The hash is the last comma-separated field, kept with any blank before it. A line without a
    // comma, such as an error message, is kept whole, because rfind gives npos and npos + 1 is 0.
    hashes.push_back(line.substr(line.rfind(',') + 1));
  }
  return hashes;
}

// An empty stream asks for an entry of the container, otherwise of the selected stream. Only the
// first line of the answer is returned.
std::string Probe(const std::string &path, const std::string &stream, const std::string &entry) {
  std::string select = stream.empty() ? "" : " -select_streams " + stream;
  std::string section = stream.empty() ? "format" : "stream";
  std::string out = RunCommand("ffprobe -v error" + select + " -show_entries " + section + "=" + entry +
                               " -of default=noprint_wrappers=1:nokey=1 '" + path + "'");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  const size_t nl = out.find('\n');
  return nl == std::string::npos ? out : out.substr(0, nl);
}

TTerminateLog::TTerminateLog(TCustomEncoder &encoder) {
  // The handler keeps this, so the log has to live as long as the encoder can still raise the
  // event.
  encoder.OnTerminate = [this](void *, const TTerminateInfo &info) {
    std::lock_guard lock(eventsLock_);
    events_.push_back(info);
  };
}

bool TTerminateLog::WaitFinal(std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    {
      std::lock_guard lock(eventsLock_);
      if (!events_.empty() && events_.back().TaskIndex == -1) return true;
    }
    // Runs after the lock is released, since a handler called during the wait needs it to add its
    // event.
    MainThreadCaller().WaitAndProcess(20);
  }
  return false;
}

std::vector<TTerminateInfo> TTerminateLog::Events() {
  std::lock_guard lock(eventsLock_);
  return events_;
}

int AddJob(TCustomEncoder &encoder, const std::string &input, const std::string &inputOptions,
           const std::string &output, const std::string &outputOptions, TOutputOptions *hooks) {
  TInputOptions in;
  InitInputOptions(&in);
  in.FileOptions = inputOptions;
  const int index = encoder.AddTask(input, &in);
  EXPECT_GE(index, 0) << encoder.LastErrorMessage;
  if (index < 0) return index;
  TOutputOptions out;
  InitOutputOptions(&out);
  if (hooks) out = *hooks;
  // Set after the hooks are copied, so outputOptions replaces any FileOptions they carry.
  out.FileOptions = outputOptions;
  const int ret = encoder.SetOutput(index, output, &out);
  EXPECT_GE(ret, 0) << encoder.LastErrorMessage;
  return ret < 0 ? ret : index;
}

}  // namespace lumo::test

#include "base/FFLog.h"

namespace lumo::test {

TLogLines::TLogLines() {
  TRORuvodo &logger = FFLogger();
  logger.SetTriggerEventInMainThread(false);
  logger.SetLogLevel(llVerbose);
  logger.SetOnLog([this](const void *, int, TLogLevel, const std::string &text) {
    std::lock_guard lock(linesLock_);
    lines_.push_back(text);
  });
}

TLogLines::~TLogLines() {
  // The handler points to this object and must be gone before lines_ is destroyed.
  FFLogger().SetOnLog(nullptr);
  FFLogger().SetLogLevel(llInfo);
}

// Looks within one logged text at a time, so a phrase split over two log calls isn't found.
bool TLogLines::Contains(const std::string &text) {
  std::lock_guard lock(linesLock_);
  for (const std::string &line : lines_) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace lumo::test
