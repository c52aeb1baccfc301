// Finding a decoder or an encoder by the name an option gives.

#include "engine/FFmpegOpt.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace lumo {

const AVCodec *TCustomFFmpegOpt::FindCodecOrDie(const std::string &name, AVMediaType type, bool encoder) {
  const char *kind = encoder ? "encoder" : "decoder";
  const AVCodec *codec =
      encoder ? avcodec_find_encoder_by_name(name.c_str()) : avcodec_find_decoder_by_name(name.c_str());
  if (!codec) {
    // A codec's common name ("h264") stands for the library's default codec of that id.
    if (const AVCodecDescriptor *desc = avcodec_descriptor_get_by_name(name.c_str())) {
      codec = encoder ? avcodec_find_encoder(desc->id) : avcodec_find_decoder(desc->id);
      if (codec) LogFmt(llVerbose, "Matched %s \"%s\" for codec \"%s\".", kind, codec->name, desc->name);
    }
  }
  if (!codec) FatalErrorFmt("Unknown %s \"%s\"", kind, name.c_str());
  if (codec->type != type) FatalErrorFmt("Invalid %s type \"%s\"", kind, name.c_str());
  return codec;
}

}  // namespace lumo
