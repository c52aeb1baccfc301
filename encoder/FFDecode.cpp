/*
 * Answers stream type and format name queries from the borrowed demuxer context, with neutral
 * values when there is none.
 */
#include "encoder/FFDecode.h"

namespace lumo {

AVMediaType TFFDecoder::StreamType(int index) const {
  if (!context_ || index < 0 || index >= StreamCount()) return AVMEDIA_TYPE_UNKNOWN;
  return context_->streams[index]->codecpar->codec_type;
}

std::string TFFDecoder::FormatName() const {
  return context_ && context_->iformat ? context_->iformat->name : "";
}

}  // namespace lumo
