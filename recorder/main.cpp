#include "recorder/Application.h"

int main(int argc, char **argv) {
  return lumo::RunApplication(argc, argv);
}
