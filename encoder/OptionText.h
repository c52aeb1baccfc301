#pragma once
// The option texts as the component hands them to the parser: in an output text the seven hook
// and join words in any letter case become the spelling of their option table rows; an input
// text of our capture device gets the task's pause flag. Any thread.

#include <cstdint>
#include <string>

namespace lumo {

std::string NormalizeHookWords(const std::string &options);

// options with " -pause_pointer id" added when they open the "gdicapture" device and name no
// pause flag of their own, so that a paused task records nothing; other texts as they are.
std::string WithPauseFlag(const std::string &options, int64_t pauseFlagId);

}  // namespace lumo
