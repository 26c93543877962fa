// Command frames as the debugger's WebSocket hands them over: the frame
// read, then the command run on a fresh debugger attached to no machine,
// which still keeps breakpoints and settings.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "debugger/commands.h"

namespace {

class NoMachines final : public ambrel::debugger::Machines {
 public:
  std::shared_ptr<ambrel::mos6502::Core6502> CPU(int) override { return nullptr; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ambrel::debugger;
  static NoMachines machines;
  std::string type;
  std::vector<std::string> args;
  if (!DecodeCommand(std::string(reinterpret_cast<const char*>(data), size), type, args)) return 0;
  Debugger dbg(machines);
  (void)HandleCommand(dbg, type, args);
  return 0;
}
