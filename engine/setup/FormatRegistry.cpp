/*
 * Looks names up in the program's own capture formats and in FFmpeg's tables. A format name tries
 * the capture list first, so a capture format wins over a built-in one of the same name; an option
 * name tries FFmpeg's classes first.
 */
#include "engine/setup/FormatRegistry.h"

#include "capture/GDICapture.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace lumo {

namespace {
// With AV_OPT_SEARCH_FAKE_OBJ the address of a class pointer stands in for an object, so no
// context is needed.
const AVOption *FindPrivateOption(const AVInputFormat *fmt, const std::string &name) {
  const AVClass *privClass = fmt->priv_class;
  return privClass ? av_opt_find(&privClass, name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) : nullptr;
}
}  // namespace

const AVInputFormat *FindInputFormat(const std::string &name) {
  if (const AVInputFormat *fmt = FindCaptureInputFormat(name.c_str())) return fmt;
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
  return nullptr;
}

}  // namespace lumo
