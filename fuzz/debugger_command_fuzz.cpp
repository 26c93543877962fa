// Command frames as the debugger's WebSocket hands them over: the frame
// read, then the command run on a fresh debugger attached to no machine,
// which still keeps breakpoints and settings.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "debugger/commands.h"
#include "no_machines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ambrel::debugger;
  static fuzzing::NoMachines machines;
  std::string type;
  std::vector<std::string> args;
  if (!DecodeCommand(std::string(reinterpret_cast<const char*>(data), size), type, args)) return 0;
  Debugger dbg(machines);
  (void)HandleCommand(dbg, type, args);
  return 0;
}
