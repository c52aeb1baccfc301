/*
 * Tests the logger that merges engine messages and FFmpeg's av_log output into one stream of lines
 * for an OnLog handler, a log file or both. The fixture's handler records deliveries under a
 * mutex; a test logs something, then takes the records with Delivered or Texts, which also empty
 * the list. FFmpeg's level, its repeat state and the log file settings outlive a single logger, so
 * the fixtures set or clear them around each test. The file tests drop the handler and read back
 * what was written instead.
 */
#include <gtest/gtest.h>

#include "base/FFLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/MainThreadCall.h"
#include "platform/Event.h"
#include "platform/Thread.h"

namespace lumo {
namespace {

using platform::CurrentThreadId;

// One handler call. threadId is the origin the logger reported, ranOn the thread the handler
// really ran on; they differ when a worker's line is handed to the main thread.
struct TDelivered {
  const void *sender;
  int threadId;
  TLogLevel level;
  std::string text;
  uint32_t ranOn;
};

// Ends a pending repeat run the way the engine does at the end of a job.
void FlushFFmpegRepeats() {
  // Volatile hides the null from the compiler, which could otherwise diagnose a null argument for
  // %s while building.
  const char *volatile none = nullptr;
  av_log(nullptr, AV_LOG_INFO, "%s", none);
}

// A file that can't be opened gives an empty string, so a check that some text is absent also
// passes when the file is missing; pair it with a check for text that must be there.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The process id keeps test programs running at the same time out of each other's files.
std::string TempPath(const std::string &name) {
  return ::testing::TempDir() + "lumo-log-" + std::to_string(::getpid()) + "-" + name;
}

class LoggerTest : public ::testing::Test {
 protected:
  // Level and file settings are set explicitly because a new logger takes them over from what came
  // before it. Main-thread delivery is off so that a worker's line is handled on the worker
  // itself; otherwise the worker would wait for a main thread that most tests never pump.
  void SetUp() override {
    logger_ = std::make_unique<TRORuvodo>();
    logger_->ConnectLibraries();
    logger_->SetLogLevel(llInfo);
    logger_->SetLogFile("");
    logger_->SetLogToFile(false);
    logger_->SetTriggerEventInMainThread(false);
    logger_->SetOnLog([this](const void *sender, int threadId, TLogLevel level, const std::string &text) {
      // Handlers may run on worker threads, so the list is touched only under the lock.
      std::lock_guard lock(deliveredLock_);
      delivered_.push_back({sender, threadId, level, text, CurrentThreadId()});
    });
    // Ends a repeat run left by an earlier test and throws away any line that produces, so the
    // test starts with an empty list.
    FlushFFmpegRepeats();
    Delivered();
  }

  // logger_ is declared before the mutex and the list, so left to the destructor it would go after
  // them, while its handler still refers to both.
  void TearDown() override { logger_.reset(); }

  // Takes what has been delivered so far.
  std::vector<TDelivered> Delivered() {
    std::lock_guard lock(deliveredLock_);
    return std::exchange(delivered_, {});
  }

  // Empties the list as Delivered does, so each call sees only the lines since the previous one.
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const TDelivered &line : Delivered()) texts.push_back(line.text);
    return texts;
  }

  std::unique_ptr<TRORuvodo> logger_;
  std::mutex deliveredLock_;
  std::vector<TDelivered> delivered_;
};

using Lines = std::vector<std::string>;

TEST(LogLevel, MapsToFFmpegLevelsAndBack) {
  const std::pair<TLogLevel, int> exact[] = {{llQuiet, -8},   {llPanic, 0}, {llFatal, 8},    {llError, 16},
                                             {llWarning, 24}, {llInfo, 32}, {llVerbose, 40}, {llDebug, 48}};
  for (auto [level, ffmpeg] : exact) {
    EXPECT_EQ(LogLevelToFFmpeg(level), ffmpeg) << LogLevelName(level);
    EXPECT_EQ(FFmpegToLogLevel(ffmpeg), level) << ffmpeg;
  }
  // A number between two levels goes to the more severe neighbour: 20 lies between error (16) and
  // warning (24) and gives llError. Anything below 0 is quiet, anything above 48 is debug.
  const std::pair<int, TLogLevel> between[] = {{-9, llQuiet},   {-1000, llQuiet}, {-1, llQuiet},
                                               {7, llPanic},    {20, llError},    {23, llError},
                                               {47, llVerbose}, {56, llDebug},    {1000, llDebug}};
  for (auto [ffmpeg, level] : between) EXPECT_EQ(FFmpegToLogLevel(ffmpeg), level) << ffmpeg;
  EXPECT_STREQ(LogLevelName(llQuiet), "Quiet");
  EXPECT_STREQ(LogLevelName(llWarning), "Warning");
  EXPECT_STREQ(LogLevelName(llDebug), "Debug");
}

TEST(LoggerInstance, DefaultsOfANewLogger) {
  TRORuvodo logger;
  EXPECT_TRUE(logger.Active());
  // The level comes from FFmpeg's threshold, so this holds only while earlier tests leave that at
  // info.
  EXPECT_EQ(logger.LogLevel(), llInfo);
  EXPECT_EQ(logger.LogFile(), "");
  EXPECT_FALSE(logger.LogToFile());
  EXPECT_TRUE(logger.TriggerEventInMainThread());
  EXPECT_TRUE(logger.Muted());
  EXPECT_FALSE(logger.AutoCreated());
  EXPECT_EQ(logger.Version(), "5.2");
  EXPECT_EQ(logger.About, "");
  EXPECT_EQ(logger.LastErrorMessage, "");
  EXPECT_EQ(logger.ReadTimeout, 30000);
  EXPECT_EQ(logger.WriteTimeout, 30000);
}

// A logger made on demand by FFLogger gives way to one constructed by the host, whereas a logger
// constructed by hand blocks a second one, as SecondLoggerIsRefused shows.
TEST(LoggerInstance, AutoCreatedLoggerIsReplacedByAHostLogger) {
  TRORuvodo &automatic = FFLogger();
  EXPECT_TRUE(automatic.AutoCreated());
  EXPECT_TRUE(automatic.Muted());
  EXPECT_EQ(&FFLogger(), &automatic);
  TRORuvodo host;
  EXPECT_EQ(&FFLogger(), &host);
  EXPECT_FALSE(host.AutoCreated());
}

TEST_F(LoggerTest, SecondLoggerIsRefused) {
  try {
    TRORuvodo second;
    FAIL() << "a second logger was created";
  } catch (const std::logic_error &e) {
    EXPECT_STREQ(e.what(), "Allow creating only one instance of TRORuvodo.");
  }
  // The constructor that threw must not have unregistered the first logger or cut its delivery.
  EXPECT_EQ(&FFLogger(), logger_.get());
  logger_->Log(this, llInfo, "still the logger");
  EXPECT_EQ(Texts(), Lines{"still the logger"});
}

// A logger is unmuted when it is active and has a handler, or is active with file logging on and a
// file name set. The switch without a name, or the name without the switch, leaves it muted.
TEST_F(LoggerTest, MutedExactlyWhenNothingWouldReceiveALine) {
  struct TCase {
    bool active, handler, toFile;
    std::string file;
    bool muted;
  };
  const TCase cases[] = {
      {true, true, false, "", false},      {false, true, false, "", true},      {true, false, false, "", true},
      {true, false, true, "", true},       {true, false, false, "x.log", true}, {true, false, true, "x.log", false},
      {false, false, true, "x.log", true},
  };
  auto handler = [](const void *, int, TLogLevel, const std::string &) {};
  for (const TCase &c : cases) {
    logger_->SetActive(c.active);
    logger_->SetOnLog(c.handler ? TLogEvent(handler) : TLogEvent());
    logger_->SetLogToFile(c.toFile);
    logger_->SetLogFile(c.file);
    EXPECT_EQ(logger_->Muted(), c.muted) << c.active << c.handler << c.toFile << c.file;
  }
  // The last case leaves file logging on with x.log, and the next logger would take that over.
  logger_->SetLogToFile(false);
  logger_->SetLogFile("");
}

// Covers both ways in, Log and av_log. Messages dropped while inactive are not kept for later:
// after reactivation only "back 1" arrives.
TEST_F(LoggerTest, InactiveLoggerDeliversNothing) {
  logger_->SetActive(false);
  logger_->Log(this, llError, "engine");
  av_log(nullptr, AV_LOG_ERROR, "ffmpeg\n");
  EXPECT_TRUE(Texts().empty());
  logger_->SetActive(true);
  logger_->LogFmt(this, llInfo, "back %d", 1);
  EXPECT_EQ(Texts(), Lines{"back 1"});
}

TEST_F(LoggerTest, EngineMessageCarriesSenderThreadAndLevel) {
  logger_->LogFmt(this, llWarning, "%s has %d frames", "clip", 25);
  std::vector<TDelivered> lines = Delivered();
  ASSERT_EQ(lines.size(), 1u);
  // The sender is the pointer given to LogFmt, passed through unchanged; lines from FFmpeg carry
  // the logger itself instead.
  EXPECT_EQ(lines[0].sender, this);
  EXPECT_EQ(lines[0].threadId, static_cast<int>(CurrentThreadId()));
  EXPECT_EQ(lines[0].level, llWarning);
  EXPECT_EQ(lines[0].text, "clip has 25 frames");
}

TEST_F(LoggerTest, LevelErrorDropsEngineWarningAndPassesFFmpegError) {
  logger_->SetLogLevel(llError);
  // Setting the logger's level also moves FFmpeg's own threshold.
  EXPECT_EQ(av_log_get_level(), AV_LOG_ERROR);
  logger_->Log(this, llWarning, "engine warning");
  logger_->Log(this, llError, "engine error");
  av_log(nullptr, 16, "ffmpeg error\n");
  av_log(nullptr, 24, "ffmpeg warning\n");
  // FFmpegToLogLevel(20) is llError, yet the line is dropped: the raw number counts, and 20 is
  // above the threshold of 16.
  av_log(nullptr, 20, "ffmpeg between error and warning\n");
  std::vector<TDelivered> lines = Delivered();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "engine error");
  EXPECT_EQ(lines[1].text, "ffmpeg error");
  EXPECT_EQ(lines[1].level, llError);
  EXPECT_EQ(lines[1].sender, logger_.get());

  logger_->SetLogLevel(llDebug);
  EXPECT_EQ(av_log_get_level(), AV_LOG_DEBUG);
  av_log(nullptr, AV_LOG_DEBUG, "ffmpeg debug\n");
  EXPECT_EQ(Texts(), Lines{"ffmpeg debug"});
}

TEST_F(LoggerTest, NewLoggerTakesItsLevelFromFFmpegThreshold) {
  logger_->SetLogLevel(llVerbose);
  // The old logger has to go first, since a second one is refused. Its level survives in FFmpeg's
  // threshold, where the next logger finds it.
  logger_.reset();
  TRORuvodo next;
  EXPECT_EQ(next.LogLevel(), llVerbose);
  // Puts the process-wide threshold back to info for the tests that follow.
  next.SetLogLevel(llInfo);
}

TEST_F(LoggerTest, RepeatedFFmpegLinesAreCounted) {
  struct TCase {
    int repeats;
    bool flushOnly;  // end the run with the engine's empty message instead of a new line
    Lines expected;
  };
  // The first line is delivered at once and equal ones after it are only counted until something
  // else arrives. Three equal lines give "repeated 2 times"; with two, the single repeat is
  // dropped without a count.
  const TCase cases[] = {
      {3, false, {"same", "    Last message repeated 2 times", "other"}},
      {2, false, {"same", "other"}},
      {1, false, {"same", "other"}},
      {5, true, {"same", "    Last message repeated 4 times"}},
  };
  for (const TCase &c : cases) {
    for (int i = 0; i < c.repeats; ++i) av_log(nullptr, AV_LOG_INFO, "same\n");
    if (c.flushOnly) {
      FlushFFmpegRepeats();
    } else {
      av_log(nullptr, AV_LOG_INFO, "other\n");
    }
    EXPECT_EQ(Texts(), c.expected) << c.repeats;
    FlushFFmpegRepeats();
  }
}

TEST_F(LoggerTest, PartialLineIsHeldPerThread) {
  av_log(nullptr, AV_LOG_INFO, "first half, ");
  EXPECT_TRUE(Texts().empty());

  // The worker logs between the two halves of the main thread's line. With one buffer for all
  // threads the result would be "first half, worker line".
  uint32_t workerId = 0;
  std::thread worker([&] {
    workerId = CurrentThreadId();
    av_log(nullptr, AV_LOG_INFO, "worker ");
    av_log(nullptr, AV_LOG_INFO, "line\n");
  });
  worker.join();
  std::vector<TDelivered> lines = Delivered();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "worker line");
  EXPECT_EQ(lines[0].threadId, static_cast<int>(workerId));

  av_log(nullptr, AV_LOG_INFO, "second half\n");
  lines = Delivered();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "first half, second half");
  EXPECT_EQ(lines[0].threadId, static_cast<int>(CurrentThreadId()));
}

// One message can hold several lines. "one" and "two" go out at once, while "thr" waits for its
// line feed and is joined with "ee".
TEST_F(LoggerTest, MessageWithSeveralLineFeedsKeepsItsTail) {
  av_log(nullptr, AV_LOG_INFO, "one\ntwo\nthr");
  EXPECT_EQ(Texts(), (Lines{"one", "two"}));
  av_log(nullptr, AV_LOG_INFO, "ee\n");
  EXPECT_EQ(Texts(), Lines{"three"});
}

// FFmpeg expects the first member of a logging context to be a pointer to its AVClass, so avClass
// must stay first. The parent is found by its byte offset, which the class states.
struct TFakeContext {
  const AVClass *avClass;
  void *parent;
};

// A parentOffset of 0 means no parent; it can't clash with a real one because the class pointer
// occupies offset 0. av_default_item_name makes the class name appear in the prefix.
AVClass MakeClass(const char *name, int parentOffset) {
  AVClass avClass{};
  avClass.class_name = name;
  avClass.item_name = av_default_item_name;
  avClass.version = LIBAVUTIL_VERSION_INT;
  avClass.parent_log_context_offset = parentOffset;
  return avClass;
}

const AVClass kParentClass = MakeClass("parent", 0);
const AVClass kChildClass = MakeClass("child", offsetof(TFakeContext, parent));

// Formats the address with the same %p as the logger's prefix, so the text matches whatever the C
// library prints. The buffer suits the short class names used here; longer text would be cut.
std::string Prefix(const char *format, const void *context) {
  char text[64];
  std::snprintf(text, sizeof text, format, context);
  return text;
}

// The parent's prefix comes first and ends in a space, while the child's is followed directly by
// the text. orphan has a null parent and so gets one prefix, and its second piece gets none
// because it continues an open line.
TEST_F(LoggerTest, ContextPrefixStartsANewLineOnly) {
  TFakeContext parent{&kParentClass, nullptr};
  TFakeContext child{&kChildClass, &parent};
  TFakeContext orphan{&kChildClass, nullptr};

  av_log(&child, AV_LOG_INFO, "opened\n");
  av_log(&orphan, AV_LOG_INFO, "start, ");
  av_log(&orphan, AV_LOG_INFO, "end\n");
  EXPECT_EQ(Texts(), (Lines{Prefix("[parent @ %p] ", &parent) + Prefix("[child @ %p]", &child) + "opened",
                            Prefix("[child @ %p]", &orphan) + "start, end"}));
}

TEST_F(LoggerTest, LongFFmpegMessagesArriveWhole) {
  TFakeContext orphan{&kChildClass, nullptr};
  // Lengths lie below, at and well above 2048, the last being 4097 + 6144 = 10241. The prefix and
  // line feed come on top.
  for (size_t length : {2000u, 2047u, 2048u, 5000u, 4097u + 2048u * 3u}) {
    std::string body(length, 'x');
    // A different last character shows up a tail that was cut or replaced.
    body[length - 1] = 'y';
    av_log(&orphan, AV_LOG_INFO, "%s\n", body.c_str());
    EXPECT_EQ(Texts(), Lines{Prefix("[child @ %p]", &orphan) + body}) << length;
  }
}

TEST_F(LoggerTest, OnLogRunsOnTheMainThreadWhileTheWorkerWaits) {
  logger_->SetTriggerEventInMainThread(true);
  std::atomic<bool> workerDone{false};
  uint32_t workerId = 0;
  int seenByWorker = -1;
  std::thread worker([&] {
    workerId = CurrentThreadId();
    logger_->Log(this, llInfo, "engine from worker");
    // The handler has run by the time Log returns.
    {
      // The lock must be released before the next av_log: that call waits for a handler on the
      // main thread which takes the same mutex.
      std::lock_guard lock(deliveredLock_);
      seenByWorker = static_cast<int>(delivered_.size());
    }
    av_log(nullptr, AV_LOG_WARNING, "ffmpeg from worker\n");
    workerDone = true;
  });
  // The worker stays blocked in Log until this thread pumps. Waits of 100 ms let the loop notice
  // workerDone, and the deadline keeps a lost call from looping for good.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!workerDone && std::chrono::steady_clock::now() < deadline) MainThreadCaller().WaitAndProcess(100);
  ASSERT_TRUE(workerDone) << "the worker's lines were never handed to the main thread";
  worker.join();

  EXPECT_EQ(seenByWorker, 1);
  std::vector<TDelivered> lines = Delivered();
  ASSERT_EQ(lines.size(), 2u);
  for (const TDelivered &line : lines) {
    // The handler ran here, but the line still names the worker as its origin.
    EXPECT_EQ(line.ranOn, CurrentThreadId()) << line.text;
    EXPECT_EQ(line.threadId, static_cast<int>(workerId)) << line.text;
  }
  EXPECT_EQ(lines[0].text, "engine from worker");
  EXPECT_EQ(lines[0].sender, this);
  EXPECT_EQ(lines[1].text, "ffmpeg from worker");
  EXPECT_EQ(lines[1].sender, logger_.get());
  EXPECT_EQ(lines[1].level, llWarning);
}

// Reports when a worker starts waiting for the main thread.
class TSignallingCaller : public IMainThreadCaller {
 public:
  // The event is set just before the call is queued, so the main thread may wake before there is
  // anything to run; its later pump loop picks the call up. Calls made on the main thread don't
  // signal.
  void CallAndWait(const std::function<void()> &fn) override {
    if (!inner_.IsMainThread()) workerWaits.Set();
    inner_.CallAndWait(fn);
  }
  bool ProcessPending() override { return inner_.ProcessPending(); }
  bool WaitAndProcess(int timeoutMs) override { return inner_.WaitAndProcess(timeoutMs); }
  bool IsMainThread() const override { return inner_.IsMainThread(); }

  platform::TEvent workerWaits;

 private:
  TQueuedMainThreadCaller inner_;
};

TEST_F(LoggerTest, MainThreadMayLogWhileAWorkerWaitsForIt) {
  TSignallingCaller caller;
  // The caller is a local object, so it has to be replaced again before the test returns.
  SetMainThreadCaller(&caller);
  logger_->SetTriggerEventInMainThread(true);
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    av_log(nullptr, AV_LOG_INFO, "worker line\n");
    workerDone = true;
  });
  // From here on the worker has left the logger's own code and is about to wait, which is the
  // moment the two main-thread messages have to get through.
  ASSERT_TRUE(caller.workerWaits.WaitFor(30000));
  // Both would block for good if the worker held the logger's locks while it waits.
  logger_->Log(this, llInfo, "main engine line");
  av_log(nullptr, AV_LOG_INFO, "main ffmpeg line\n");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!workerDone && std::chrono::steady_clock::now() < deadline) caller.WaitAndProcess(100);
  worker.join();
  SetMainThreadCaller(nullptr);
  // The main thread's lines come first because its calls run directly, while the worker's line
  // waits for the pump loop, although it was logged earlier.
  EXPECT_EQ(Texts(), (Lines{"main engine line", "main ffmpeg line", "worker line"}));
}

// av_log is C code that an exception must not cross, so the handler's error is swallowed on that
// path; one that escaped would fail the test. Log is called from C++ and passes the error on.
TEST_F(LoggerTest, FailingHandlerDoesNotUnwindThroughFFmpeg) {
  logger_->SetOnLog([](const void *, int, TLogLevel, const std::string &) { throw std::runtime_error("handler"); });
  av_log(nullptr, AV_LOG_INFO, "lost\n");
  EXPECT_THROW(logger_->Log(this, llInfo, "engine"), std::runtime_error);
}

// One line of the log file without its "\r\n": "hh:nn:ss zzz [threadid] Level: text".
struct TFileLine {
  // Stays false when the line doesn't fit the fixed layout, and the strings then stay empty.
  bool timeValid = false;
  std::string threadId, level, text;
};

// The fixed part is 24 characters long, with the thread id at 14 to 21. "12:34:56 789 [00001a2b]
// Info: hi" gives the id "00001a2b", the level "Info" and the text "hi".
TFileLine ParseFileLine(const std::string &line) {
  // d: a decimal digit, x: a lower-case hexadecimal digit.
  const std::string shape = "dd:dd:dd ddd [xxxxxxxx] ";
  TFileLine parsed;
  if (line.size() < shape.size()) return parsed;
  for (size_t i = 0; i < shape.size(); ++i) {
    char c = line[i];
    bool fits = shape[i] == 'd'   ? std::isdigit(static_cast<unsigned char>(c)) != 0
                : shape[i] == 'x' ? std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(c)
                                  : c == shape[i];
    if (!fits) return parsed;
  }
  // The shape check has proved these are digits, so stoi can't throw. Seconds may be 60, for a
  // leap second.
  parsed.timeValid =
      std::stoi(line.substr(0, 2)) < 24 && std::stoi(line.substr(3, 2)) < 60 && std::stoi(line.substr(6, 2)) < 61;
  parsed.threadId = line.substr(14, 8);
  // The search starts behind the time, and the first match ends the level, so the text may contain
  // ": " itself.
  size_t colon = line.find(": ", shape.size());
  if (colon == std::string::npos) return parsed;
  parsed.level = line.substr(shape.size(), colon - shape.size());
  parsed.text = line.substr(colon + 2);
  return parsed;
}

class LogFileTest : public LoggerTest {
 protected:
  void SetUp() override {
    LoggerTest::SetUp();
    // Without a handler the file is the only receiver, so Muted depends on the file settings
    // alone.
    logger_->SetOnLog(nullptr);
    path_ = TempPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The logger appends, so a leftover file would mix old lines into the test.
    std::remove(path_.c_str());
  }
  void TearDown() override {
    // Clears the settings while the logger still exists, as the next one would inherit them.
    if (logger_) {
      logger_->SetLogToFile(false);
      logger_->SetLogFile("");
    }
    std::remove(path_.c_str());
    std::remove((path_ + ".2").c_str());
    LoggerTest::TearDown();
  }
  std::string path_;
};

TEST_F(LogFileTest, EmptyLogFileWritesNothingAndStaysMuted) {
  logger_->SetLogToFile(true);
  EXPECT_TRUE(logger_->Muted());
  logger_->Log(this, llError, "nowhere");
  av_log(nullptr, AV_LOG_ERROR, "nowhere either\n");
  EXPECT_TRUE(logger_->Muted());

  logger_->SetLogFile(path_);
  EXPECT_FALSE(logger_->Muted());
  logger_->Log(this, llError, "somewhere");
  // Lines logged without a file name are dropped, not written once a name is set.
  EXPECT_EQ(ReadFile(path_).find("nowhere"), std::string::npos);
  EXPECT_NE(ReadFile(path_).find("somewhere"), std::string::npos);
}

TEST_F(LogFileTest, LineFormat) {
  logger_->SetLogFile(path_);
  logger_->SetLogToFile(true);
  logger_->Log(this, llWarning, "engine text");
  uint32_t workerId = 0;
  std::thread([&] {
    workerId = CurrentThreadId();
    av_log(nullptr, AV_LOG_ERROR, "ffmpeg text\n");
  }).join();

  // The logger is still in use here, so a line must be readable as soon as the logging call
  // returns.
  std::string content = ReadFile(path_);
  std::vector<TFileLine> lines;
  // end is set inside the condition. Text after the last "\r\n" gets no entry, hence the separate
  // check of the file's last two characters.
  for (size_t start = 0, end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(ParseFileLine(content.substr(start, end - start)));
  }
  ASSERT_EQ(lines.size(), 2u) << content;
  EXPECT_EQ(content.substr(content.size() - 2), "\r\n");
  char id[16];
  // Pads with zeros to eight lower-case digits: thread 6699 becomes "00001a2b".
  std::snprintf(id, sizeof id, "%.8x", CurrentThreadId());
  EXPECT_TRUE(lines[0].timeValid) << content;
  EXPECT_EQ(lines[0].threadId, id);
  EXPECT_EQ(lines[0].level, "Warning");
  EXPECT_EQ(lines[0].text, "engine text");
  std::snprintf(id, sizeof id, "%.8x", workerId);
  EXPECT_TRUE(lines[1].timeValid) << content;
  EXPECT_EQ(lines[1].threadId, id);
  EXPECT_EQ(lines[1].level, "Error");
  EXPECT_EQ(lines[1].text, "ffmpeg text");
}

TEST_F(LogFileTest, AppendsAndFollowsPathChanges) {
  { std::ofstream(path_, std::ios::binary) << "earlier run\r\n"; }
  logger_->SetLogFile(path_);
  logger_->SetLogToFile(true);
  logger_->Log(this, llInfo, "first");
  // A new path takes effect with the next line, without switching file logging off first. Going
  // back to the first path later appends to it.
  logger_->SetLogFile(path_ + ".2");
  logger_->Log(this, llInfo, "second");
  logger_->SetLogToFile(false);
  logger_->Log(this, llInfo, "not written");
  logger_->SetLogToFile(true);
  logger_->SetLogFile(path_);
  logger_->Log(this, llInfo, "third");

  std::string first = ReadFile(path_);
  // rfind with position 0 matches only at the start, which shows the older content was kept.
  EXPECT_EQ(first.rfind("earlier run\r\n", 0), 0u) << first;
  EXPECT_NE(first.find("Info: first\r\n"), std::string::npos);
  EXPECT_NE(first.find("Info: third\r\n"), std::string::npos);
  EXPECT_EQ(first.find("second"), std::string::npos);
  std::string second = ReadFile(path_ + ".2");
  EXPECT_NE(second.find("Info: second\r\n"), std::string::npos);
  EXPECT_EQ(second.find("first"), std::string::npos);
  EXPECT_EQ((first + second).find("not written"), std::string::npos);
}

TEST_F(LogFileTest, NextLoggerKeepsTheFileSettingsAndIsNotMuted) {
  logger_->SetLogFile(path_);
  logger_->SetLogToFile(true);
  logger_.reset();
  // The new logger has no handler, so the file settings it took over are all that keeps it from
  // being muted.
  logger_ = std::make_unique<TRORuvodo>();
  EXPECT_EQ(logger_->LogFile(), path_);
  EXPECT_TRUE(logger_->LogToFile());
  EXPECT_FALSE(logger_->Muted());
  logger_->Log(this, llInfo, "after the change of logger");
  EXPECT_NE(ReadFile(path_).find("after the change of logger"), std::string::npos);
}

TEST_F(LogFileTest, UnopenableFileLosesOnlyTheFileLine) {
  // The folder is never created, so opening fails. The failure must neither reach the caller nor
  // stop the handler's delivery.
  logger_->SetLogFile(TempPath("missing-folder") + "/log.txt");
  logger_->SetLogToFile(true);
  std::vector<std::string> texts;
  logger_->SetOnLog([&](const void *, int, TLogLevel, const std::string &text) { texts.push_back(text); });
  logger_->Log(this, llInfo, "still delivered");
  EXPECT_EQ(texts, Lines{"still delivered"});
}

}  // namespace
}  // namespace lumo
