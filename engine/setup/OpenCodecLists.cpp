// The lists of open decoders and encoders of one transcoder. Every opened codec is in a list
// until it is closed, so that a job that ends by an error can still close all of them.
// Several tasks open and close codecs at the same time: all lists share one lock.

#include <algorithm>
#include <list>
#include <mutex>

#include "engine/FFmpeg.h"
#include "engine/setup/OpenCodecList.h"

namespace lumo {

namespace {
std::mutex &OpenCodecListsLock() {
  static std::mutex openCodecListsLock;
  return openCodecListsLock;
}
}  // namespace

void TCustomFFmpeg::AddOpenDecoder(TInStream *ist) {
  std::lock_guard<std::mutex> lock(OpenCodecListsLock());
  openCodecs_->Decoders.push_front(ist);
}

void TCustomFFmpeg::AddOpenEncoder(TOutStream *ost) {
  std::lock_guard<std::mutex> lock(OpenCodecListsLock());
  openCodecs_->Encoders.push_front(ost);
}

void TCustomFFmpeg::RemoveOpenDecoder(TInStream *ist) {
  std::lock_guard<std::mutex> lock(OpenCodecListsLock());
  auto &l = openCodecs_->Decoders;
  if (auto it = std::find(l.begin(), l.end(), ist); it != l.end()) l.erase(it);
}

void TCustomFFmpeg::RemoveOpenEncoder(TOutStream *ost) {
  std::lock_guard<std::mutex> lock(OpenCodecListsLock());
  auto &l = openCodecs_->Encoders;
  if (auto it = std::find(l.begin(), l.end(), ost); it != l.end()) l.erase(it);
}

void TCustomFFmpeg::EmptyOpenCodecLists() {
  std::lock_guard<std::mutex> lock(OpenCodecListsLock());
  for (TInStream *ist : openCodecs_->Decoders) {
    ist->DecCtx.reset();
    ist->DecoderClosed = true;
  }
  openCodecs_->Decoders.clear();
  for (TOutStream *ost : openCodecs_->Encoders) {
    ost->EncCtx.reset();
    ost->EncoderClosed = true;
  }
  openCodecs_->Encoders.clear();
}

}  // namespace lumo
