#pragma once
// The recorder's own command-line flags, answered before any window or display is opened.
// Main thread only.

#include <optional>

namespace lumo {

// "--version" and "--help" (or "-h") print their text on standard output and give the exit status;
// any other command line gives nothing and the application starts (Qt takes its own arguments).
std::optional<int> RunCommandLineFlags(int argc, char **argv);

}  // namespace lumo
