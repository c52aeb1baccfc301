#pragma once
// Media files for tests, made and read with the ffmpeg and ffprobe programs. Any thread (ADD_FAILURE
// reports to the running test).

#include <string>

namespace lumo::test {

// Writes a clip of ffmpeg's test picture at 25 fps and, with audio, a 1 kHz stereo tone at 44100 Hz
// to path (its extension picks the container); extra adds output options (another stream, another
// rate), size and video give the picture's size and encoding. A failure fails the test.
void MakeClip(const std::string &path, double seconds, bool audio = true, const std::string &extra = "",
              const std::string &size = "640x480", const std::string &video = "-c:v mpeg4 -q:v 3");

// ffprobe's value of entry for the first stream of a type ("v", "a", "s"), or of the format when
// stream is empty; without the trailing line break.
std::string Probe(const std::string &path, const std::string &stream, const std::string &entry);

}  // namespace lumo::test
