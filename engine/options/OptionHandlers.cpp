// Handlers of the option table rows that do more than store a value.

#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/FFUtils.h"
#include "base/UnicodeProtocol.h"
#include "engine/FFmpegOpt.h"
#include "engine/options/ParserMessage.h"
#include "engine/options/ValueConvert.h"
#include "engine/setup/LocalTime.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/parseutils.h>
#include <libavutil/time.h>
}

namespace lumo {

namespace {

struct TNamedLevel {
  const char *Name;
  int Level;  // FFmpeg's value
};
// Matched exactly, case included, and listed in this order in OptLogLevel's error text.
constexpr TNamedLevel kLogLevels[] = {
    {"quiet", -8},   {"panic", 0}, {"fatal", 8},    {"error", 16},
    {"warning", 24}, {"info", 32}, {"verbose", 40}, {"debug", 48},
};

// Eight FFmpeg steps make one logger level: 16 gives 3 and 48 gives 7. Division truncates toward
// zero, so -8 gives 0 but -7 to 7 all give 1. Results outside the logger's range are clamped.
TLogLevel LoggerLevelFor(int ffmpegLevel) {
  int level = ffmpegLevel / 8 + 1;
  if (level < llQuiet) level = llQuiet;
  if (level > llDebug) level = llDebug;
  return static_cast<TLogLevel>(level);
}

}  // namespace

// Returning 0 lets the parse go on; the value is dropped.
int TCustomFFmpegOpt::OptIgnored(TFileOptions *, const std::string &opt, const std::string &) {
  ParserMessage() = "options \"" + opt + "\" not supported, ignore";
  Log(llWarning, ParserMessage());
  return 0;
}

int TCustomFFmpegOpt::OptRefused(TFileOptions *, const std::string &opt, const std::string &) {
  return FailWithParserMessage("options \"" + opt + "\" not supported");
}

int TCustomFFmpegOpt::OptAccepted(TFileOptions *, const std::string &, const std::string &) {
  return 0;
}

// Names are tried first, then decimal numbers. ParseFileOptions also calls this before splitting,
// with a null file, so the file argument must stay unused.
int TCustomFFmpegOpt::OptLogLevel(TFileOptions *, const std::string &, const std::string &arg) {
  for (const TNamedLevel &l : kLogLevels) {
    if (arg == l.Name) {
      FFLogger().SetLogLevel(LoggerLevelFor(l.Level));
      return 0;
    }
  }
  int32_t level;
  if (TryDecimalToInt(arg, level)) {
    FFLogger().SetLogLevel(LoggerLevelFor(level));
    return 0;
  }
  // The same text is built twice: CRLF line ends for the parser message, plain LF for the log.
  std::string message = "Invalid loglevel \"" + arg + "\". Possible levels are numbers or:\r\n";
  std::string logged = "Invalid loglevel \"" + arg + "\". Possible levels are numbers or:\n";
  for (const TNamedLevel &l : kLogLevels) {
    message += std::string("\"") + l.Name + "\"\r\n";
    logged += std::string("\"") + l.Name + "\"\n";
  }
  ParserMessage() = message;
  Log(llError, logged);
  return AVERROR(EINVAL);
}

int TCustomFFmpegOpt::OptMaxAlloc(TFileOptions *, const std::string &, const std::string &arg) {
  // strtoull would accept a sign or leading blanks and turn "-1" into a huge limit. The span test
  // admits digits only, and also fails on an empty value or an embedded NUL.
  const bool digits = !arg.empty() && std::strspn(arg.c_str(), "0123456789") == arg.size();
  char *end = nullptr;
  // strtoull does not touch errno on success, so a stale ERANGE would look like an overflow.
  errno = 0;
  const unsigned long long max = digits ? std::strtoull(arg.c_str(), &end, 10) : 0;
  if (!digits || errno == ERANGE) {
    LogFmt(llFatal, "Invalid max_alloc \"%s\".", arg.c_str());
    return AVERROR(EINVAL);
  }
  // The limit holds for the whole process, not just this job.
  av_max_alloc(static_cast<size_t>(max));
  return 0;
}

int TCustomFFmpegOpt::OptCpuFlags(TFileOptions *, const std::string &, const std::string &arg) {
  // The flags in force seed the parse, so text that adds or removes single flags edits them
  // instead of starting from nothing.
  unsigned flags = static_cast<unsigned>(av_get_cpu_flags());
  const int ret = av_parse_cpu_caps(&flags, arg.c_str());
  if (ret < 0) {
    Log(llFatal, ErrorText("Failed to parse cpu flags \"" + arg + "\"", ret));
    return ret;
  }
  av_force_cpu_flags(static_cast<int>(flags));
  return 0;
}

// A bad date throws, while a failure to store the tag comes back as a code. The deprecation
// warning is logged only after the tag has been stored.
int TCustomFFmpegOpt::OptRecordingTimestamp(TFileOptions *o, const std::string &opt, const std::string &arg) {
  int64_t us;
  // The length comparison refuses text with an embedded NUL, which the C parser would cut short
  // unnoticed. The last argument 0 asks for a date, not a duration.
  if (std::strlen(arg.c_str()) != arg.size() || av_parse_time(&us, arg.c_str(), 0) < 0) {
    throw FFmpegException("Invalid date specification for \"" + opt + "\": \"" + arg + "\"");
  }
  // Microseconds are rounded to the nearest second: 1500000 becomes 2.
  const TLocalTime local = ToLocalTime(std::llround(static_cast<double>(us) / 1000000.0));
  const std::string value = "creation_time=" + local.Text + " " + TimeZoneText(local.BiasMinutes);
  const int ret = ParseOption(o, "metadata", value.c_str());
  if (ret < 0) return ret;
  LogFmt(llWarning, "%s is deprecated, set the \"creation_time\" metadata tag instead.", opt.c_str());
  return 0;
}

// opt must not be empty, since substr(1) would throw. ParseOption may return 1 for a row with an
// argument; WriteOption treats any non-negative result as success.
int TCustomFFmpegOpt::OptTypeLetter(TFileOptions *o, const std::string &opt, const std::string &arg) {
  // vtag -> tag:v, absf -> bsf:a, vcodec -> codec:v, dframes -> frames:d ...
  return ParseOption(o, opt.substr(1) + ":" + opt[0], arg.c_str());
}

int TCustomFFmpegOpt::OptVideoFilters(TFileOptions *o, const std::string &, const std::string &arg) {
  return ParseOption(o, "filter:v", arg.c_str());
}

int TCustomFFmpegOpt::OptAudioFilters(TFileOptions *o, const std::string &, const std::string &arg) {
  return ParseOption(o, "filter:a", arg.c_str());
}

int TCustomFFmpegOpt::OptAudioQScale(TFileOptions *o, const std::string &, const std::string &arg) {
  return ParseOption(o, "q:a", arg.c_str());
}

// "qscale:a:0" becomes "q:a:0", as the substring keeps its colon. Without a specifier, video is
// assumed after a warning.
int TCustomFFmpegOpt::OptQScale(TFileOptions *o, const std::string &opt, const std::string &arg) {
  const size_t colon = opt.find(':');
  if (colon != std::string::npos) return ParseOption(o, "q" + opt.substr(colon), arg.c_str());
  Log(llWarning, "Please use -q:a or -q:v, -qscale is ambiguous");
  return ParseOption(o, "q:v", arg.c_str());
}

// Only the bare name is rewritten: "b" is stored as "b:v", while "b:a" stays as it is. The value
// goes straight into the file's codec options without a lookup, so o and o->g must be set.
int TCustomFFmpegOpt::StoreAmbiguousCodecOption(TFileOptions *o, const std::string &opt, const std::string &arg,
                                                const char *plain, const char *warning) {
  if (opt == plain) {
    Log(llWarning, warning);
    o->g->CodecOpts.Set(std::string(plain) + ":v", arg);
  } else {
    o->g->CodecOpts.Set(opt, arg);
  }
  return 0;
}

int TCustomFFmpegOpt::OptBitrate(TFileOptions *o, const std::string &opt, const std::string &arg) {
  return StoreAmbiguousCodecOption(o, opt, arg, "b", "Please use -b:a or -b:v, -b is ambiguous");
}

int TCustomFFmpegOpt::OptProfile(TFileOptions *o, const std::string &opt, const std::string &arg) {
  return StoreAmbiguousCodecOption(o, opt, arg, "profile",
                                   "Please use -profile:a or -profile:v, -profile is ambiguous");
}

// Stores a layout as its channel mask and sets the matching channel count: "stereo" stores 3 under
// opt and then applies "ac" with 2. Layouts without a native, non-zero mask are refused, as there
// would be no number to store.
int TCustomFFmpegOpt::OptChannelLayout(TFileOptions *o, const std::string &opt, const std::string &arg) {
  AVChannelLayout layout{};
  const bool known = std::strlen(arg.c_str()) == arg.size() &&
                     av_channel_layout_from_string(&layout, arg.c_str()) == 0 &&
                     layout.order == AV_CHANNEL_ORDER_NATIVE && layout.u.mask != 0;
  const uint64_t mask = known ? layout.u.mask : 0;
  // Mask and count are copied out before the uninit below, which clears the layout.
  const int channels = layout.nb_channels;
  av_channel_layout_uninit(&layout);
  if (!known) return FailWithParserMessage("Unknown channel layout: " + arg);

  TOptionSet &set = *o->g;
  // Targets the set behind o->g; the two-argument overload would write to the pending sets.
  const int ret =
      SetLibraryOption({set.CodecOpts, set.FormatOpts, set.SwsOpts, set.SwrOpts}, opt, std::to_string(mask));
  if (ret < 0) return ret;
  const size_t colon = opt.find(':');
  // The specifier is carried over, so the count reaches the same streams as the layout: a suffix
  // ":a:0" gives "ac:a:0".
  const std::string ac = colon == std::string::npos ? "ac" : "ac" + opt.substr(colon);
  return ParseOption(o, ac, std::to_string(channels).c_str());
}

// Sets a tag for the whole file as well as a codec option; if the tag fails, the codec option is
// left alone.
int TCustomFFmpegOpt::OptTimecode(TFileOptions *o, const std::string &, const std::string &arg) {
  const int ret = ParseOption(o, "metadata:g", ("timecode=" + arg).c_str());
  if (ret < 0) return ret;
  o->g->CodecOpts.Set("gop_timecode", arg);
  return 0;
}

// Accepts the names in any case, or the numbers -1 to 2 and 255: "CFR" and "1" both give 1, "3" is
// refused. On false, method is unchanged.
bool TCustomFFmpegOpt::ParseVsyncMethod(const std::string &arg, int &method) {
  const char *a = arg.c_str();
  if (strcasecmp(a, "cfr") == 0) {
    method = 1;
  } else if (strcasecmp(a, "vfr") == 0) {
    method = 2;
  } else if (strcasecmp(a, "passthrough") == 0) {
    method = 0;
  } else if (strcasecmp(a, "drop") == 0) {
    method = 255;
  } else if (strcasecmp(a, "auto") == 0) {
    method = kVsyncAuto;
  } else {
    int32_t v;
    if (!TryDecimalToInt(arg, v) || !((v >= -1 && v <= 2) || v == 255)) return false;
    method = v;
  }
  return true;
}

// A named method replaces whatever is set. A number is read only while the setting is still
// kVsyncAuto, so "cfr" followed by "2" stays at 1.
int TCustomFFmpegOpt::OptVsync(TFileOptions *, const std::string &, const std::string &arg) {
  const char *a = arg.c_str();
  if (strcasecmp(a, "cfr") == 0) {
    VideoSyncMethod = 1;
  } else if (strcasecmp(a, "vfr") == 0) {
    VideoSyncMethod = 2;
  } else if (strcasecmp(a, "passthrough") == 0) {
    VideoSyncMethod = 0;
  } else if (strcasecmp(a, "drop") == 0) {
    VideoSyncMethod = 255;
  } else if (VideoSyncMethod == kVsyncAuto) {
    int32_t v;
    if (!TryDecimalToInt(arg, v) || !((v >= -1 && v <= 2) || v == 255)) {
      return FailWithParserMessage("The value for \"vsync\" was \"" + arg + "\" which is invalid");
    }
    VideoSyncMethod = v;
  }
  return 0;
}

int TCustomFFmpegOpt::OptProgress(TFileOptions *, const std::string &, const std::string &arg) {
  const std::string url = arg == "-" ? "pipe:" : arg;
  WriteStart = av_gettime();
  AVIOContext *avio = nullptr;
  const int ret = OpenIO(&avio, url.c_str(), AVIO_FLAG_WRITE, &OutputInterrupt, nullptr);
  if (ret < 0) {
    // The helper's own result is dropped, so that the caller gets FFmpeg's error code.
    FailWithParserMessage("Failed to open progress URL \"" + url + "\": " + ErrorText("", ret));
    return ret;
  }
  // Replaced only after a successful open; a failed one leaves the earlier ProgressAvio in place.
  ProgressAvio.reset(avio);
  return 0;
}

// Only records the description, without parsing it. Index is taken before the push and so equals
// the graph's position in FilterGraphs. Running out of memory becomes an error code instead of an
// exception.
int TCustomFFmpegOpt::OptFilterComplex(TFileOptions *, const std::string &, const std::string &arg) {
  try {
    auto graph = std::make_unique<TGraphRec>();
    graph->Index = static_cast<int>(FilterGraphs.size());
    graph->GraphDesc = arg;
    FilterGraphs.push_back(std::move(graph));
  } catch (const std::bad_alloc &) {
    return AVERROR(ENOMEM);
  }
  return 0;
}

// Logged as a warning, yet the negative result makes the option fail.
int TCustomFFmpegOpt::OptSameq(TFileOptions *, const std::string &opt, const std::string &) {
  ParserMessage() = "Option \"" + opt +
                    "\" was removed. If you are looking for an option to preserve the quality (which is not what -" +
                    opt + " was for), use -qscale 0 or an equivalent quality factor option.";
  Log(llWarning, ParserMessage());
  return AVERROR(EINVAL);
}

int TCustomFFmpegOpt::OptDeinterlace(TFileOptions *, const std::string &opt, const std::string &) {
  LogFmt(llWarning, "-%s is deprecated, use -filter:v yadif instead", opt.c_str());
  DoDeinterlace = 1;
  return 0;
}

// Only chooses a name from the local time; no file is opened here.
int TCustomFFmpegOpt::OptVStats(TFileOptions *, const std::string &, const std::string &) {
  const TLocalTime now = ToLocalTime(std::time(nullptr));
  VStatsFilename = "vstats_" + now.HHNNSS + ".log";
  return 0;
}

int TCustomFFmpegOpt::OptVStatsFile(TFileOptions *, const std::string &, const std::string &arg) {
  VStatsFilename = arg;
  return 0;
}

int TCustomFFmpegOpt::OptVideoChannel(TFileOptions *, const std::string &, const std::string &) {
  Log(llWarning, "This option is deprecated, use -channel.");
  return 0;
}

int TCustomFFmpegOpt::OptVideoStandard(TFileOptions *, const std::string &, const std::string &) {
  Log(llWarning, "This option is deprecated, use -standard.");
  return 0;
}

int TCustomFFmpegOpt::OptVideoHookBitsPixel(TFileOptions *, const std::string &, const std::string &arg) {
  int32_t bits;
  if (!TryStrToInt(arg, bits)) return FailWithParserMessage("'" + arg + "' is not a valid integer value");
  // The depths a hook bitmap can have; the converter's own text names the refused one.
  if (bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32) {
    // The exception object is built just for its text and is not thrown; failure is reported by
    // the return value.
    Log(llError, EInvalidBitsPixel(bits).what());
    return AVERROR(EINVAL);
  }
  SetVideoHookBitsPixel(bits);
  return 0;
}

// Passes seconds on as whole microseconds: "1.5" reaches target as "1500000". Unusable values
// throw instead of returning a code.
int TCustomFFmpegOpt::ForwardSeconds(TFileOptions *o, const std::string &target, const std::string &arg) {
  double seconds;
  // Beyond this the microseconds no longer fit a 64-bit time stamp.
  constexpr double kMaxSeconds = 9.2e12;
  // Written as a negated "less than" so that NaN, for which every comparison is false, is refused
  // too.
  if (!TryStrToFloat(arg, seconds) || !(std::fabs(seconds) < kMaxSeconds)) {
    throw FFmpegException("'" + arg + "' is not a valid floating point value");
  }
  return ParseOption(o, target, std::to_string(std::llround(seconds * 1000000.0)).c_str());
}

// The name used by the caller is ignored: "2.5" is applied as ss_microsecond 2500000.
int TCustomFFmpegOpt::OptTimeStart(TFileOptions *o, const std::string &, const std::string &arg) {
  return ForwardSeconds(o, "ss_microsecond", arg);
}

int TCustomFFmpegOpt::OptTimeLength(TFileOptions *o, const std::string &, const std::string &arg) {
  return ForwardSeconds(o, "t_microsecond", arg);
}

}  // namespace lumo
