#pragma once
// The texts the recorder starts a recording with, for one set of choices: the capture input's name
// and option text, and each output format's option text with and without sound. The command
// builder's test checks every text here against what the builder makes, so the engine, encoder and
// tools tests that record with them record what the recorder sends. Any thread (constants only).
//
// The choices: a 640x480 region at 0,0 with the pointer at 25 fps, stereo sound at 44100 Hz; the
// output at 640x480, 768 kbit/s, quality 6, four processors, no watermark.

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lumo::test {

inline constexpr char kRecorderInputName[] = "video=0:audio=-1";
inline constexpr char kRecorderInputText[] =
    " -f gdicapture  -capture_offset 0,0 -capture_flags +showframe+client+cursor  -s 640x480 -r 25 -ar 44100 -ac 2 "
    "-sample_fmt s16 ";
// The frame size in the texts above and below.
inline constexpr char kRecorderSize[] = "640x480";

struct TRecorderFormat {
  const char *Name;       // as the format list shows it
  const char *Extension;  // with its dot
  const char *WithSound;
  const char *WithoutSound;
};

// In the order of the format list.
// clang-format off
inline constexpr std::array<TRecorderFormat, 7> kRecorderFormats{{
    {"mp4", ".mp4", " -c:v mpeg4 -c:a aac -s 640x480 -ac 2  -b:a 128k -ar 44100 -sn -b:v 768k -qscale 6  -threads 4   -async 1 -vsync 1 ", " -c:v mpeg4 -c:a aac -s 640x480 -ac 2  -sn -b:v 768k -qscale 6  -threads 4   -async 1 -vsync 1 "},
    {"swf", ".swf", " -s 640x480 -c:a libmp3lame -ac 2  -b:a 128k -ar 44100 -sn -b:v 768k -qscale 6  -threads 4   -async 1 -vsync 1 ", " -s 640x480 -c:a libmp3lame -ac 2  -sn -b:v 768k -qscale 6  -threads 4   -async 1 -vsync 1 "},
    {"flv", ".flv", " -s 640x480 -c:a libmp3lame -ac 2  -b:a 128k -ar 44100 -sn -b:v 768k -qscale 6  -threads 4   -async 1 -vsync 1 ", " -s 640x480 -c:a libmp3lame -ac 2  -sn -b:v 768k -qscale 6  -threads 4   -async 1 -vsync 1 "},
    {"wmv", ".wmv", " -s 640x480 -c:v wmv2 -c:a wmav2 -ac 2  -b:a 128k -ar 44100 -sn -b:v 768k -qscale 6  -threads 4   -async 1 -vsync 1 ", " -s 640x480 -c:v wmv2 -c:a wmav2 -ac 2  -sn -b:v 768k -qscale 6  -threads 4   -async 1 -vsync 1 "},
    {"mkv", ".mkv", " -s 640x480 -pix_fmt yuv420p  -c:v libx264 -preset veryfast  -ac 2  -b:a 128k -ar 44100 -sn -b:v 768k -qscale 6  -threads 4   -async 1 -vsync 1 ", " -s 640x480 -pix_fmt yuv420p  -c:v libx264 -preset veryfast  -ac 2  -sn -b:v 768k -qscale 6  -threads 4   -async 1 -vsync 1 "},
    {"avi", ".avi", " -s 640x480 -c:v rawvideo -pix_fmt bgra -ac 2  -b:a 128k -ar 44100 -sn -b:v 768k -qscale 6  -threads 4   -async 1 -vsync 1 ", " -s 640x480 -c:v rawvideo -pix_fmt bgra -ac 2  -sn -b:v 768k -qscale 6  -threads 4   -async 1 -vsync 1 "},
    {"webm", ".webm", " -s 640x480 -f webm  -c:v libvpx -c:a libvorbis -pix_fmt yuv420p -deadline realtime -cpu-used 8 -lag-in-frames 0 -ac 2  -b:a 128k -ar 44100 -sn -b:v 768k -qscale 6  -threads 4   -async 1 -vsync 1 ", " -s 640x480 -f webm  -c:v libvpx -c:a libvorbis -pix_fmt yuv420p -deadline realtime -cpu-used 8 -lag-in-frames 0 -ac 2  -sn -b:v 768k -qscale 6  -threads 4   -async 1 -vsync 1 "},
}};
// clang-format on

// The row of a format by its name; a name outside the list raises std::out_of_range.
inline const TRecorderFormat &RecorderFormat(std::string_view name) {
  for (const TRecorderFormat &format : kRecorderFormats) {
    if (name == format.Name) return format;
  }
  throw std::out_of_range("no recorder format " + std::string(name));
}

// A text of this table with another frame size ("1280x720"), as the builder writes that size.
inline std::string WithSize(std::string text, const std::string &size) {
  const std::string from = std::string(" -s ") + kRecorderSize + " ";
  const size_t at = text.find(from);
  if (at == std::string::npos) throw std::invalid_argument("no frame size in " + text);
  return text.replace(at, from.size(), " -s " + size + " ");
}

// A text of this table with a watermark filter, as the builder writes it for a format other than
// avi; the filter holds no double quote or backslash (the builder would escape those).
inline std::string WithFilter(std::string text, const std::string &filter) {
  const size_t at = text.find(" -sn ");
  if (at == std::string::npos) throw std::invalid_argument("no -sn in " + text);
  return text.insert(at, " -vf \"" + filter + "\"");
}

}  // namespace lumo::test
