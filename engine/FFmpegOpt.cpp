/*
 * Carries the job's logging and failure paths and hands FFmpeg's interrupt polls to the job
 * object. The constructor stores this as the opaque pointer of both callback records, which stays
 * valid because the class cannot be copied. Fatal errors end in one function that records, logs
 * and then throws, while parser failures come back as an error code.
 */
#include "engine/FFmpegOpt.h"

#include <cstdarg>
#include <cstdio>

#include "engine/options/ParserMessage.h"

extern "C" {
#include <libavutil/error.h>
}

namespace lumo {

namespace {
int ReadInterruptCallback(void *opaque) {
  return static_cast<TCustomFFmpegOpt *>(opaque)->CheckReadInterrupt();
}
int WriteInterruptCallback(void *opaque) {
  return static_cast<TCustomFFmpegOpt *>(opaque)->CheckWriteInterrupt();
}

std::string FormatV(const char *format, va_list args) {
  va_list copy;
  // Measuring uses up a va_list, so it runs on a copy and leaves args for the writing pass.
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  // The extra byte takes the terminator: "abc" needs 4 bytes, then shrinks to 3.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(n));
  return text;
}
}  // namespace

TCustomFFmpegOpt::TCustomFFmpegOpt()
    : FFOptions(std::make_unique<TFFOptions>()),
      InputInterrupt{ReadInterruptCallback, this},
      OutputInterrupt{WriteInterruptCallback, this} {}

TCustomFFmpegOpt::~TCustomFFmpegOpt() = default;

void TCustomFFmpegOpt::FatalError(const std::string &text) {
  LastErrMsg = text;
  Log(llFatal, text);
  throw FFmpegException(text);
}

void TCustomFFmpegOpt::FatalErrorFmt(const char *format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatV(format, args);
  // Must precede FatalError, which throws.
  va_end(args);
  FatalError(text);
}

void TCustomFFmpegOpt::Log(TLogLevel level, const std::string &text) const {
  FFLogger().Log(this, level, text);
}

void TCustomFFmpegOpt::LogFmt(TLogLevel level, const char *format, ...) const {
  va_list args;
  va_start(args, format);
  FFLogger().LogFmtV(this, level, format, args);
  va_end(args);
}

int TCustomFFmpegOpt::FailWithParserMessage(const std::string &text) {
  ParserMessage() = text;
  Log(llError, text);
  return AVERROR(EINVAL);
}

}  // namespace lumo
