/*
 * Copies every argv entry, the program name included, and returns run()'s status.
 */
#include <string>
#include <vector>

#include "src/main/entry.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return zuno::main::run(args);
}
