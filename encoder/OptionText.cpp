/*
 * Edits option texts before they are used: one function restores the exact spelling of hook words
 * typed in any case, the other adds a pause flag number for screen capture inputs.
 */
#include "encoder/OptionText.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "engine/options/SplitArgs.h"

namespace lumo {

namespace {

constexpr const char *kHookWords[] = {" -AudioInputHook ",
                                      " -AudioOutputHook ",
                                      " -VideoInputHook ",
                                      " -VideoOutputHook ",
                                      " -FrameInputHook ",
                                      " -FrameOutputHook ",
                                      " -Join "};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

std::string NormalizeHookWords(const std::string &options) {
  // The blanks let a word at either end match: "-join" becomes " -join ", is rewritten as " -Join
  // " and is trimmed to "-Join" below.
  std::string text = " " + options + " ";
  for (const char *word : kHookWords) {
    const std::string spelled = word;
    const std::string lower = Lower(spelled);
    // Lower-case copy of the same length, so an offset found here is also valid in text.
    std::string folded = Lower(text);
    // Words share their blanks, so the search goes on at the replacement's last blank.
    for (size_t at = folded.find(lower); at != std::string::npos; at = folded.find(lower, at + spelled.size() - 1)) {
      text.replace(at, spelled.size(), spelled);
      folded.replace(at, spelled.size(), lower);
    }
  }
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::string WithPauseFlag(const std::string &options, int64_t pauseFlagId) {
  const std::vector<std::string> args = SplitArgs(options);
  bool capture = false;
  for (size_t i = 0; i < args.size(); ++i) {
    // An option already given wins, and the text is returned unchanged.
    if (args[i] == "-pause_pointer") return options;
    if (args[i] == "-f" && i + 1 < args.size() && args[i + 1] == "gdicapture") capture = true;
  }
  if (!capture) return options;
  // With number 7, "-f gdicapture" becomes "-f gdicapture -pause_pointer 7 ".
  return options + " -pause_pointer " + std::to_string(pauseFlagId) + " ";
}

}  // namespace lumo
