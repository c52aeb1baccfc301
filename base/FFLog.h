#pragma once
// The process-wide logger. Log, LogFmt and LogFmtV may be called from any thread; properties are
// set on the main thread (the setters are locked, so another thread may set them too). With
// TriggerEventInMainThread, OnLog runs on the main thread and a logging worker waits for it (see
// MainThreadCall.h); the main thread must keep pumping whenever it waits on a worker.

#include <cstdarg>
#include <functional>
#include <memory>
#include <string>

#include "base/FFBaseComponent.h"

namespace lumo {

enum TLogLevel { llQuiet, llPanic, llFatal, llError, llWarning, llInfo, llVerbose, llDebug };

// Level n stands for FFmpeg's level 8*n - 8.
int LogLevelToFFmpeg(TLogLevel level);
TLogLevel FFmpegToLogLevel(int ffmpegLevel);
// "Quiet", "Panic", ..., "Debug".
const char *LogLevelName(TLogLevel level);

// Sender is the object that wrote the message (the logger itself for FFmpeg's lines).
using TLogEvent =
    std::function<void(const void *Sender, int AThreadID, TLogLevel ALogLevel, const std::string &ALogMsg)>;

class TRORuvodo : public TFFBaseComponent {
 public:
  // Fails with "Allow creating only one instance of TRORuvodo." (std::logic_error) while another
  // logger placed by a host exists; an auto-created one is replaced (destroyed).
  TRORuvodo();
  ~TRORuvodo() override;
  TRORuvodo(const TRORuvodo &) = delete;
  TRORuvodo &operator=(const TRORuvodo &) = delete;

  bool Active() const;
  void SetActive(bool value);
  TLogLevel LogLevel() const;
  // A different level is also passed to FFmpeg (av_log_set_level) and becomes the hook's threshold.
  void SetLogLevel(TLogLevel value);
  // LogFile and LogToFile are process-wide: a later logger finds them as the last one left them.
  std::string LogFile() const;
  void SetLogFile(const std::string &value);
  bool LogToFile() const;
  void SetLogToFile(bool value);
  bool TriggerEventInMainThread() const;
  void SetTriggerEventInMainThread(bool value);
  void SetOnLog(TLogEvent handler);
  // True exactly when nothing would receive a line: not Active, or neither OnLog nor a log file.
  bool Muted() const;
  bool AutoCreated() const;

  void Log(const void *sender, TLogLevel level, const std::string &text);
  void LogFmt(const void *sender, TLogLevel level, const char *format, ...) __attribute__((format(printf, 4, 5)));
  void LogFmtV(const void *sender, TLogLevel level, const char *format, va_list args)
      __attribute__((format(printf, 4, 0)));

  // Installs the FFmpeg log hook and sets FFmpeg's level from LogLevel.
  void ConnectLibraries();

 private:
  friend struct TLoggerAccess;
  struct TState;
  std::unique_ptr<TState> state_;
};

// The single logger; created on demand (marked auto-created) when none exists. Any thread.
TRORuvodo &FFLogger();

}  // namespace lumo
