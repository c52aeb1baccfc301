#pragma once
// The format lists a graph output asks of its frames, as the format filters' argument texts
// (items joined by "|"); empty when the encoder leaves the choice open. Thread of the graph.

#include <string>

#include "engine/DataModel.h"

extern "C" {
#include <libavfilter/avfilter.h>
}

namespace lumo {

// With a kept pixel format it also switches graph's automatic conversion off.
std::string PixelFormatList(AVFilterGraph *graph, const TOutStream &ost);
std::string SampleFormatList(const TOutStream &ost);
std::string SampleRateList(const TOutStream &ost);
std::string ChannelLayoutList(const TOutStream &ost);

}  // namespace lumo
