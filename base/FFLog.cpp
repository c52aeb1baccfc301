#include "base/FFLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "base/LogList.h"
#include "base/MainThreadCall.h"
#include "platform/FreeWith.h"
#include "platform/Thread.h"

namespace lumo {

namespace {

// FFmpeg lines are formatted into a stack buffer of this size; longer ones move to the heap, which
// starts at the prefix plus kHeapFirstSize and grows by kHeapGrowth until the text fits.
constexpr int kLineBufferSize = 2048;
constexpr int kHeapFirstSize = 4097;
constexpr int kHeapGrowth = 2048;
// FFmpeg may carry a colour in the bits above the level.
constexpr int kFFmpegLevelMask = 0xff;

const char *const kLevelNames[] = {"Quiet", "Panic", "Fatal", "Error", "Warning", "Info", "Verbose", "Debug"};

using TFilePtr = std::unique_ptr<std::FILE, TFreeWith<std::fclose>>;

}  // namespace

// The process-wide state of the logger.
struct TLogUnit {
  // Serialises delivery and property changes. Recursive, so that an OnLog handler called on the
  // logging thread may log itself or change a property.
  std::recursive_mutex loggerLock;
  TRORuvodo *instance = nullptr;           // loggerLock
  std::unique_ptr<TRORuvodo> autoCreated;  // loggerLock; owns instance when it was made on demand
  std::string logFile;                     // loggerLock
  bool logToFile = false;                  // loggerLock
  TFilePtr logStream;                      // loggerLock; opened on the first line to write
  std::string unopenableLogFile;           // loggerLock; reported once, not on every line

  // Serialises workers that hand lines to the main thread, so that their lines reach OnLog one at a
  // time and in order. The main thread never takes it: a worker waits for the main thread while
  // holding it, and neither the logger lock nor the hook lock is held during that wait.
  std::recursive_mutex mainThreadHandoverLock;

  // Guards the repeat suppression of FFmpeg's lines (the pending texts have their own list).
  std::mutex ffmpegHookLock;
  std::string lastLine;  // ffmpegHookLock
  int repeatCount = 0;   // ffmpegHookLock
  TLogList pendingLines;

  std::atomic<int> ffmpegThreshold{AV_LOG_INFO};
  std::atomic<bool> hookInstalled{false};
  // True while no logger exists or the one that exists is muted: lets the hook drop a line before it
  // takes any lock. Written under loggerLock.
  std::atomic<bool> instanceMuted{true};

  ~TLogUnit() {
    // Threads that outlive this unit must not reach a destroyed logger through FFmpeg.
    if (hookInstalled) av_log_set_callback(av_log_default_callback);
    std::lock_guard lock(loggerLock);
    autoCreated.reset();
  }
};

namespace {

// Constructed on first use, so before any logger (even a static one) and destroyed after it.
TLogUnit &Unit() {
  static TLogUnit unit;
  return unit;
}

std::string FormatV(const char *format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  std::string text(static_cast<size_t>(n) + 1, '\0');
  va_copy(copy, args);
  std::vsnprintf(text.data(), text.size(), format, copy);
  va_end(copy);
  text.resize(static_cast<size_t>(n));
  return text;
}

std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  return text;
}

// Local time as "hh:nn:ss zzz".
std::string LogTime() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  return Format("%02d:%02d:%02d %03d", local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms));
}

// Caller holds loggerLock.
void WriteFileLine(TLogUnit &unit, uint32_t threadId, TLogLevel level, const std::string &text) {
  if (!unit.logToFile || unit.logFile.empty()) return;
  if (!unit.logStream) {
    unit.logStream.reset(std::fopen(unit.logFile.c_str(), "ab"));
    if (!unit.logStream) {
      // The log cannot report its own failure; say it once where a developer will see it.
      if (unit.unopenableLogFile != unit.logFile) {
        std::fprintf(stderr, "Cannot open the log file \"%s\": %s\n", unit.logFile.c_str(), std::strerror(errno));
        unit.unopenableLogFile = unit.logFile;
      }
      return;
    }
    unit.unopenableLogFile.clear();
  }
  std::fprintf(unit.logStream.get(), "%s [%.8x] %s: %s\r\n", LogTime().c_str(), threadId, LogLevelName(level),
               text.c_str());
  // Written through, so that a crash loses no line.
  std::fflush(unit.logStream.get());
}

const char *ItemName(const AVClass *avClass, void *context) {
  const char *name = avClass->item_name ? avClass->item_name(context) : av_default_item_name(context);
  return name ? name : "";
}

// The "[name @ address]" prefix of a new FFmpeg line; empty without a context of a class.
size_t FormatContextPrefix(void *context, char *buffer, size_t size) {
  const AVClass *avClass = context ? *static_cast<const AVClass *const *>(context) : nullptr;
  if (!avClass) return 0;
  size_t length = 0;
  auto append = [&](int n) { length = std::min(length + static_cast<size_t>(n > 0 ? n : 0), size - 1); };
  if (avClass->parent_log_context_offset) {
    void *parent = *reinterpret_cast<void **>(static_cast<uint8_t *>(context) + avClass->parent_log_context_offset);
    const AVClass *parentClass = parent ? *static_cast<const AVClass *const *>(parent) : nullptr;
    if (parentClass) append(std::snprintf(buffer, size, "[%s @ %p] ", ItemName(parentClass, parent), parent));
  }
  append(std::snprintf(buffer + length, size - length, "[%s @ %p]", ItemName(avClass, context), context));
  return length;
}

// The text of one FFmpeg message: prefix plus formatted message.
std::string FormatFFmpegMessage(void *context, bool newLine, const char *format, va_list args) {
  char buffer[kLineBufferSize];
  size_t prefix = newLine ? FormatContextPrefix(context, buffer, sizeof buffer) : 0;
  va_list copy;
  va_copy(copy, args);
  // The engine's "%s" with a null argument only flushes a pending repeat notice.
  bool noText = std::strcmp(format, "%s") == 0 && va_arg(copy, const char *) == nullptr;
  va_end(copy);
  if (noText) return std::string(buffer, prefix);

  size_t room = sizeof buffer - prefix;
  va_copy(copy, args);
  int n = std::vsnprintf(buffer + prefix, room, format, copy);
  va_end(copy);
  if (n < 0) return std::string(buffer, prefix);
  if (static_cast<size_t>(n) < room) return std::string(buffer, prefix + static_cast<size_t>(n));

  size_t size = prefix + kHeapFirstSize;
  while (size - prefix <= static_cast<size_t>(n)) size += kHeapGrowth;
  std::string text(size, '\0');
  std::memcpy(text.data(), buffer, prefix);
  va_copy(copy, args);
  std::vsnprintf(text.data() + prefix, size - prefix, format, copy);
  va_end(copy);
  text.resize(prefix + static_cast<size_t>(n));
  return text;
}

// Non-main threads take the hand-over lock before any other lock of the logger.
std::unique_lock<std::recursive_mutex> LockHandover(TLogUnit &unit) {
  std::unique_lock lock(unit.mainThreadHandoverLock, std::defer_lock);
  if (!MainThreadCaller().IsMainThread()) lock.lock();
  return lock;
}

}  // namespace

struct TRORuvodo::TState {
  explicit TState(TLogUnit &u) : unit(u) {}
  TLogUnit &unit;
  bool autoCreated = false;
  // Read without the lock on the hot path; written under loggerLock.
  std::atomic<bool> active{true};
  std::atomic<bool> muted{true};
  std::atomic<bool> triggerEventInMainThread{true};
  std::atomic<TLogLevel> logLevel{llInfo};
  TLogEvent onLog;  // loggerLock
};

struct TLoggerAccess {
  // Caller holds loggerLock.
  static void RecomputeMuted(TRORuvodo &logger) {
    TRORuvodo::TState &s = *logger.state_;
    bool toFile = s.unit.logToFile && !s.unit.logFile.empty();
    s.muted = !s.active || (!s.onLog && !toFile);
    if (s.unit.instance == &logger) s.unit.instanceMuted = s.muted.load();
  }

  static void MarkAutoCreated(TRORuvodo &logger) { logger.state_->autoCreated = true; }

  static bool Muted(const TRORuvodo &logger) { return logger.state_->muted; }

  // Passes one line to OnLog and to the log file of whatever logger exists now. A null sender stands
  // for the logger itself. The caller holds no lock but, off the main thread, the hand-over lock.
  static void DeliverLine(TLogUnit &unit, const void *sender, uint32_t threadId, TLogLevel level,
                          const std::string &text) {
    std::unique_lock lock(unit.loggerLock);
    TRORuvodo *logger = unit.instance;
    if (!logger || logger->state_->muted) return;
    TRORuvodo::TState &s = *logger->state_;
    if (!sender) sender = logger;
    // A copy, so that a handler that replaces OnLog does not destroy itself while it runs.
    TLogEvent handler = s.onLog;
    if (handler) {
      IMainThreadCaller &caller = MainThreadCaller();
      if (s.triggerEventInMainThread && !caller.IsMainThread()) {
        // The main thread may need the logger lock before it pumps this call.
        lock.unlock();
        caller.CallAndWait([&] { handler(sender, static_cast<int>(threadId), level, text); });
        lock.lock();
      } else {
        handler(sender, static_cast<int>(threadId), level, text);
      }
    }
    WriteFileLine(unit, threadId, level, text);
  }

  static void FFmpegHook(void *context, int level, const char *format, va_list args) {
    // Nothing may unwind through FFmpeg's C frames; a failing handler loses its line only.
    try {
      HandleFFmpegMessage(context, level, format, args);
    } catch (...) {
    }
  }

  static void HandleFFmpegMessage(void *context, int level, const char *format, va_list args) {
    TLogUnit &unit = Unit();
    if (level >= 0) level &= kFFmpegLevelMask;
    if (level > unit.ffmpegThreshold || !format || unit.instanceMuted) return;
    auto handover = LockHandover(unit);
    uint32_t threadId = platform::CurrentThreadId();
    std::vector<std::string> lines;
    {
      std::lock_guard hookLock(unit.ffmpegHookLock);
      {
        std::lock_guard lock(unit.loggerLock);
        if (!unit.instance || Muted(*unit.instance)) return;
      }
      std::string &pending = unit.pendingLines.Pending(threadId);
      std::string text = FormatFFmpegMessage(context, pending.empty(), format, args);

      if (!text.empty() && text.back() == '\n' && text == unit.lastLine) {
        ++unit.repeatCount;
        return;
      }
      if (unit.repeatCount > 1) lines.push_back(Format("    Last message repeated %d times", unit.repeatCount));
      unit.repeatCount = 0;
      unit.lastLine = text;

      pending += text;
      for (size_t feed; (feed = pending.find('\n')) != std::string::npos;) {
        lines.push_back(pending.substr(0, feed));
        pending.erase(0, feed + 1);
      }
    }
    // Delivered outside the hook lock: the main thread may log through FFmpeg while this thread
    // waits for it to run OnLog.
    TLogLevel logLevel = FFmpegToLogLevel(level);
    for (const std::string &line : lines) DeliverLine(unit, nullptr, threadId, logLevel, line);
  }
};

int LogLevelToFFmpeg(TLogLevel level) {
  return 8 * static_cast<int>(level) - 8;
}

TLogLevel FFmpegToLogLevel(int ffmpegLevel) {
  if (ffmpegLevel < 0) return llQuiet;
  if (ffmpegLevel >= AV_LOG_DEBUG) return llDebug;
  return static_cast<TLogLevel>(ffmpegLevel / 8 + 1);
}

const char *LogLevelName(TLogLevel level) {
  int index = static_cast<int>(level);
  return index >= llQuiet && index <= llDebug ? kLevelNames[index] : "";
}

TRORuvodo::TRORuvodo() : state_(std::make_unique<TState>(Unit())) {
  TLogUnit &unit = state_->unit;
  std::lock_guard lock(unit.loggerLock);
  if (unit.instance && unit.instance == unit.autoCreated.get()) unit.autoCreated.reset();
  if (unit.instance) throw std::logic_error("Allow creating only one instance of TRORuvodo.");
  state_->logLevel = FFmpegToLogLevel(unit.ffmpegThreshold);
  unit.instance = this;
  // LogFile and LogToFile may already be set by an earlier logger.
  TLoggerAccess::RecomputeMuted(*this);
}

TRORuvodo::~TRORuvodo() {
  TLogUnit &unit = state_->unit;
  std::lock_guard lock(unit.loggerLock);
  if (unit.instance == this) {
    unit.instance = nullptr;
    unit.instanceMuted = true;
    unit.logStream.reset();
  }
}

bool TRORuvodo::Active() const {
  return state_->active;
}

void TRORuvodo::SetActive(bool value) {
  std::lock_guard lock(state_->unit.loggerLock);
  state_->active = value;
  TLoggerAccess::RecomputeMuted(*this);
}

TLogLevel TRORuvodo::LogLevel() const {
  return state_->logLevel;
}

void TRORuvodo::SetLogLevel(TLogLevel value) {
  std::lock_guard lock(state_->unit.loggerLock);
  if (value == state_->logLevel) return;
  state_->logLevel = value;
  state_->unit.ffmpegThreshold = LogLevelToFFmpeg(value);
  av_log_set_level(LogLevelToFFmpeg(value));
}

std::string TRORuvodo::LogFile() const {
  std::lock_guard lock(state_->unit.loggerLock);
  return state_->unit.logFile;
}

void TRORuvodo::SetLogFile(const std::string &value) {
  TLogUnit &unit = state_->unit;
  std::lock_guard lock(unit.loggerLock);
  if (value != unit.logFile) {
    unit.logFile = value;
    unit.logStream.reset();
  }
  TLoggerAccess::RecomputeMuted(*this);
}

bool TRORuvodo::LogToFile() const {
  std::lock_guard lock(state_->unit.loggerLock);
  return state_->unit.logToFile;
}

void TRORuvodo::SetLogToFile(bool value) {
  TLogUnit &unit = state_->unit;
  std::lock_guard lock(unit.loggerLock);
  if (value != unit.logToFile) {
    unit.logToFile = value;
    unit.logStream.reset();
  }
  TLoggerAccess::RecomputeMuted(*this);
}

bool TRORuvodo::TriggerEventInMainThread() const {
  return state_->triggerEventInMainThread;
}

void TRORuvodo::SetTriggerEventInMainThread(bool value) {
  std::lock_guard lock(state_->unit.loggerLock);
  state_->triggerEventInMainThread = value;
}

void TRORuvodo::SetOnLog(TLogEvent handler) {
  std::lock_guard lock(state_->unit.loggerLock);
  state_->onLog = std::move(handler);
  TLoggerAccess::RecomputeMuted(*this);
}

bool TRORuvodo::Muted() const {
  return state_->muted;
}

bool TRORuvodo::AutoCreated() const {
  return state_->autoCreated;
}

void TRORuvodo::Log(const void *sender, TLogLevel level, const std::string &text) {
  if (state_->muted || level > state_->logLevel) return;
  auto handover = LockHandover(state_->unit);
  TLoggerAccess::DeliverLine(state_->unit, sender, platform::CurrentThreadId(), level, text);
}

void TRORuvodo::LogFmt(const void *sender, TLogLevel level, const char *format, ...) {
  va_list args;
  va_start(args, format);
  LogFmtV(sender, level, format, args);
  va_end(args);
}

void TRORuvodo::LogFmtV(const void *sender, TLogLevel level, const char *format, va_list args) {
  if (state_->muted || level > state_->logLevel) return;
  Log(sender, level, FormatV(format, args));
}

void TRORuvodo::ConnectLibraries() {
  TLogUnit &unit = state_->unit;
  std::lock_guard lock(unit.loggerLock);
  unit.ffmpegThreshold = LogLevelToFFmpeg(state_->logLevel);
  av_log_set_level(unit.ffmpegThreshold);
  av_log_set_callback(&TLoggerAccess::FFmpegHook);
  unit.hookInstalled = true;
}

TRORuvodo &FFLogger() {
  TLogUnit &unit = Unit();
  std::lock_guard lock(unit.loggerLock);
  if (!unit.instance) {
    auto logger = std::make_unique<TRORuvodo>();
    TLoggerAccess::MarkAutoCreated(*logger);
    unit.autoCreated = std::move(logger);
  }
  return *unit.instance;
}

}  // namespace lumo
