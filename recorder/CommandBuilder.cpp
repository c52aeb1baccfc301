#include "recorder/CommandBuilder.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "engine/filter/FilterArgument.h"
#include "recorder/FormatTables.h"
#include "recorder/IniFile.h"
#include "recorder/SettingsValues.h"

namespace lumo {

namespace {

struct TFormatName {
  const char *prefix;
  const char *extension;
};

constexpr std::array<TFormatName, kOutputFormatCount> kFormatNames{{
    {"LumoScreenRecorder-", ".mp4"},
    {"LumoScreenRecorder-", ".swf"},
    {"LumoScreenRecorder-", ".flv"},
    {"LumoScreenRecorder-", ".wmv"},
    {"LumoScreenRecorder-", ".mkv"},
    {"VexaScreenRecorder-", ".avi"},
    {"VexaScreenRecorder-", ".webm"},
}};

const TFormatName &FormatName(int formatIndex) {
  if (formatIndex < 0 || formatIndex >= kOutputFormatCount) throw std::out_of_range("output format index");
  return kFormatNames[static_cast<size_t>(formatIndex)];
}

int IntegerOf(const std::string &text) {
  int value = 0;
  if (!TryParseInteger(text, value)) throw EConvertError("'" + text + "' is not a valid integer value");
  return value;
}

// One argument in double quotes as the option text's splitter reads it back: a quote inside is
// written as \" and the backslashes before a quote (or before the closing one) are doubled.
std::string Quoted(const std::string &text) {
  std::string result = "\"";
  size_t backslashes = 0;
  for (char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      result.append(backslashes * 2 + 1, '\\');
    } else {
      result.append(backslashes, '\\');
    }
    backslashes = 0;
    result += c;
  }
  result.append(backslashes * 2, '\\');
  return result + "\"";
}

std::string WithoutExtension(const std::string &name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return name;
  return name.substr(0, dot);
}

}  // namespace

int EvenOf(const std::string &text) {
  const int value = IntegerOf(text);
  return value - value % 2;
}

std::string CaptureInputName(bool audioOn, const std::string &audioDevice, uint64_t window) {
  const std::string video = "video=" + std::to_string(window);
  return audioOn ? video + ":audio=" + audioDevice : video;
}

std::string BuildInputOptions(const TCaptureChoices &choices) {
  // The numbers as parsed go in, never the boxes' texts, so no blank or sign can add an option.
  const int left = IntegerOf(choices.left), top = IntegerOf(choices.top);
  std::string text = " -f gdicapture  -capture_offset " + std::to_string(choices.window != 0 ? 0 : left) + "," +
                     std::to_string(choices.window != 0 ? 0 : top);
  text += choices.noMouse ? " -capture_flags +showframe+client-cursor " : " -capture_flags +showframe+client+cursor ";
  text += " -s " + std::to_string(EvenOf(choices.width)) + "x" + std::to_string(EvenOf(choices.height));
  if (std::find(kFrameRateEntries.begin(), kFrameRateEntries.end(), choices.frameRate) == kFrameRateEntries.end())
    throw EConvertError("'" + choices.frameRate + "' is not a valid frame rate");
  text += choices.frameRate == "Auto" ? " -re " : " -r " + choices.frameRate;
  if (choices.audioOn)
    text += " -ar " + choices.sampleRate + " -ac " + std::to_string(choices.channels) + " -sample_fmt s16 ";
  return text;
}

// libvpx's default "good" deadline encodes a 1280x720 screen at a few frames a second, and the
// queue then drops most of the picture: real-time deadline and speed, and no frames held back.
constexpr const char *kWebmRealTime = " -deadline realtime -cpu-used 8 -lag-in-frames 0";
constexpr const char *kMkvRealTime = "-preset veryfast ";

std::string BuildOutputOptions(const TOutputChoices &choices) {
  std::string text;
  // FFmpeg's own "aac" encoder takes the place of the libfaac one, which FFmpeg no longer has.
  if (choices.formatIndex == ofMp4) text += " -c:v mpeg4 -c:a aac";
  text += " -s " + std::to_string(EvenOf(choices.width)) + "x" + std::to_string(EvenOf(choices.height));
  switch (choices.formatIndex) {
    case ofSwf:
    case ofFlv: text += " -c:a libmp3lame"; break;
    case ofWmv: text += " -c:v wmv2 -c:a wmav2"; break;
    // libx264's default look-ahead holds back about two seconds of picture: a recording killed at any
    // moment should lose less, and a fast preset keeps up with large screens.
    case ofMkv: text += " -pix_fmt yuv420p  -c:v libx264 " + std::string(kMkvRealTime); break;
    // avi describes raw video by its bits per pixel alone: the captured bgr0 would be written as
    // 32-bit pixels under a 24-bit header (unreadable), and an overlay's yuva420p not at all.
    case ofAvi: text += " -c:v rawvideo -pix_fmt bgra"; break;
    // The captured bgra would reach libvpx as yuva420p, whose alpha it refuses with alt-ref frames:
    // every webm recording of the screen failed.
    case ofWebm: text += " -f webm  -c:v libvpx -c:a libvorbis -pix_fmt yuv420p" + std::string(kWebmRealTime); break;
    default: break;
  }
  text += choices.channels == 2 ? " -ac 2 " : " -ac 1 ";
  if (choices.audioOn) text += " -b:a 128k -ar " + std::to_string(choices.sampleRate);
  if (!choices.watermarkFilter.empty()) {
    text += " -vf " + Quoted(choices.watermarkFilter);
  }
  text += " -sn -b:v " + std::to_string(choices.bitRate) + "k -qscale " + std::to_string(choices.quality);
  if (choices.processors > 1) text += "  -threads " + std::to_string(choices.processors);
  text += "   -async 1 -vsync 1 ";
  return text;
}

std::string OutputNamePrefix(int formatIndex) {
  return FormatName(formatIndex).prefix;
}

std::string OutputExtension(int formatIndex) {
  return FormatName(formatIndex).extension;
}

std::string OutputBaseName(int formatIndex, const std::string &widthText, const std::string &heightText) {
  return OutputNamePrefix(formatIndex) + widthText + "-" + heightText;
}

std::string FreeOutputPath(const std::string &folder, const std::string &baseName, const std::string &extension,
                           const std::function<bool(const std::string &)> &fileExists) {
  std::string dir = folder;
  if (dir.empty() || dir.back() != '/') dir += '/';
  const std::string stem = dir + WithoutExtension(baseName);
  std::string path = stem + "_(new)" + extension;
  for (int n = 1; fileExists(path); ++n) path = stem + "_(new_" + std::to_string(n) + ")" + extension;
  return path;
}

bool FileExists(const std::string &path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::string WatermarkFilterText(const std::string &imagePath, int position) {
  static constexpr std::array<const char *, 9> kOverlays{
      "[watermark] overlay=x=5:y=5",
      "[watermark] overlay=x=main_w/2-overlay_w/2:y=5",
      "[watermark] overlay=main_w-overlay_w-5:5",
      "[watermark] overlay=5:main_h/2-overlay_h/2",
      "[watermark] overlay=main_w/2-overlay_w/2:main_h/2-overlay_h/2",
      "[watermark] overlay=main_w-overlay_w-5:main_h/2-overlay_h/2",
      "[watermark] overlay=5:main_h-overlay_h-5",
      "[watermark] overlay=main_w/2-overlay_w/2:main_h-overlay_h-5",
      "[watermark] overlay=main_w-overlay_w-5:main_h-overlay_h-5",
  };
  const std::string overlay = position >= 1 && position <= 9 ? kOverlays[static_cast<size_t>(position - 1)] : "";
  return "movie=" + EscapeFilterArgument(imagePath) + " [watermark]; [in] " + overlay + " [out]";
}

std::string BuildWatermarkFilter(const std::string &imagePath, int position) {
  struct stat info {};
  if (imagePath.empty() || ::stat(imagePath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  return WatermarkFilterText(imagePath, position);
}

}  // namespace lumo
