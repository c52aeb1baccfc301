#pragma once
// Running a shell command from a test and reading what it wrote. Any thread.

#include <string>

namespace lumo::test {

// Runs command with /bin/sh and returns its standard output; exitStatus, when given, receives
// the exit code as the shell gives it (128 + the signal's number when a signal ended it, -1 when
// the command could not run).
std::string RunCommand(const std::string &command, int *exitStatus = nullptr);

}  // namespace lumo::test
