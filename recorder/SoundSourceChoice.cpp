/*
 * Turns the stored sound source into the capture's device text. A fixed choice needs no lookup; a
 * name is searched in the server's current list, since its index there can differ from one run to
 * the next.
 */
#include "recorder/SoundSourceChoice.h"

namespace lumo {

std::string AudioDeviceText(std::string_view stored, const std::vector<platform::pulse::TSoundSource> &sources) {
  if (stored == kSystemSoundSource || stored == kMicrophoneAndSystemSource) return std::string(stored);
  // With sources named "a" and "b", a stored "b" gives "1".
  if (stored != kDefaultInputSource)
    for (size_t i = 0; i < sources.size(); ++i)
      if (sources[i].name == stored) return std::to_string(i);
  return "-1";
}

std::string StoredAudioDevice(const TIniFile &ini) {
  const std::string stored = ini.ReadString(kSoundSourceSection, kSoundSourceKey, kDefaultInputSource);
  std::vector<platform::pulse::TSoundSource> sources;
  int errorCode = 0;
  if (stored != kDefaultInputSource && stored != kSystemSoundSource && stored != kMicrophoneAndSystemSource)
    platform::pulse::ListSoundSources(&sources, &errorCode);
  return AudioDeviceText(stored, sources);
}

}  // namespace lumo
