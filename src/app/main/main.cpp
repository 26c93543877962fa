// The program's entry.
#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/program.h"

#ifdef AMBREL_FAULT_HOOK
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "core/interpreter/runtime_cells.h"
#endif

int main(int argc, char** argv) {
#ifdef __GLIBC__
  // A fixed threshold for blocks of their own: glibc otherwise raises it
  // each time such a block is freed, and later frames, textures and decoded
  // pictures then come from the heap, whose freed pages stay resident.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // One heap for every thread: glibc otherwise gives each thread that
  // allocates (slots, renderer, audio, servers) a heap of its own, each
  // keeping its own freed memory resident. The per-thread caches still
  // serve small blocks without the heap's lock.
  mallopt(M_ARENA_MAX, 1);
#endif
#ifdef AMBREL_FAULT_HOOK
  // The test twin's fault: in the render callback, or with AMBREL_FAULT=slot
  // in slot 0's machine when the slot menu is asked for (ctrl+shift+period).
  const char* fault = std::getenv("AMBREL_FAULT");
  if (fault != nullptr && std::string_view(fault) == "slot") {
    ambrel::interpreter::MenuHook.Set([](const ambrel::interfaces::FullScreen&) {
      throw std::runtime_error("fault hook in the slot's menu");
    });
  } else {
    ambrel::app::FaultInRenderForTests = true;
  }
#endif
  std::vector<std::string> args(argv + 1, argv + argc);
  int status = ambrel::app::Main(argc > 0 ? argv[0] : "ambrel", args);
  std::fflush(stdout);
  std::fflush(stderr);
  // Machines, servers and the start-up task end with the process; nothing
  // waits for them.
  std::_Exit(status);
}
