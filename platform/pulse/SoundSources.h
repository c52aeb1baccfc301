#pragma once
// The sound sources a recording can take beside the default one: the server's sources with their
// descriptions (in the order that gives their wave-in device numbers), and the monitor source of
// the default sink, which records what the computer plays.
//
// Threads: the caller's thread; each call makes (or is handed) a connection of its own.

#include <string>
#include <vector>

#include "platform/pulse/PulseConnection.h"

namespace lumo::platform::pulse {

// Wave-in device number of the default sink's monitor source, beside kWaveMapper (WaveIn.h).
inline constexpr int kWaveMonitor = -2;

struct TSoundSource {
  std::string name;
  std::string description;
};

// The server's sources in its order (index = device number); false and a PA_ERR_* code when the
// server cannot be asked.
bool ListSoundSources(std::vector<TSoundSource> *sources, int *errorCode);

// The name of the default sink's monitor source; false and a PA_ERR_* code (PA_ERR_NOENTITY when
// the server has no default sink).
bool DefaultMonitorName(TPulseConnection *connection, std::string *name, int *errorCode);

}  // namespace lumo::platform::pulse
