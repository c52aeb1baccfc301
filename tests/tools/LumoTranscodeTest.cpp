// The lumo-transcode program: help, version, errors and exit status, a job stopped by --seconds and
// by SIGTERM that still leaves a complete file, and the progress line kept only on a terminal.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace {

struct TResult {
  int Status = -1;
  std::string Output;  // stdout and stderr
};

TResult RunTool(const std::string &args) {
  TResult r;
  const std::string cmd = std::string(LUMO_TRANSCODE) + " " + args + " 2>&1";
  FILE *pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) r.Output.append(buf.data(), n);
  const int status = ::pclose(pipe);
  r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string Shell(const std::string &cmd) {
  std::string out;
  FILE *pipe = ::popen(cmd.c_str(), "r");
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  ::pclose(pipe);
  return out;
}

std::string Temp(const std::string &name) {
  return ::testing::TempDir() + "lumo-tool-" + std::to_string(::getpid()) + "-" + name;
}

class LumoTranscode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clip_ = Temp("clip.mkv");
    Shell(
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i "
        "sine=frequency=1000:sample_rate=44100 -t 10 -c:v mpeg4 -c:a pcm_s16le -ac 2 '" +
        clip_ + "'");
  }
  static void TearDownTestSuite() { std::remove(clip_.c_str()); }
  static std::string clip_;
};
std::string LumoTranscode::clip_;

TEST_F(LumoTranscode, HelpAndBadArguments) {
  const TResult help = RunTool("--help");
  EXPECT_EQ(help.Status, 0);
  EXPECT_NE(help.Output.find("--input-options TEXT"), std::string::npos);
  const TResult version = RunTool("--version");
  EXPECT_EQ(version.Status, 0);
  EXPECT_EQ(version.Output, std::string("lumo-transcode ") + LUMO_VERSION_STRING + "\n");
  const struct {
    const char *Args;
    const char *Message;
  } bad[] = {
      {"--output x.mkv", "--input and --output are required"},
      {"--input a --output b --seconds -1", "--seconds needs a positive number"},
      {"--input a --output b --loglevel loud", "unknown log level \"loud\""},
      {"--input a --output b --frobnicate 1", "unknown argument --frobnicate"},
      {"--input /nonexistent/in.mkv --output /tmp/never.mkv", "lumo-transcode: /nonexistent/in.mkv: No such file"},
  };
  for (const auto &c : bad) {
    const TResult r = RunTool(c.Args);
    EXPECT_EQ(r.Status, 1) << c.Args;
    EXPECT_NE(r.Output.find(c.Message), std::string::npos) << c.Args << ": " << r.Output;
  }
  const TResult enc = RunTool("--input '" + clip_ + "' --output-options ' -c:v nosuchcodec' --output " + Temp("x.mkv"));
  EXPECT_EQ(enc.Status, 1);
  EXPECT_NE(enc.Output.find("lumo-transcode: Unknown encoder \"nosuchcodec\""), std::string::npos) << enc.Output;
  // A file that could not be finished is a failure, even though the job ran.
  const TResult full =
      RunTool("--input '" + clip_ + "' --output-options ' -f matroska -c:v mpeg4 -c:a pcm_s16le' --output /dev/full");
  EXPECT_EQ(full.Status, 1) << full.Output;
  EXPECT_NE(full.Output.find("No space left on device"), std::string::npos) << full.Output;
}

TEST_F(LumoTranscode, SecondsStopTheJobAndTheFileIsComplete) {
  const std::string out = Temp("seconds.mp4");
  const TResult r = RunTool("--input-options ' -re' --input '" + clip_ +
                            "' --output-options ' -c:v mpeg4 -c:a aac' --output '" + out + "' --seconds 1.5");
  EXPECT_EQ(r.Status, 0) << r.Output;
  // Off a terminal only the engine's closing report is written, not the running progress line.
  EXPECT_NE(r.Output.find("frame="), std::string::npos) << r.Output;
  EXPECT_EQ(r.Output.find("speed="), std::string::npos) << r.Output;
  const double duration =
      std::atof(Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + out + "'").c_str());
  EXPECT_NEAR(duration, 1.5, 0.4) << "an mp4 without trailer has no duration";
  std::remove(out.c_str());
}

TEST_F(LumoTranscode, SigtermStopsTheJobAndTheFileIsComplete) {
  const std::string out = Temp("sigterm.mp4");
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stderr)) _exit(126);
    execl(LUMO_TRANSCODE, LUMO_TRANSCODE, "--input-options", " -re", "--input", clip_.c_str(), "--output-options",
          " -c:v mpeg4 -c:a aac", "--output", out.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  usleep(1500000);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const double duration =
      std::atof(Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + out + "'").c_str());
  EXPECT_GT(duration, 0.5);
  EXPECT_LT(duration, 5);
  std::remove(out.c_str());
}

TEST_F(LumoTranscode, ProgressLineOnATerminal) {
  const std::string out = Temp("terminal.mkv");
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(LUMO_TRANSCODE, LUMO_TRANSCODE, "--input-options", " -re", "--input", clip_.c_str(), "--output-options",
          " -c:v mpeg4 -c:a pcm_s16le", "--output", out.c_str(), "--seconds", "2", static_cast<char *>(nullptr));
    _exit(127);
  }
  std::string output;
  std::array<char, 4096> buf;
  for (;;) {
    pollfd fd{terminal, POLLIN, 0};
    if (poll(&fd, 1, 20000) <= 0) break;
    const ssize_t n = read(terminal, buf.data(), buf.size());
    if (n <= 0) break;  // EIO once the program has closed its side
    output.append(buf.data(), static_cast<size_t>(n));
  }
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  // The line is rewritten in place: carriage returns between the reports, every field present.
  EXPECT_NE(output.find("\rframe="), std::string::npos) << output;
  for (const char *field : {"fps=", "size=", "time=00:00:0", "bitrate=", "speed="})
    EXPECT_NE(output.find(field), std::string::npos) << field << " in " << output;
  std::remove(out.c_str());
}

}  // namespace
