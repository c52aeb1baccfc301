#pragma once
// The automatic choice of input streams for an output: the rules shared by the output's own
// streams and by join segments. Main thread.

#include <memory>
#include <vector>

#include "engine/DataModel.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace lumo {

// Indices into streams (a flat input stream array) between first and last (exclusive); -1 when
// none fits.
// The video stream with the largest area; attached pictures count as area 1, or are the only
// candidates when the muxer's default video codec is an attached picture.
int BestVideoStream(const AVOutputFormat *ofmt, const std::vector<std::unique_ptr<TInStream>> &streams, int first,
                    int last);
// The audio stream with the most channels (the first on ties).
int BestAudioStream(const std::vector<std::unique_ptr<TInStream>> &streams, int first, int last);
int FirstSubtitleStream(const std::vector<std::unique_ptr<TInStream>> &streams, int first, int last);

}  // namespace lumo
