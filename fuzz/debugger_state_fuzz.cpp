// The debugger's saved state.json as LoadState reads it, into a debugger
// attached to no machine.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "debugger/debugger.h"
#include "no_machines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ambrel::debugger;
  if (size > kMaxStateJSON) return 0;  // never read
  static fuzzing::NoMachines machines;
  Debugger dbg(machines);
  (void)dbg.DecodeState(std::string(reinterpret_cast<const char*>(data), size));
  (void)dbg.EncodeState();
  return 0;
}
