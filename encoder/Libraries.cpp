// LoadLibraries: the FFmpeg libraries are linked at build time; loading them means checking that
// the linked ones are the generation the program was built for and hold what the recorder's
// option texts name, then connecting the logger and registering the capture format.

#include <cstdio>

#include "base/FFLog.h"
#include "capture/GDICapture.h"
#include "encoder/FFEncode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace lumo {

namespace {

struct TLibrary {
  const char *Name;
  unsigned (*Version)();
  unsigned BuiltMajor;
};

const TLibrary kLibraries[] = {
    {"avutil", avutil_version, LIBAVUTIL_VERSION_MAJOR},
    {"avcodec", avcodec_version, LIBAVCODEC_VERSION_MAJOR},
    {"avformat", avformat_version, LIBAVFORMAT_VERSION_MAJOR},
    {"avfilter", avfilter_version, LIBAVFILTER_VERSION_MAJOR},
    {"swscale", swscale_version, LIBSWSCALE_VERSION_MAJOR},
    {"swresample", swresample_version, LIBSWRESAMPLE_VERSION_MAJOR},
    {"avdevice", avdevice_version, LIBAVDEVICE_VERSION_MAJOR},
};

// The encoders of the recorder's option texts; "aac" stands for libfaac, which current FFmpeg
// builds no longer carry.
const char *const kEncoders[] = {"mpeg4",   "aac",      "libmp3lame", "wmv2",     "wmav2",
                                 "libx264", "rawvideo", "libvpx",     "libvorbis"};
// The muxers of the output formats mp4, swf, flv, wmv, mkv, avi and webm.
const char *const kMuxers[] = {"mp4", "swf", "flv", "asf", "matroska", "avi", "webm"};
const char *const kFilters[] = {"movie",       "overlay", "buffer", "buffersink", "abuffer",
                                "abuffersink", "scale",   "format", "aresample"};

std::string Format(const char *format, const char *a, const char *b, const char *c = "") {
  char text[512];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

}  // namespace

bool TCustomEncoder::LoadLibraries(const std::string &folder) {
  libraryFolder_ = folder;
  for (const TLibrary &library : kLibraries) {
    const unsigned linked = library.Version() >> 16;
    if (linked != library.BuiltMajor) {
      const std::string why =
          "major version " + std::to_string(linked) + " instead of " + std::to_string(library.BuiltMajor);
      LastErrorMessage = Format("Load library %s error: %s", library.Name, why.c_str());
      return false;
    }
  }
  for (const char *name : kEncoders) {
    if (!avcodec_find_encoder_by_name(name)) {
      LastErrorMessage = Format("Load function %s@%s error: %s", name, "avcodec", "encoder not found");
      return false;
    }
  }
  for (const char *name : kMuxers) {
    if (!av_guess_format(name, nullptr, nullptr)) {
      LastErrorMessage = Format("Load function %s@%s error: %s", name, "avformat", "muxer not found");
      return false;
    }
  }
  for (const char *name : kFilters) {
    if (!avfilter_get_by_name(name)) {
      LastErrorMessage = Format("Load function %s@%s error: %s", name, "avfilter", "filter not found");
      return false;
    }
  }
  FFLogger().ConnectLibraries();
  avdevice_register_all();
  // On the list of our own input formats, which the engine consults when it opens inputs by name.
  RegisterGDICapture();
  librariesLoaded_ = true;
  return true;
}

}  // namespace lumo
