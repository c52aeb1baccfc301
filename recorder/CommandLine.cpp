/*
 * Answers the information flags from plain C strings and standard output alone, taking the
 * arguments in order and stopping at the first one it knows.
 */
#include "recorder/CommandLine.h"

#include <cstdio>
#include <cstring>

namespace lumo {

namespace {

const char kUsage[] =
    "Usage: lumoscreenrecorder [--help | --version]\n"
    "\n"
    "Lumo Screen Recorder: records a rectangle of the screen, with sound, into a video file.\n"
    "Start, Pause, Resume and Stop are also the hotkeys Alt+S, Alt+P, Alt+R and Alt+T.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "The settings are kept in lumoscreenrecorder.ini beside the program when that folder is\n"
    "writable and the program is not installed, else in\n"
    "$XDG_CONFIG_HOME/lumoscreenrecorder/lumoscreenrecorder.ini (~/.config/... by default).\n"
    "See lumoscreenrecorder(1).\n";

}  // namespace

std::optional<int> RunCommandLineFlags(int argc, char **argv) {
  // Starts at 1 because argv[0] is the program's own name. With "--help --version" only the usage
  // text appears, since the first match returns.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("lumoscreenrecorder %s\n", LUMO_VERSION_STRING);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  // Arguments not matched above are passed over without a message, and the empty optional differs
  // from exit status 0.
  return std::nullopt;
}

}  // namespace lumo
