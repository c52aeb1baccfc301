// lumo-transcode: runs one transcoding job headless, from an input name and option text to an
// output file, through the encoder component (AddTask, SetOutput, StartTask(1), Stop(True)). Stops after --seconds of
// wall clock or on SIGINT/SIGTERM, always completing the file. On a terminal, standard error
// carries a progress line that is rewritten in place; elsewhere it carries only the log.
//
// Threads: the job runs on the encoder's worker; the main thread serves the encoder's events and
// stops the job when a watcher thread, which waits for the signals and the deadline, asks for it. Log lines are written
// to stderr from whichever thread logs them.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "base/FFLog.h"
#include "base/MainThreadCall.h"
#include "encoder/FFEncode.h"
#include "tools/ProgressLine.h"

namespace {

using lumo::TLogLevel;

const char kUsage[] =
    "Usage: lumo-transcode [--input-options TEXT] --input NAME [--output-options TEXT] --output FILE\n"
    "                      [--seconds N] [--loglevel LEVEL]\n"
    "       lumo-transcode --help | --version\n"
    "\n"
    "Runs one transcoding job: opens the input NAME with the ffmpeg-style option text of\n"
    "--input-options, writes FILE with the option text of --output-options, and keeps a\n"
    "progress line (frame, fps, size, time, bitrate, speed) on stderr when it is a terminal.\n"
    "\n"
    "  --input-options TEXT   options of the input, e.g. \" -f gdicapture -s 640x480 -r 25\"\n"
    "  --input NAME           the input: a file, or \"video=0:audio=-1\" for the screen and sound\n"
    "  --output-options TEXT  options of the output, e.g. \" -c:v libx264 -pix_fmt yuv420p\"\n"
    "  --output FILE          the output file; it is replaced\n"
    "  --seconds N            stop after N seconds of wall clock (decimals allowed)\n"
    "  --loglevel LEVEL       quiet, panic, fatal, error, warning, info (default), verbose, debug\n"
    "  -h, --help             show this text\n"
    "  --version              show the version\n"
    "\n"
    "SIGINT and SIGTERM stop the job as --seconds does; the file is completed either way.\n"
    "Exit status: 0 when the job ended without error and the file was finished, 1 otherwise\n"
    "(the error text on stderr). The option texts are described in lumo-transcode(1).\n";

struct TArgs {
  std::string InputOptions;
  std::string Input;
  std::string OutputOptions;
  std::string Output;
  double Seconds = -1;
  TLogLevel Level = lumo::llInfo;
};

bool ParseLevel(const std::string &name, TLogLevel &level) {
  static const std::map<std::string, TLogLevel> kLevels = {
      {"quiet", lumo::llQuiet},     {"panic", lumo::llPanic}, {"fatal", lumo::llFatal},     {"error", lumo::llError},
      {"warning", lumo::llWarning}, {"info", lumo::llInfo},   {"verbose", lumo::llVerbose}, {"debug", lumo::llDebug}};
  auto it = kLevels.find(name);
  if (it == kLevels.end()) return false;
  level = it->second;
  return true;
}

// Returns 0 to go on, 1 for an error (message printed), 2 after --help or --version.
int ParseArgs(int argc, char **argv, TArgs &args) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 2;
    }
    if (a == "--version") {
      std::cout << "lumo-transcode " << LUMO_VERSION_STRING << "\n";
      return 2;
    }
    if (i + 1 >= argc) {
      std::cerr << "lumo-transcode: " << a << (a.rfind("--", 0) == 0 ? " needs a value" : ": unknown argument") << "\n"
                << kUsage;
      return 1;
    }
    const std::string v = argv[++i];
    if (a == "--input-options") {
      args.InputOptions = v;
    } else if (a == "--input") {
      args.Input = v;
    } else if (a == "--output-options") {
      args.OutputOptions = v;
    } else if (a == "--output") {
      args.Output = v;
    } else if (a == "--seconds") {
      char *end = nullptr;
      errno = 0;
      args.Seconds = std::strtod(v.c_str(), &end);
      if (errno || !end || *end || !(args.Seconds > 0) || !std::isfinite(args.Seconds)) {
        std::cerr << "lumo-transcode: --seconds needs a positive number, not \"" << v << "\"\n";
        return 1;
      }
    } else if (a == "--loglevel") {
      if (!ParseLevel(v, args.Level)) {
        std::cerr << "lumo-transcode: unknown log level \"" << v << "\"\n";
        return 1;
      }
    } else {
      std::cerr << "lumo-transcode: unknown argument " << a << "\n" << kUsage;
      return 1;
    }
  }
  if (args.Input.empty() || args.Output.empty()) {
    std::cerr << "lumo-transcode: --input and --output are required\n" << kUsage;
    return 1;
  }
  return 0;
}

// Milliseconds between two looks at the stop request while the main thread serves the encoder,
// should a wake-up be missed.
constexpr int kStopTestMs = 20;

// Raises the job's stop flag on SIGINT, SIGTERM or the deadline, and wakes the main thread with
// an empty call so that the stop goes out at once; SIGUSR1 ends it.
class TStopWatcher {
 public:
  TStopWatcher(std::atomic<bool> &stopFlag, double seconds, lumo::IMainThreadCaller &mainThread)
      : stopFlag_(stopFlag), seconds_(seconds), mainThread_(mainThread) {}
  void Start() {
    thread_ = std::thread([this] {
      lumo::platform::SetCurrentThreadName("lumo-stopwatch");
      Run();
      if (stopFlag_) mainThread_.CallAndWait([] {});
      ended_ = true;
    });
  }
  // Main thread: it keeps serving calls meanwhile, so that a wake-up on its way is taken.
  void Finish() {
    done_ = true;
    pthread_kill(thread_.native_handle(), SIGUSR1);
    while (!ended_) mainThread_.WaitAndProcess(kStopTestMs);
    thread_.join();
  }

 private:
  void Run() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    if (seconds_ > 0) {
      const double whole = std::floor(seconds_);
      deadline.tv_sec += static_cast<time_t>(whole);
      deadline.tv_nsec += static_cast<long>((seconds_ - whole) * 1e9);
      if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
      }
    }
    while (!done_) {
      int sig = 0;
      if (seconds_ > 0) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
        if (left.tv_nsec < 0) {
          left.tv_sec -= 1;
          left.tv_nsec += 1000000000L;
        }
        if (left.tv_sec < 0) {
          stopFlag_ = true;
          return;
        }
        sig = sigtimedwait(&set, nullptr, &left);
        if (sig < 0 && errno == EAGAIN) {
          stopFlag_ = true;
          return;
        }
      } else if (sigwait(&set, &sig) != 0) {
        return;
      }
      if (sig == SIGINT || sig == SIGTERM) {
        stopFlag_ = true;
        return;
      }
    }
  }

  std::atomic<bool> &stopFlag_;
  double seconds_;
  lumo::IMainThreadCaller &mainThread_;
  std::atomic<bool> done_{false};
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

}  // namespace

int main(int argc, char **argv) {
  TArgs args;
  if (const int r = ParseArgs(argc, argv, args)) return r == 2 ? 0 : 1;

  // The signals are taken by the watcher thread only; every thread started later inherits this.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  // This thread is the main thread: the encoder's events run here while it waits.
  lumo::IMainThreadCaller &mainThread = lumo::MainThreadCaller();

  // Guards stderr and progressShown: log lines come from any thread, progress lines from this one.
  std::mutex stderrLock;
  // A progress line is on the terminal without its line end; a log line first ends it.
  bool progressShown = false;
  // Error lines shown so far (guarded by stderrLock): the error that ends a job is logged where it
  // happened, again as the job's fatal error and again as its exception; it is shown once.
  std::set<std::string> errorsShown;
  const bool progressOnTerminal = ::isatty(STDERR_FILENO) == 1;
  lumo::TRORuvodo &logger = lumo::FFLogger();
  logger.SetTriggerEventInMainThread(false);
  logger.SetLogLevel(args.Level);
  logger.SetOnLog(
      [&stderrLock, &progressShown, &errorsShown](const void *, int, TLogLevel level, const std::string &text) {
        std::lock_guard<std::mutex> lock(stderrLock);
        std::string line = text;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (level <= lumo::llError) {
          const bool ending = level != lumo::llError;  // a fatal error or the job's exception
          if (!errorsShown.insert(line).second && ending) return;
        }
        std::fprintf(stderr, "%s%s\n", progressShown ? "\n" : "", line.c_str());
        progressShown = false;
      });

  int status = 0;
  std::string error;
  {
    lumo::TFFEncoder encoder;
    bool finalEvent = false;
    bool taskEnded = false;
    lumo::TTerminateInfo result;
    encoder.OnTerminate = [&](void *, const lumo::TTerminateInfo &info) {
      if (info.TaskIndex == -1) {
        finalEvent = true;
      } else {
        taskEnded = true;
        result = info;
      }
    };
    // With a progress handler the engine logs only the last report's line, so a log that is not a
    // terminal carries no progress lines.
    // Speed is measured from the start of the job, not from opening its files.
    std::chrono::steady_clock::time_point started;
    encoder.OnProgress = [&](void *, lumo::PProgressInfo info) {
      if (!progressOnTerminal) return;
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
      std::lock_guard<std::mutex> lock(stderrLock);
      std::fprintf(stderr, "\r%s", lumo::FormatProgressLine(*info, elapsed.count()).c_str());
      std::fflush(stderr);
      progressShown = true;
    };
    if (!encoder.LoadLibraries("LibAV")) {
      error = encoder.LastErrorMessage;
      status = 1;
    } else {
      lumo::TInputOptions in;
      lumo::InitInputOptions(&in);
      in.FileOptions = args.InputOptions;
      const int task = encoder.AddTask(args.Input, &in);
      int ret = task;
      if (task >= 0) {
        lumo::TOutputOptions out;
        lumo::InitOutputOptions(&out);
        out.FileOptions = args.OutputOptions;
        ret = encoder.SetOutput(task, args.Output, &out);
        if (ret < 0) encoder.RemoveTask(task);
      }
      if (ret < 0) {
        error = encoder.LastErrorMessage.empty() ? "could not open the input or output" : encoder.LastErrorMessage;
        status = 1;
      }
    }
    if (!status) {
      std::atomic<bool> stopRequested{false};
      TStopWatcher watcher(stopRequested, args.Seconds, mainThread);
      watcher.Start();
      started = std::chrono::steady_clock::now();
      encoder.StartTask(1);
      bool stopped = false;
      while (!finalEvent) {
        mainThread.WaitAndProcess(kStopTestMs);
        if (stopRequested && !stopped) {
          stopped = true;
          encoder.Stop(true);
        }
      }
      watcher.Finish();
      // Success is a file that was finished: the job ended without an error, and either reached its
      // end or was stopped here (the stop also finishes the file).
      if (!taskEnded) {
        error = "the job ended without a result";
        status = 1;
      } else if (result.Exception) {
        error = result.ExceptionMsg.empty() ? "the job failed" : result.ExceptionMsg;
        status = 1;
      } else if (!result.Finished && !stopped) {
        error = "the job was stopped before its end";
        status = 1;
      }
    }
  }
  logger.SetOnLog(nullptr);
  if (progressShown) std::fputc('\n', stderr);
  if (status) std::fprintf(stderr, "lumo-transcode: %s\n", error.c_str());
  return status;
}
