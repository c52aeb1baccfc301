#pragma once
// Wakes the sink behind a monitor source so that a new record stream on the monitor gets sound at once.
//
// A sink serving players of large latency mixes their sound up to seconds ahead and hands it to its
// monitor as it mixes; a record stream that joins later hears nothing until the next mix, which
// may be up to that latency away. A short playback stream of silence on the sink makes the server
// rewind its mix to the present and mix again at the latency the new record stream asked for, so
// sound reaches the monitor from that moment on. The silence adds nothing to what the sink plays.
// None of this waits for the sink to play anything: the start costs a few round trips to the server.
//
// A null sink rewinds no further than the block of its current latency, and forgets what its
// players gave it beyond that as soon as the latency drops; a record stream asks for its low
// latency as it connects. So a null sink is rewound before the record stream connects, while it
// still remembers its whole mix, and its latency is held low from then on (RewindNullSink).
// Restarting the sink instead would throw away what the players had already handed over: a player
// writing in real time would then run dry and fall silent until it had refilled its buffer.
//
// Threads: called by the thread that controls the record stream.

#include <pulse/pulseaudio.h>

#include <memory>
#include <string>

#include "platform/pulse/PulseConnection.h"

namespace lumo::platform::pulse {

// Disconnects and drops a playback stream; the connection's lock is held.
void DisconnectPlayback(pa_stream *stream);
// The silence stream that holds a null sink's latency low (null: none).
using TLatencyHold = std::unique_ptr<pa_stream, TFreeWith<DisconnectPlayback>>;

// With the connection locked, before a record stream of spec connects to source (its name; empty:
// the default source): when the source reads from a null sink's monitor, directly or through
// filter sources, rewinds the sink to a moment a little ahead of the present and returns the
// stream that keeps the sink's latency low from then on. Drop it (lock held) once the record
// stream is connected: the record stream then holds the latency itself, and the sink mixes in
// small blocks from that moment on, so the record stream has sound from its start.
// Null when the source reads from no null sink, or when the server failed a step (the stream
// then merely starts late).
TLatencyHold RewindNullSink(TPulseConnection *connection, const std::string &source, const pa_sample_spec &spec);

// With the connection unlocked, after the record stream has started: wakes a sink other than a null
// sink behind the record stream's source (a filter source over a monitor, as virtual microphones
// are made, is followed to the monitor's sink). Does nothing when the source reads from no monitor.
// Failures are not errors of the recording: the stream then merely starts late.
void WakeMonitoredSink(TPulseConnection *connection, pa_stream *recordStream);

}  // namespace lumo::platform::pulse
