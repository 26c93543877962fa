// The program's entry.
#include <cstdio>
#include <string>
#include <vector>

#include "app/program.h"

int main(int argc, char** argv) {
#ifdef AMBREL_FAULT_HOOK
  ambrel::app::FaultInRenderForTests = true;
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
  int status = ambrel::app::Main(argc > 0 ? argv[0] : "ambrel", args);
  std::fflush(stdout);
  std::fflush(stderr);
  // Machines, servers and the start-up task end with the process; nothing
  // waits for them.
  std::_Exit(status);
}
