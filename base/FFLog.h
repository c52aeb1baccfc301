#pragma once
// The process-wide logger. Log and LogFmt may be called from any thread; properties are set on
// the main thread. With TriggerEventInMainThread, OnLog runs on the main thread and the logging
// thread waits for it (see MainThreadCall.h).

#include <cstdarg>
#include <functional>
#include <string>

#include "base/FFBaseComponent.h"

namespace lumo {

enum TLogLevel { llQuiet, llPanic, llFatal, llError, llWarning, llInfo, llVerbose, llDebug };

// Level n stands for FFmpeg's level 8*n - 8.
int LogLevelToFFmpeg(TLogLevel level);
TLogLevel FFmpegToLogLevel(int ffmpegLevel);
const char *LogLevelName(TLogLevel level);

// Sender is the object that wrote the message (the logger itself for FFmpeg's lines).
using TLogEvent = std::function<void(const void *Sender, int AThreadID, TLogLevel ALogLevel, const std::string &ALogMsg)>;

class TRORuvodo : public TFFBaseComponent {
 public:
  // Fails with "Allow creating only one instance of TRORuvodo." (std::logic_error) while another
  // logger placed by a host exists; an auto-created one is replaced.
  TRORuvodo();
  ~TRORuvodo() override;
  TRORuvodo(const TRORuvodo &) = delete;
  TRORuvodo &operator=(const TRORuvodo &) = delete;

  bool Active() const;
  void SetActive(bool value);
  TLogLevel LogLevel() const;
  void SetLogLevel(TLogLevel value);
  std::string LogFile() const;
  void SetLogFile(const std::string &value);
  bool LogToFile() const;
  void SetLogToFile(bool value);
  bool TriggerEventInMainThread() const;
  void SetTriggerEventInMainThread(bool value);
  void SetOnLog(TLogEvent handler);
  bool Muted() const;
  bool AutoCreated() const;

  void Log(const void *sender, TLogLevel level, const std::string &text);
  void LogFmt(const void *sender, TLogLevel level, const char *format, ...) __attribute__((format(printf, 4, 5)));
  void LogFmtV(const void *sender, TLogLevel level, const char *format, va_list args);

  // Installs the FFmpeg log hook and sets FFmpeg's level from LogLevel.
  void ConnectLibraries();

 private:
  friend struct TLoggerAccess;
  struct TState;
  TState *state_;
};

// The single logger; created on demand (marked auto-created) when none exists.
TRORuvodo &FFLogger();

}  // namespace lumo
