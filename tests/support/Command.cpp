/*
 * Runs a shell command through popen, reads its output to the end, then turns the pclose status
 * into a shell-style exit code.
 */
#include "Command.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace lumo::test {

std::string RunCommand(const std::string &command, int *exitStatus) {
  std::string out;
  if (exitStatus) *exitStatus = -1;
  FILE *pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  const int status = ::pclose(pipe);
  if (!exitStatus || status == -1) return out;
  if (WIFEXITED(status)) *exitStatus = WEXITSTATUS(status);
  // Ended by SIGKILL (signal 9), it gives 128 + 9 = 137.
  if (WIFSIGNALED(status)) *exitStatus = 128 + WTERMSIG(status);
  return out;
}

}  // namespace lumo::test
