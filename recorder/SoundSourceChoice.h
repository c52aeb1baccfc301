#pragma once
// The sound source a recording takes: stored in the settings file as the source's name (stable
// across restarts, unlike its number), turned into the capture input's audio device at Start.
// Main thread only (nothing here keeps state).

#include <string>
#include <string_view>
#include <vector>

#include "platform/pulse/SoundSources.h"
#include "recorder/IniFile.h"

namespace lumo {

inline constexpr std::string_view kSoundSourceSection = "settings";
inline constexpr std::string_view kSoundSourceKey = "soundsource";
// Stored values besides a source's name: the default input (also what a missing key reads as), the
// monitor of the default output (what the computer plays), and the two together.
inline constexpr std::string_view kDefaultInputSource = "";
inline constexpr std::string_view kSystemSoundSource = "monitor";
// Both mixed into one stream: the microphone's timeline leads, the system sound follows it.
inline constexpr std::string_view kMicrophoneAndSystemSource = "-1+monitor";

// The capture's audio device for a stored choice: "-1", "monitor", "-1+monitor" or the source's
// number in sources. A source that is no longer there falls back to the default input.
std::string AudioDeviceText(std::string_view stored, const std::vector<platform::pulse::TSoundSource> &sources);

// The same for the choice stored in ini; asks the sound server for its sources only when a source
// was chosen by name.
std::string StoredAudioDevice(const TIniFile &ini);

}  // namespace lumo
