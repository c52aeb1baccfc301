/*
 * Builds ffmpeg and ffprobe command lines and runs them through RunCommand. MakeClip goes by
 * whether the finished file can be read and renamed, not by the exit status. Probe hands back the
 * printed value.
 */
#include "Media.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "Command.h"

namespace lumo::test {

void MakeClip(const std::string &path, double seconds, bool audio, const std::string &extra, const std::string &size,
              const std::string &video) {
  std::ostringstream cmd;
  cmd << "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=" << size << ":rate=25";
  if (audio) cmd << " -f lavfi -i sine=frequency=1000:sample_rate=44100";
  cmd << " -t " << seconds << " " << video;
  if (audio) cmd << " -c:a pcm_s16le -ac 2";
  // Written under another name first, so that no reader ever sees half a clip.
  const std::string part = path + ".part." + path.substr(path.rfind('.') + 1);
  // For clip.mp4 the part is clip.mp4.part.mp4, since ffmpeg picks the container by the last
  // extension. Standing after the defaults, extra can override them; 2>&1 brings ffmpeg's errors
  // into the failure text.
  cmd << " " << extra << " '" << part << "' 2>&1";
  const std::string out = RunCommand(cmd.str());
  if (::access(part.c_str(), R_OK) != 0 || std::rename(part.c_str(), path.c_str()) != 0)
    ADD_FAILURE() << "could not make " << path << ": " << out;
}

std::string Probe(const std::string &path, const std::string &stream, const std::string &entry) {
  std::string cmd = "ffprobe -v error ";
  if (stream.empty())
    cmd += "-show_entries format=" + entry;
  else
    cmd += "-select_streams " + stream + ":0 -show_entries stream=" + entry;
  // These options drop the section wrapper and the key, leaving the bare value.
  cmd += " -of default=nw=1:nk=1 '" + path + "'";
  std::string out = RunCommand(cmd);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace lumo::test
