// The "target" option: the codec, size, rate and mux settings of the disc and DV formats.

#include <cmath>

#include "engine/FFmpegOpt.h"

extern "C" {
#include <libavutil/error.h>
}

namespace lumo {

namespace {

// The first three values index kFrameRates, so both lists must keep the same order. kUnknown has
// no rate and must be resolved before the lookup.
enum TNorm { kPal, kNtsc, kFilm, kUnknown };
const char *const kFrameRates[] = {"25", "30000/1001", "24000/1001"};

struct TNormPrefix {
  const char *Prefix;
  TNorm Norm;
};
constexpr TNormPrefix kNormPrefixes[] = {{"pal-", kPal}, {"ntsc-", kNtsc}, {"film-", kFilm}};

// Rate of a video stream times 1000, rounded: 25000 for PAL, 29970 or 23976 for NTSC.
long MilliFrameRate(const AVStream *st) {
  AVRational rate = st->avg_frame_rate;
  // The average rate can be unset, in which case the stream's base rate stands in; 0 means neither
  // is usable.
  if (rate.num <= 0 || rate.den <= 0) rate = st->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) return 0;
  // Rounding makes the fractional rates comparable as integers: 30000/1001 gives 29970 and
  // 24000/1001 gives 23976.
  return std::lround(1000.0 * rate.num / rate.den);
}

}  // namespace

// Works out the norm first, from a prefix or from the inputs, then sets the options of the named
// format. Table options go through ParseOption, while rate and mux settings are written straight
// into the file's dictionaries.
int TCustomFFmpegOpt::OptTarget(TFileOptions *o, const std::string &, const std::string &arg) {
  TNorm norm = kUnknown;
  std::string target = arg;
  for (const TNormPrefix &p : kNormPrefixes) {
    if (target.compare(0, std::char_traits<char>::length(p.Prefix), p.Prefix) == 0) {
      norm = p.Norm;
      // "pal-dvd" leaves "dvd" here, so the comparisons below see the bare format name.
      target.erase(0, std::char_traits<char>::length(p.Prefix));
      break;
    }
  }
  if (norm == kUnknown) {
    // The first video stream with a recognised rate decides, in input order; streams with other
    // rates are passed over.
    for (const auto &file : InputFiles) {
      if (!file->Ctx) continue;
      for (unsigned i = 0; i < file->Ctx->nb_streams && norm == kUnknown; ++i) {
        const AVStream *st = file->Ctx->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        const long fr = MilliFrameRate(st);
        if (fr == 25000) norm = kPal;
        // A 23.976 input is taken as NTSC and gets the 30000/1001 output rate. The film rate needs
        // the "film-" prefix.
        if (fr == 29970 || fr == 23976) norm = kNtsc;
      }
      if (norm != kUnknown) break;
    }
    if (norm != kUnknown) LogFmt(llInfo, "Assuming %s for target.", norm == kPal ? "PAL" : "NTSC");
  }
  if (norm == kUnknown) {
    FatalError(
        "Could not determine norm (PAL/NTSC/NTSC-Film) for target.\r\n"
        "Please prefix target with \"pal-\", \"ntsc-\" or \"film-\",\r\n"
        "or set a framerate with \"-r xxx\".");
  }

  // Film shares the NTSC picture sizes and keyframe distances; just its frame rate differs.
  const bool pal = norm == kPal;
  const char *rate = kFrameRates[norm];
  TAVDict &codecOpts = o->g->CodecOpts;
  TAVDict &formatOpts = o->g->FormatOpts;
  int ret = 0;
  // Applies one table option, keeping the first failure.
  auto opt = [&](const char *name, const char *value) {
    // After a failure the remaining table options are skipped, but the direct dictionary writes
    // still happen.
    if (ret >= 0) ret = ParseOption(o, name, value);
  };

  if (target == "vcd") {
    opt("c:v", "mpeg1video");
    opt("c:a", "mp2");
    opt("f", "vcd");
    opt("s", pal ? "352x288" : "352x240");
    opt("r", rate);
    codecOpts.Set("g", pal ? "15" : "18");
    // Equal average, maximum and minimum rates ask for a constant bit rate, unlike the two MPEG-2
    // targets below, whose minimum is 0.
    codecOpts.Set("b:v", "1150000");
    codecOpts.Set("maxrate", "1150000");
    codecOpts.Set("minrate", "1150000");
    codecOpts.Set("bufsize", "327680");
    codecOpts.Set("b:a", "224000");
    formatOpts.Set("packetsize", "2324");
    formatOpts.Set("muxrate", "1411200");
    // A VCD player's buffer holds 0.44 s of data before it starts decoding.
    opt("muxpreload", "0.44");
    opt("ar", "44100");
    opt("ac", "2");
  } else if (target == "svcd") {
    opt("c:v", "mpeg2video");
    opt("c:a", "mp2");
    opt("f", "svcd");
    opt("s", pal ? "480x576" : "480x480");
    opt("r", rate);
    opt("pix_fmt", "yuv420p");
    codecOpts.Set("g", pal ? "15" : "18");
    codecOpts.Set("b:v", "2040000");
    codecOpts.Set("maxrate", "2516000");
    codecOpts.Set("minrate", "0");
    codecOpts.Set("bufsize", "1835008");
    codecOpts.Set("scan_offset", "1");
    codecOpts.Set("b:a", "224000");
    formatOpts.Set("packetsize", "2324");
    opt("ar", "44100");
  } else if (target == "dvd") {
    opt("c:v", "mpeg2video");
    opt("c:a", "ac3");
    opt("f", "dvd");
    opt("s", pal ? "720x576" : "720x480");
    opt("r", rate);
    opt("pix_fmt", "yuv420p");
    codecOpts.Set("g", pal ? "15" : "18");
    codecOpts.Set("b:v", "6000000");
    codecOpts.Set("maxrate", "9000000");
    codecOpts.Set("minrate", "0");
    codecOpts.Set("bufsize", "1835008");
    codecOpts.Set("b:a", "448000");
    formatOpts.Set("packetsize", "2048");
    formatOpts.Set("muxrate", "10080000");
    opt("ar", "48000");
  } else if (target.compare(0, 2, "dv") == 0) {
    opt("f", "dv");
    opt("s", pal ? "720x576" : "720x480");
    opt("r", rate);
    // "dv50" uses 4:2:2 for both norms; otherwise PAL uses 4:2:0 and NTSC 4:1:1.
    opt("pix_fmt", target.compare(0, 4, "dv50") == 0 ? "yuv422p" : pal ? "yuv420p" : "yuv411p");
    opt("ar", "48000");
    opt("ac", "2");
  } else {
    // No option has been set at this point, so an unknown name leaves the file's options as they
    // were.
    return FailWithParserMessage("Unknown target: " + target);
  }
  // Positive results of ParseOption are folded into 0.
  return ret < 0 ? ret : 0;
}

}  // namespace lumo
