// lumo-transcode recording the test display and sound server with option texts a user or a
// script may get wrong: each job ends with exit 1 and a message naming the fault, or with a
// readable file of the asked length; none crashes, aborts, hangs or allocates without bound.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Command.h"

namespace {

// Longest a job may take, stop included.
constexpr int kJobSeconds = 20;
// Address space the job may use (KiB): far below what an unbounded buffer would take.
constexpr long kAddressSpaceKiB = 1L << 20;
// Stack of each of the job's threads (KiB): the codecs' and filters' thread pools (dozens of
// threads) would otherwise reserve 8 MiB each of that address space.
constexpr long kThreadStackKiB = 2048;

struct TResult {
  int Status = -1;  // exit status; 128 + signal when killed
  std::string Output;
};

std::string Temp(const std::string &name) {
  return ::testing::TempDir() + "lumo-hostile-" + std::to_string(::getpid()) + "-" + name;
}

std::string Quote(const std::string &text) {
  std::string q = "'";
  for (char ch : text) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return q + "'";
}

TResult Run(const std::string &command) {
  TResult r;
  r.Output = lumo::test::RunCommand(command + " 2>&1", &r.Status);
  return r;
}

// One recording of the screen and the default sound source, limited in time and address space
// (the sanitizers reserve far more address space than that, so no limit under them).
TResult Record(const std::string &inputOptions, const std::string &output, double seconds) {
  std::string limit;
#if !defined(__SANITIZE_ADDRESS__)
  limit = "ulimit -s " + std::to_string(kThreadStackKiB) + "; ulimit -v " + std::to_string(kAddressSpaceKiB) + "; ";
#endif
  const std::string tool = std::string(LUMO_TRANSCODE) + " --input-options " +
                           Quote(" -f gdicapture -s 320x240 -ac 2 " + inputOptions) +
                           " --input video=0:audio=-1 --output-options ' -c:v mpeg4 -c:a pcm_s16le -f mov' --output " +
                           Quote(output) + " --seconds " + std::to_string(seconds);
  // Few malloc arenas: each reserves 64 MiB of address space that it never uses.
  return Run("MALLOC_ARENA_MAX=2 sh -c " +
             Quote(limit + "exec timeout -s KILL " + std::to_string(kJobSeconds) + " " + tool));
}

double Duration(const std::string &path, const std::string &stream) {
  const TResult r = Run("ffprobe -v error -select_streams " + stream +
                        " -show_entries stream=duration -of default=nw=1:nk=1 " + Quote(path));
  return r.Status == 0 ? std::atof(r.Output.c_str()) : -1;
}

TEST(HostileOptions, RefusedWithAMessageOrRecordedToTheAskedLength) {
  const struct {
    const char *Options;
    const char *Message;           // null: the job records
    const char *Output = nullptr;  // null: a new file
  } cases[] = {
      // A pointer never comes from text: an unregistered flag number fails the open.
      {"-r 10 -ar 44100 -pause_pointer 4096", "Invalid pause flag 4096"},
      // Rates the sound server cannot take, and one whose wave format would overflow.
      {"-r 10 -ar 1", "Invalid sample rate 1"},
      {"-r 10 -ar 2147483647", "Invalid sample rate 2147483647"},
      {"-r 10 -ar 44100 -ac 64", "Invalid channels 64"},
      // Frame rates no screen gives.
      {"-r 1/61 -ar 44100", "Invalid frame rate \"1/61\""},
      {"-r 1/1000000 -ar 44100", "Invalid frame rate \"1/1000000\""},
      {"-r 5000 -ar 44100", "Invalid frame rate \"5000\""},
      {"-r 100000 -ar 44100", "Invalid frame rate \"100000\""},
      // Sizes bounded before anything is allocated or added.
      {"-r 10 -ar 44100 -wavebufsize 2147483647", "Invalid waveIn buffer size 2147483647"},
      {"-r 10 -ar 44100 -capture_offset 2147483647,2147483647",
       "Could not parse capture-offset \"2147483647,2147483647\""},
      {"-r 10 -ar 44100 -capture_offset 32767,32767", "Invalid properties, aborting."},
      // A disk that takes nothing: every failed write is an error of the job.
      {"-r 10 -ar 44100", "No space left on device", "/dev/full"},
      // The bounds themselves record (buffers of 0.1 s, so that sound arrives within the job).
      {"-s 64x48 -r 1000 -ar 384000 -wavebufsize 153600", nullptr},
      {"-r 5 -ar 1000 -wavebufsize 400 -capture_offset -10,-10", nullptr},
  };
  const double seconds = 2;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Options);
    const std::string out = c.Output ? c.Output : Temp("job.mov");
    if (!c.Output) std::remove(out.c_str());
    const TResult r = Record(c.Options, out, seconds);
    if (c.Message) {
      EXPECT_EQ(r.Status, 1) << r.Output;
      EXPECT_NE(r.Output.find(c.Message), std::string::npos) << r.Output;
    } else {
      EXPECT_EQ(r.Status, 0) << r.Output;
      EXPECT_NEAR(Duration(out, "v:0"), seconds, 0.6);
      EXPECT_NEAR(Duration(out, "a:0"), seconds, 0.6);
    }
    if (!c.Output) std::remove(out.c_str());
  }
}

}  // namespace
