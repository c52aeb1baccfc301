// The lumo-transcode program: help, version, errors and exit status, a job stopped by --seconds and
// by SIGTERM that still leaves a complete file, writes that fail at the end, and the progress line
// kept only on a terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Command.h"

namespace {

// Status stays -1 when the shell could not be started or did not exit normally, so a check for 0
// or 1 fails in both cases instead of passing by accident.
struct TResult {
  int Status = -1;
  std::string Output;  // stdout and stderr
};

TResult RunTool(const std::string &args) {
  TResult r;
  r.Output = lumo::test::RunCommand(std::string(LUMO_TRANSCODE) + " " + args + " 2>&1", &r.Status);
  return r;
}

// The process id keeps test processes running side by side apart. Within one process the same name
// gives the same path, so each test picks its own.
std::string Temp(const std::string &name) {
  return ::testing::TempDir() + "lumo-tool-" + std::to_string(::getpid()) + "-" + name;
}

class LumoTranscode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clip_ = Temp("clip.mkv");
    lumo::test::RunCommand(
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
  // The whole output is compared, so a single extra line, even on stderr, fails here.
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
  // The messages are looked for as substrings, because the tool may print more around them. The
  // status must be exactly 1, which also rules out a crash.
  for (const auto &c : bad) {
    const TResult r = RunTool(c.Args);
    EXPECT_EQ(r.Status, 1) << c.Args;
    EXPECT_NE(r.Output.find(c.Message), std::string::npos) << c.Args << ": " << r.Output;
  }
  // The input has to be the real clip here: with an unreadable one the job would already fail at
  // the input and never reach the encoder's name.
  const TResult enc = RunTool("--input '" + clip_ + "' --output-options ' -c:v nosuchcodec' --output " + Temp("x.mkv"));
  EXPECT_EQ(enc.Status, 1);
  EXPECT_NE(enc.Output.find("lumo-transcode: Unknown encoder \"nosuchcodec\""), std::string::npos) << enc.Output;
}

TEST_F(LumoTranscode, SecondsStopTheJobAndTheFileIsComplete) {
  const std::string out = Temp("seconds.mp4");
  const TResult r = RunTool("--input-options ' -re' --input '" + clip_ +
                            "' --output-options ' -c:v mpeg4 -c:a aac' --output '" + out + "' --seconds 1.5");
  EXPECT_EQ(r.Status, 0) << r.Output;
  // Off a terminal only the engine's closing report is written, not the running progress line.
  EXPECT_NE(r.Output.find("frame="), std::string::npos) << r.Output;
  EXPECT_EQ(r.Output.find("speed="), std::string::npos) << r.Output;
  const double duration = std::atof(
      lumo::test::RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + out + "'").c_str());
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
  const double duration = std::atof(
      lumo::test::RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + out + "'").c_str());
  EXPECT_GT(duration, 0.5);
  EXPECT_LT(duration, 5);
  std::remove(out.c_str());
}

TEST_F(LumoTranscode, ProgressLineOnATerminal) {
  const std::string out = Temp("terminal.mkv");
  int terminal = -1;
  // The child gets the new terminal as its stdin, stdout and stderr, so the tool sees a real
  // terminal where RunTool gives it a pipe.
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
    // The 20 seconds limit each wait for output, not the whole job; a tool that falls silent ends
    // the loop instead of blocking the test.
    if (poll(&fd, 1, 20000) <= 0) break;
    const ssize_t n = read(terminal, buf.data(), buf.size());
    if (n <= 0) break;  // EIO once the program has closed its side
    output.append(buf.data(), static_cast<size_t>(n));
  }
  // Closed before waiting: this hangs up the terminal, which by default ends a tool that is still
  // running, so waitpid is less likely to block.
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

// The offset of the last top-level box of an mp4 (its moov when written at the end), -1 if none.
long LastBoxOffset(const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  long at = 0;
  long last = -1;
  unsigned char head[8];
  // Seeking past the end succeeds, so it is the short read that ends the walk. Boxes of 32 and
  // 1000 bytes followed by a third put the heads at 0, 32 and 1032, and 1032 is returned.
  while (std::fseek(f, at, SEEK_SET) == 0 && std::fread(head, 1, 8, f) == 8) {
    // The size is big-endian and counts the 8-byte head: bytes 0, 0, 1, 4 give 260.
    const long size = (long{head[0]} << 24) | (long{head[1]} << 16) | (long{head[2]} << 8) | long{head[3]};
    // A smaller value is no plain 32-bit size, and 0 would keep the walk on the same spot forever.
    if (size < 8) break;
    last = at;
    at += size;
  }
  std::fclose(f);
  return last;
}

// A small file system of its own, mounted for the test's lifetime.
class TScratchDisk {
 public:
  TScratchDisk() : dir_(Temp("disk")) {
    mkdir(dir_.c_str(), 0700);
    mounted_ = mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=16m") == 0;
    // errno is read right after mount, before another call can overwrite it.
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~TScratchDisk() {
    // Unmounting comes first, since rmdir fails on a mount point. The filler and the job's output
    // vanish with the file system.
    if (mounted_) umount(dir_.c_str());
    rmdir(dir_.c_str());
  }
  bool Mounted() const { return mounted_; }
  const std::string &Error() const { return error_; }
  const std::string &Dir() const { return dir_; }
  // Takes space until only free bytes (a multiple of the block size) are left.
  bool LeaveFree(long free) {
    struct statvfs st {};
    if (statvfs(dir_.c_str(), &st) != 0) return false;
    const long avail = static_cast<long>(st.f_bavail * st.f_bsize);
    const int fd = open((dir_ + "/filler").c_str(), O_CREAT | O_WRONLY, 0600);
    if (fd < 0) return false;
    // posix_fallocate really reserves the blocks, where merely setting the length would leave a
    // hole that takes no space. With 16777216 bytes available and 1048576 to leave, the filler
    // gets 15728640. A length of zero is an error, hence the strict comparison.
    const bool ok = avail > free && posix_fallocate(fd, 0, avail - free) == 0;
    close(fd);
    return ok;
  }

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string error_;
};

TEST_F(LumoTranscode, AFailedLastWriteIsAnError) {
  // Nothing written reaches a full device: the header and the packets fail, or at the latest the
  // trailer and the close.
  const std::string options = " -c:v mpeg4 -threads 1 -c:a aac -f mp4";
  const TResult full = RunTool("--input '" + clip_ + "' --output-options '" + options + "' --output /dev/full");
  EXPECT_EQ(full.Status, 1) << full.Output;
  EXPECT_NE(full.Output.find("lumo-transcode: "), std::string::npos) << full.Output;
  EXPECT_NE(full.Output.find("No space left on device"), std::string::npos) << full.Output;

  // A disk that fills while the trailer is written: the same job fits up to the moov box but not
  // with it.
  const std::string reference = Temp("reference.mp4");
  // This job differs from the later one only in its output path, so its layout predicts where the
  // moov box will start on the small disk.
  ASSERT_EQ(RunTool("--input '" + clip_ + "' --output-options '" + options + "' --output '" + reference + "'").Status,
            0);
  struct stat st {};
  ASSERT_EQ(stat(reference.c_str(), &st), 0);
  const long moov = LastBoxOffset(reference);
  std::remove(reference.c_str());
  constexpr long kBlock = 4096;
  // Rounds up to the next block above the moov's start: an offset of 10000 gives 12288, and 8192
  // also gives 12288. Everything before the box fits, and the assertion below makes sure that the
  // complete file does not.
  const long free = (moov / kBlock + 1) * kBlock;
  ASSERT_LT(free, st.st_size) << "the moov box must span more than a block";
  TScratchDisk disk;
  ASSERT_TRUE(disk.Mounted()) << "mounting a tmpfs needs root: " << disk.Error();
  ASSERT_TRUE(disk.LeaveFree(free));
  const TResult late =
      RunTool("--input '" + clip_ + "' --output-options '" + options + "' --output '" + disk.Dir() + "/out.mp4'");
  EXPECT_EQ(late.Status, 1) << late.Output;
  EXPECT_NE(late.Output.find("No space left on device"), std::string::npos) << late.Output;
}

}  // namespace
