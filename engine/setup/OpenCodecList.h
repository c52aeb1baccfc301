#pragma once
// The open decoders and encoders of one transcoder, newest first. Guarded by the process-wide
// lock of setup/OpenCodecLists.cpp; only TCustomFFmpeg's list operations touch it.

#include <list>

namespace lumo {

struct TInStream;
struct TOutStream;

class TOpenCodecList {
 public:
  std::list<TInStream *> Decoders;
  std::list<TOutStream *> Encoders;
};

}  // namespace lumo
