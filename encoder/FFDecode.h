#pragma once
// TFFDecoder: read access for a host to the stream information of an opened input. It wraps a
// demuxer context it does not own; the task that owns the context keeps the decoder no longer
// than the context. Main thread.

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace lumo {

class TFFDecoder {
 public:
  // Wraps context (nullptr: none) without taking it over.
  void SetFormatContext(AVFormatContext *context) { context_ = context; }
  AVFormatContext *FormatContext() const { return context_; }

  int StreamCount() const { return context_ ? static_cast<int>(context_->nb_streams) : 0; }
  // The media type of a stream; AVMEDIA_TYPE_UNKNOWN outside the range.
  AVMediaType StreamType(int index) const;
  // Microseconds; AV_NOPTS_VALUE when unknown.
  int64_t Duration() const { return context_ ? context_->duration : AV_NOPTS_VALUE; }
  // The demuxer's short name; empty without a context.
  std::string FormatName() const;

 private:
  AVFormatContext *context_ = nullptr;
};

}  // namespace lumo
