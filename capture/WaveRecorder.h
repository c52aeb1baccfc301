#pragma once
// The wave recorder: a ring of four equal buffers of whole sample frames on the recording device;
// each filled buffer becomes one PCM packet and is handed back to the device. For a sum
// "audio=A+B" the second source has a device and ring of its own, and its sound is mixed into the
// first one's (SoundMix.h) before it becomes packets.
//
// Threads: OpenWaveDevice and CloseWaveDevice run on the opening and the closing thread; the
// completion callback runs on each device's completion thread; SoundHandedOver and FlushSoundMix
// on the reader's, in between.

#include "capture/CaptureContext.h"

namespace lumo {

// Opens and starts the device; false with the failure logged.
bool OpenWaveDevice(TCaptureContext *c);

// Whether every sound source has handed over what it recorded before the host's pause flag went
// up: true while the flag is down, without sound and once the sound failed. Any thread.
bool SoundHandedOver(const TCaptureContext *c);

// Lets out what a sum's mix holds for its second source (reader thread, once the wait for the
// second's sound is over).
void FlushSoundMix(TCaptureContext *c);

// Resets and closes the device, then frees the buffers.
void CloseWaveDevice(TCaptureContext *c);

// The wave format record for the audio options.
platform::pulse::TWaveFormat MakeWaveFormat(int channels, int sampleRate, int bitsPerSample);

// The size of each buffer: the requested size cut down to whole sample frames.
int WaveBufferSize(int bufferSize, int blockAlign);

// Microseconds of sound in bytes of the format.
int64_t BytesDuration(const platform::pulse::TWaveFormat &format, uint32_t bytes);

// The bytes of whole sample frames recorded in the first duration microseconds, at most recorded.
uint32_t BytesBefore(const platform::pulse::TWaveFormat &format, int64_t duration, uint32_t recorded);

}  // namespace lumo
