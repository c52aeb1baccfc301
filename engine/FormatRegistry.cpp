/*
 * Keeps one process-wide list of extra input formats and searches it together with the capture
 * formats and FFmpeg's own. Lookup by name tries capture, registered and then built-in formats, so
 * an earlier one hides a later one of the same name. Option lookup starts with FFmpeg's generic
 * class and its children instead. The list holds bare pointers and has no lock.
 */
#include "engine/FormatRegistry.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "capture/GDICapture.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace lumo {

namespace {
std::vector<const AVInputFormat *> &Registered() {
  // Built on first use, so even a static initialiser elsewhere can register a format.
  static std::vector<const AVInputFormat *> formats;
  return formats;
}

const AVOption *FindPrivateOption(const AVInputFormat *fmt, const std::string &name) {
  const AVClass *privClass = fmt->priv_class;
  // The fake-object flag lets the address of a class pointer stand in for an object, so no demuxer
  // context is needed.
  return privClass ? av_opt_find(&privClass, name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) : nullptr;
}
}  // namespace

void RegisterInputFormat(const AVInputFormat *fmt) {
  auto &formats = Registered();
  if (std::find(formats.begin(), formats.end(), fmt) == formats.end()) formats.push_back(fmt);
}

void UnregisterInputFormat(const AVInputFormat *fmt) {
  auto &formats = Registered();
  formats.erase(std::remove(formats.begin(), formats.end(), fmt), formats.end());
}

const AVInputFormat *FindInputFormat(const std::string &name) {
  if (const AVInputFormat *fmt = FindCaptureInputFormat(name.c_str())) return fmt;
  for (const AVInputFormat *fmt : Registered()) {
    if (fmt->name && name == fmt->name) return fmt;
  }
  return av_find_input_format(name.c_str());
}

const AVOption *FindFormatOption(const std::string &name) {
  const AVClass *formatClass = avformat_get_class();
  if (const AVOption *o =
          av_opt_find(&formatClass, name.c_str(), nullptr, 0, AV_OPT_SEARCH_CHILDREN | AV_OPT_SEARCH_FAKE_OBJ)) {
    return o;
  }
  void *opaque = nullptr;
  while (const AVInputFormat *fmt = IterateCaptureInputFormats(&opaque)) {
    if (const AVOption *o = FindPrivateOption(fmt, name)) return o;
  }
  for (const AVInputFormat *fmt : Registered()) {
    if (const AVOption *o = FindPrivateOption(fmt, name)) return o;
  }
  return nullptr;
}

}  // namespace lumo
