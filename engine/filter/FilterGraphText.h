#pragma once
// Texts the filter graph code builds: instance and pad names, filter arguments. Any thread.

#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
}

namespace lumo {

// The filter instance's name, plus ":" and the pad's name when it has several pads on that side.
std::string GraphPadName(const AVFilterContext *ctx, int padIdx, bool input);
// printf into a std::string.
std::string Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace lumo
