// Recordings of the test display and sound server through lumo-transcode, ended the hard way:
// killed with SIGKILL in every recorder format (the file must still play and hold all but the
// last moments), stopped cleanly (an mp4 is an ordinary one again), a webm of a large screen that
// must keep real time, and recordings whose display or sound server dies on the way.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Command.h"
#include "RecorderTexts.h"

namespace {

std::string Temp(const std::string &name) {
  return ::testing::TempDir() + "lumo-ends-" + std::to_string(::getpid()) + "-" + name;
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The recorder's texts for a screen of this size.
std::string InputText(const std::string &size) {
  return lumo::test::WithSize(lumo::test::kRecorderInputText, size);
}

struct TFormat {
  const char *Extension;
  std::string Options;
};

std::vector<TFormat> RecorderFormats(const std::string &size) {
  std::vector<TFormat> formats;
  for (const lumo::test::TRecorderFormat &f : lumo::test::kRecorderFormats)
    formats.push_back({f.Extension + 1, lumo::test::WithSize(f.WithSound, size)});  // the name without its dot
  return formats;
}

// One lumo-transcode run in a child process, its messages in a file.
class TRecording {
 public:
  TRecording(const std::string &inputText, const std::string &outputText, const std::string &out)
      : out_(out), log_(out + ".log") {
    std::remove(out_.c_str());
    pid_ = fork();
    if (pid_ == 0) {
      if (!freopen(log_.c_str(), "w", stderr)) _exit(126);
      execl(LUMO_TRANSCODE, LUMO_TRANSCODE, "--input-options", inputText.c_str(), "--input",
            lumo::test::kRecorderInputName, "--output-options", outputText.c_str(), "--output", out_.c_str(),
            static_cast<char *>(nullptr));
      _exit(127);
    }
  }
  ~TRecording() {
    if (pid_ > 0 && !waited_) End(SIGKILL);
    std::remove(log_.c_str());
  }
  // True once the file has its header: the job is set up and its capture starts.
  bool WaitForHeader(std::chrono::seconds limit) { return WaitForSizeAbove(0, limit); }
  // True once recorded data follows the header: the capture runs and the file grows.
  bool WaitForData(std::chrono::seconds limit) {
    if (!WaitForHeader(limit)) return false;
    struct stat st {};
    return stat(out_.c_str(), &st) == 0 && WaitForSizeAbove(st.st_size, limit);
  }
  // Sends sig and returns the wait status.
  int End(int sig) {
    kill(pid_, sig);
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return status;
  }
  std::string Log() const { return ReadFile(log_); }
  bool WaitForSizeAbove(off_t size, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    struct stat st {};
    while (std::chrono::steady_clock::now() < deadline) {
      if (stat(out_.c_str(), &st) == 0 && st.st_size > size) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  const std::string &Out() const { return out_; }

 private:
  std::string out_;
  std::string log_;
  pid_t pid_ = -1;
  bool waited_ = false;
};

// Seconds from the first to the end of the last packet of the first stream of type ("v" or "a").
double Span(const std::string &path, const std::string &type) {
  const std::string all =
      lumo::test::RunCommand("ffprobe -v error -select_streams " + type +
                             ":0 -show_entries packet=pts_time,duration_time -of csv=p=0 '" + path + "'");
  std::istringstream lines(all);
  std::string line;
  double first = 1e9, last = -1;
  while (std::getline(lines, line)) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos || line.rfind("N/A", 0) == 0) continue;
    const double pts = std::atof(line.c_str());
    const double duration = std::atof(line.c_str() + comma + 1);
    first = std::min(first, pts);
    last = std::max(last, pts + duration);
  }
  return last < 0 ? 0 : last - first;
}

std::string DecodeErrors(const std::string &path) {
  return lumo::test::RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1");
}

// The names of an mp4's top-level boxes, in order.
std::vector<std::string> TopLevelBoxes(const std::string &path) {
  std::vector<std::string> names;
  std::ifstream in(path, std::ios::binary);
  std::streamoff at = 0;
  unsigned char head[8];
  while (in.seekg(at) && in.read(reinterpret_cast<char *>(head), 8)) {
    const std::streamoff size = (std::streamoff{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
    if (size < 8) break;
    names.emplace_back(reinterpret_cast<char *>(head + 4), 4);
    at += size;
  }
  return names;
}

bool ServersPresent() {
  if (std::getenv("DISPLAY") && std::getenv("PULSE_SERVER")) return true;
  ADD_FAILURE() << "needs the test display and sound server: run under scripts/test-env (lumo_env_start)";
  return false;
}

// Wall-clock seconds each recording runs before it is killed, and how much of that it may lose.
constexpr int kRecordSeconds = 10;
constexpr double kKeptAtLeast = 8.0;
constexpr auto kSetupLimit = std::chrono::seconds(30);

TEST(RecordingEnds, EveryFormatKilledAtAnyMomentStillPlays) {
  if (!ServersPresent()) return;
  // A small screen: seven encoders at once must keep up even on a small machine, or what waits in
  // the capture's queue at the kill is lost.
  std::vector<std::unique_ptr<TRecording>> recordings;
  for (const TFormat &f : RecorderFormats("320x240"))
    recordings.push_back(
        std::make_unique<TRecording>(InputText("320x240"), f.Options, Temp(std::string("killed.") + f.Extension)));
  // All seven run at once; each is killed ten seconds after its recorded data began to arrive.
  std::vector<std::thread> killers;
  for (auto &r : recordings) {
    killers.emplace_back([&r] {
      if (r->WaitForData(kSetupLimit)) std::this_thread::sleep_for(std::chrono::seconds(kRecordSeconds));
      r->End(SIGKILL);
    });
  }
  for (auto &k : killers) k.join();
  for (auto &r : recordings) {
    SCOPED_TRACE(r->Out());
    EXPECT_EQ(DecodeErrors(r->Out()), "");
    const double video = Span(r->Out(), "v");
    const double audio = Span(r->Out(), "a");
    std::printf("%s: %.2f s of picture and %.2f s of sound kept\n", r->Out().c_str(), video, audio);
    EXPECT_GE(video, kKeptAtLeast) << r->Log();
    EXPECT_GE(audio, kKeptAtLeast) << r->Log();
    std::remove(r->Out().c_str());
  }
}

TEST(RecordingEnds, ACleanStopGivesAnOrdinaryMp4) {
  if (!ServersPresent()) return;
  TRecording r(InputText("640x480"), RecorderFormats("640x480")[0].Options, Temp("stopped.mp4"));
  ASSERT_TRUE(r.WaitForHeader(kSetupLimit));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const int status = r.End(SIGTERM);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << r.Log();
  const std::vector<std::string> boxes = TopLevelBoxes(r.Out());
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moof"), 0) << "still fragmented";
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moov"), 1);
  EXPECT_EQ(DecodeErrors(r.Out()), "");
  EXPECT_NEAR(Span(r.Out(), "v"), 3.0, 0.6);
  std::remove(r.Out().c_str());
}

TEST(RecordingEnds, AWebmOfALargeScreenKeepsRealTime) {
  if (!ServersPresent()) return;
  TRecording r(InputText("1280x720"), RecorderFormats("1280x720")[6].Options, Temp("large.webm"));
  ASSERT_TRUE(r.WaitForHeader(kSetupLimit));
  std::this_thread::sleep_for(std::chrono::seconds(kRecordSeconds));
  const int status = r.End(SIGTERM);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << r.Log();
  const double span = Span(r.Out(), "v");
  EXPECT_NEAR(span, kRecordSeconds, 0.5);
  // A picture for every period: those the encoder could not take in time are repeats, counted in
  // the last progress line.
  const std::string frames = lumo::test::RunCommand(
      "ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 '" +
      r.Out() + "'");
  EXPECT_NEAR(std::atoi(frames.c_str()), span * 25, 1.5);
  EXPECT_NE(r.Log().rfind("frame="), std::string::npos) << r.Log();
  std::remove(r.Out().c_str());
}

TEST(RecordingEnds, ALostServerEndsWithAnErrorAndAFinishedFile) {
  // Each run gets its own display and sound server, killed 2.5 s into the recording; the job is
  // stopped 2.5 s later if it is still running.
  const struct {
    const char *Server;
    const char *Kill;
  } cases[] = {{"sound server", "$LUMO_PULSE_PID"}, {"display", "$LUMO_XVFB_PID"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Server);
    const std::string out = Temp("lost.mkv");
    const std::string log = out + ".log";
    std::remove(out.c_str());
    const std::string script =
        std::string(". '") + LUMO_SOURCE_DIR + "/scripts/test-env' && lumo_env_start >/dev/null || exit 3\n" + "'" +
        LUMO_TRANSCODE + "' --input-options ' -f gdicapture -s 320x240 -r 25 -ar 44100 -ac 2 -sample_fmt s16 ' " +
        "--input video=0:audio=-1 --output-options ' -c:v ffv1 -c:a flac' --output '" + out + "' 2>'" + log + "' &\n" +
        "job=$!\n" + "for i in $(seq 300); do [ -s '" + out + "' ] && break; sleep 0.1; done\n" +
        "sleep 2.5; kill -9 " + c.Kill + "; sleep 2.5; kill -TERM $job 2>/dev/null; wait $job; status=$?\n" +
        "lumo_env_stop >/dev/null 2>&1; echo \"status=$status\"\n";
    const std::string scriptPath = out + ".sh";
    std::ofstream(scriptPath) << script;
    const std::string result = lumo::test::RunCommand("bash '" + scriptPath + "' 2>/dev/null");
    const std::string messages = ReadFile(log);
    EXPECT_NE(result.find("status=1"), std::string::npos) << result << messages;
    const std::string prefix = "lumo-transcode: ";
    const size_t verdict = messages.find(prefix);
    ASSERT_NE(verdict, std::string::npos) << messages;
    // The loss is shown once in the log (it used to come three times), besides the verdict line.
    const size_t from = verdict + prefix.size();
    const std::string error = messages.substr(from, messages.find('\n', from) - from);
    std::istringstream lines(messages);
    int shown = 0;
    for (std::string line; std::getline(lines, line);) shown += line == error ? 1 : 0;
    EXPECT_EQ(shown, 1) << messages;
    EXPECT_EQ(DecodeErrors(out), "");
    EXPECT_GE(Span(out, "v"), 2.0) << messages;
    EXPECT_GE(Span(out, "a"), 1.5) << messages;
    for (const std::string &f : {out, log, scriptPath}) std::remove(f.c_str());
  }
}

}  // namespace
