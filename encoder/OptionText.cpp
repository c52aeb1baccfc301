#include "encoder/OptionText.h"

#include <algorithm>
#include <cctype>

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
  std::string text = " " + options + " ";
  for (const char *word : kHookWords) {
    const std::string spelled = word;
    const std::string lower = Lower(spelled);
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

}  // namespace lumo
