/*
 * Flags that yield a status end the program before RunApplication starts.
 */
#include "recorder/Application.h"
#include "recorder/CommandLine.h"

int main(int argc, char **argv) {
  if (const auto status = lumo::RunCommandLineFlags(argc, argv)) return *status;
  return lumo::RunApplication(argc, argv);
}
