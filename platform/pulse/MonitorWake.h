#pragma once
// Wakes the sink behind a monitor source so that a new record stream on the monitor gets sound at once.
//
// A sink serving players of large latency mixes their sound up to seconds ahead and hands it to its
// monitor as it mixes; a record stream that joins later hears nothing until the next mix, which
// may be up to that latency away. A short playback stream of silence on the sink makes the server
// rewind its mix to the present and mix again at the latency the new record stream asked for, so
// sound reaches the monitor from that moment on. The silence adds nothing to what the sink plays.
// A null sink rewinds no further than its new block, so it is suspended and resumed instead. None
// of this waits for the sink to play anything: the start costs a few round trips to the server.
//
// Threads: called by the thread that controls the record stream, with the connection unlocked.

#include <pulse/pulseaudio.h>

#include "platform/pulse/PulseConnection.h"

namespace lumo::platform::pulse {

// A filter source over a monitor (a remapped source, as virtual microphones are made) is followed
// to the monitor's sink. Does nothing when the record stream's source reads from no monitor.
// Failures are not errors of the recording: the stream then merely starts late.
void WakeMonitoredSink(TPulseConnection *connection, pa_stream *recordStream);

}  // namespace lumo::platform::pulse
