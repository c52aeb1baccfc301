// Preset lines (key=value) given as text with a file's options or read from a preset file.

#include <strings.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/FFmpegOpt.h"
#include "engine/options/ParserMessage.h"

extern "C" {
#include <libavutil/error.h>
}

namespace lumo {

namespace {

// Blanks and control characters are trimmed off both ends.
std::string Trim(const std::string &s) {
  // The casts to unsigned char below keep UTF-8 bytes of 0x80 and above from comparing as negative
  // and being trimmed as blanks.
  size_t b = 0;
  size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// The search resumes after the inserted text, so a replacement that contains the search text is
// not expanded again. The search text must not be empty, as an empty one matches at every
// position.
std::string ReplaceAll(std::string s, const std::string &from, const std::string &to) {
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
  return s;
}

// Every line break (CR LF, CR or LF) becomes to.
std::string NormalizeLineBreaks(const std::string &s, const std::string &to) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      // CR LF counts as one break, so "a\r\nb\rc" with "\n" becomes "a\nb\nc" without an empty
      // line in between.
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      out += to;
    } else if (s[i] == '\n') {
      out += to;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The preset text split into its lines: trimmed, LF breaks, and the written form "<CRLF>" as a
// line break too.
std::string PresetLines(const std::string &text) {
  // Trimming comes first, so a "<CRLF>" at either end still yields an empty line, which
  // ApplyPresetLines skips.
  return ReplaceAll(NormalizeLineBreaks(Trim(text), "\n"), "<CRLF>", "\n");
}

// These four keys, in any letter case, go through the option table; other keys go to the library
// options.
bool IsCodecKey(const std::string &key) {
  for (const char *name : {"acodec", "vcodec", "scodec", "dcodec"}) {
    if (strcasecmp(key.c_str(), name) == 0) return true;
  }
  return false;
}

}  // namespace

int TCustomFFmpegOpt::ApplyPresetText(TFileOptions &o, const std::string &label, const std::string &presets) {
  if (presets.empty()) return 0;
  LogFmt(llInfo, "ParsePresets for %s:%s%s", label.c_str(), "\r\n", NormalizeLineBreaks(presets, "\r\n").c_str());
  return ApplyPresetLines(o, PresetLines(presets), "", "");
}

// Lines are applied in order up to the first failure, and the lines before it stay in effect. The
// two prefixes let the caller name the source in its messages.
int TCustomFFmpegOpt::ApplyPresetLines(TFileOptions &o, const std::string &text, const std::string &syntaxPrefix,
                                       const std::string &invalidPrefix) {
  std::istringstream lines(text);
  std::string raw;
  while (std::getline(lines, raw)) {
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    // The first "=" splits the line, so the value may hold more of them: "opts=a=1:b=2" gives the
    // key "opts" and the value "a=1:b=2".
    const size_t eq = line.find('=');
    const std::string key = eq == std::string::npos ? line : line.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    // A line without "=" has an empty value by now, so "g" and "g=" fail alike.
    if (key.empty() || value.empty()) {
      ParserMessage() = syntaxPrefix + "Invalid syntax: \"" + line + "\"";
      Log(llError, ParserMessage());
      return AVERROR(EINVAL);
    }
    LogFmt(llDebug, "Applying preset %s with argument %s.\n", key.c_str(), value.c_str());

    int ret;
    if (IsCodecKey(key)) {
      std::string name = key;
      // ParseOption gets one spelling whatever the preset's case: "VCodec" becomes "vcodec". The
      // cast is needed because tolower is undefined for negative values other than EOF.
      for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      ret = ParseOption(&o, name, value.c_str());
    } else {
      // The settings are gathered in temporaries and merged after success, so a rejected line adds
      // nothing to the file's codec and format options.
      TAVDict codecOpts;
      TAVDict formatOpts;
      TSwsContextPtr swsOpts = FFOptions->NewSwsHolder();
      TAVDict swrOpts;
      ret = SetLibraryOption({codecOpts, formatOpts, swsOpts, swrOpts}, key, value);
      if (ret >= 0) {
        o.g->CodecOpts.Merge(codecOpts);
        o.g->FormatOpts.Merge(formatOpts);
      }
    }
    if (ret < 0) {
      const std::string failure =
          invalidPrefix + "Invalid option or argument: \"" + line + "\", parsed as \"" + key + "\" = \"" + value + "\"";
      Log(llError, failure);
      // A text already in the parser message is kept, and this line's description follows it on a
      // new line.
      std::string &message = ParserMessage();
      message = message.empty() ? failure : message + "\r\n" + failure;
      return ret;
    }
  }
  return 0;
}

int TCustomFFmpegOpt::OptPreset(TFileOptions *o, const std::string &, const std::string &arg) {
  std::error_code ec;
  const std::filesystem::path path(arg);
  std::ifstream file;
  // The check with an error code does not throw on a bad path, and it turns directories away
  // before the open.
  if (std::filesystem::is_regular_file(path, ec)) file.open(path, std::ios::binary);
  if (!file.is_open()) return FailWithParserMessage("Preset file \"" + arg + "\" not found");
  std::ostringstream content;
  content << file.rdbuf();
  LogFmt(llInfo, "Parse preset file: %s", arg.c_str());
  // An empty file leaves the content empty, so no line is applied and the result is 0.
  return ApplyPresetLines(*o, PresetLines(content.str()), arg + ": ", path.filename().string() + ": ");
}

}  // namespace lumo
