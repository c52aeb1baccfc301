// CPU time of one transcode by the engine against the ffmpeg program with the same option texts.
// Run by hand: build/bin/transcode_bench. Prints, per case, the CPU seconds (user + system, all
// threads) of both and the ratio ours/ffmpeg.
//
// Cases: a 10 s 1920x1080 25 fps clip to libx264, and the recorder's mp4 text on the same clip.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/FFLog.h"
#include "engine/FFmpeg.h"

namespace {

// Compares the processor time of two ways to do the same transcode: a forked ffmpeg program and
// the engine inside this process. Both are measured as the difference of two getrusage readings,
// of the waited-for children for the first and of this process for the second, so neither run
// counts towards the other. main makes one clip, then runs each case through both, one after the
// other, with the same option text and output path.
double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// Splits an option text at blanks (the texts used here carry no quotes).
std::vector<std::string> Words(const std::string &text) {
  // Each round skips blanks, then takes the text up to the next blank. For " -an " it takes 1 to
  // 4, "-an"; the second round finds i and j both at the end, 5, and the length test keeps an
  // empty word out.
  std::vector<std::string> w;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    if (j > i) w.push_back(text.substr(i, j - i));
    i = j;
  }
  return w;
}

double RunFFmpeg(const std::string &input, const std::string &options, const std::string &output) {
  const double before = CpuSeconds(RUSAGE_CHILDREN);
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", input};
    for (auto &w : Words(options)) args.push_back(w);
    args.push_back(output);
    // argv points into the strings of args, so args must be complete before this loop: a later
    // push_back could move them. execvp needs the closing null.
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("ffmpeg", argv.data());
    // Reached only if execvp fails. _exit leaves the stdio buffers copied from the parent
    // unflushed, and 127 makes the parent report a failure.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "ffmpeg failed for %s\n", options.c_str());
  // RUSAGE_CHILDREN includes a child only once it has been waited for, so this reading has to
  // follow waitpid.
  return CpuSeconds(RUSAGE_CHILDREN) - before;
}

double RunOurs(const std::string &input, const std::string &options, const std::string &output) {
  const double before = CpuSeconds(RUSAGE_SELF);
  lumo::TCustomFFmpeg job;
  job.BuildOptionTable();
  job.PrintStats = 0;
  // Pass 0 opens the input, pass 1 the output, each with its own option record, which is freed
  // before the result is tested. A failed setup returns -1 in place of a time.
  for (int pass = 0; pass < 2; ++pass) {
    lumo::TFileOptions o;
    job.InitFileOptions(o);
    const int ret = pass == 0 ? job.OpenInput(o, "", input, "") : job.OpenOutput(o, options, false, output, "");
    job.FreeFileOptions(o);
    if (ret < 0) {
      std::fprintf(stderr, "setup failed: %s\n", job.LastErrMsg.c_str());
      return -1;
    }
  }
  // An exception is reported but not passed on, so the cleanup below still runs. Its time is
  // counted, as ffmpeg's own shutdown is in the other figure.
  try {
    job.Transcode();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "transcode failed: %s\n", e.what());
  }
  job.EmptyOpenCodecLists();
  job.Cleanup();
  return CpuSeconds(RUSAGE_SELF) - before;
}

}  // namespace

int main() {
  lumo::FFLogger().SetLogLevel(lumo::llError);
  lumo::FFLogger().SetTriggerEventInMainThread(false);
  lumo::FFLogger().ConnectLibraries();
  // The process id keeps the folders of simultaneous runs apart.
  const std::string dir = "/tmp/lumo-transcode-bench-" + std::to_string(getpid());
  std::system(("mkdir -p " + dir).c_str());
  const std::string input = dir + "/in.mkv";
  std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i "
               "sine=frequency=1000:sample_rate=44100 -t 10 -c:v mpeg4 -q:v 2 -c:a pcm_s16le -ac 2 " +
               input)
                  .c_str());
  struct TCase {
    const char *Name;
    const char *Options;
    const char *Extension;
  } cases[] = {
      {"1920x1080 libx264", " -c:v libx264 -pix_fmt yuv420p -preset veryfast -an ", "mkv"},
      {"recorder mp4 text",
       " -c:v mpeg4 -c:a aac -s 1920x1080 -ac 2  -b:a 128k -ar 44100 -sn -b:v 768k -qscale 6  -threads 4   -async 1 "
       "-vsync 1 ",
       "mp4"},
  };
  for (const TCase &c : cases) {
    const std::string out = dir + "/out." + c.Extension;
    const double theirs = RunFFmpeg(input, c.Options, out);
    const double ours = RunOurs(input, c.Options, out);
    std::printf("%-20s ours %7.2f s  ffmpeg %7.2f s  ratio %.3f\n", c.Name, ours, theirs, ours / theirs);
  }
  std::system(("rm -rf " + dir).c_str());
  return 0;
}
