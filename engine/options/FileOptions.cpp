/*
 * Ties a file's options to the job's shared option set, which is reset before and after use, and
 * looks up codec names by stream type.
 */
#include "engine/FFmpegOpt.h"

namespace lumo {

void TCustomFFmpegOpt::InitFileOptions(TFileOptions &o) {
  o = TFileOptions();
  FFOptions->Reset();
  o.g = &FFOptions->CurrentOpts;
}

void TCustomFFmpegOpt::FreeFileOptions(TFileOptions &o) {
  o = TFileOptions();
  FFOptions->Reset();
}

std::string TCustomFFmpegOpt::CodecNameForType(const TFileOptions &o, AVMediaType type) const {
  const char *letter = type == AVMEDIA_TYPE_VIDEO      ? "v"
                       : type == AVMEDIA_TYPE_AUDIO    ? "a"
                       : type == AVMEDIA_TYPE_SUBTITLE ? "s"
                                                       : nullptr;
  std::string name;
  if (!letter) return name;
  for (const TSpecValue &e : o.CodecNames) {
    // No early exit, so the last match wins; "v:0" never equals "v".
    if (e.Specifier == letter) name = std::get<std::string>(e.Value);
  }
  return name;
}

}  // namespace lumo
