// The debugger's saved state.json as LoadState reads it, into a debugger
// attached to no machine.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "debugger/debugger.h"

namespace {
class NoMachines final : public ambrel::debugger::Machines {
 public:
  std::shared_ptr<ambrel::mos6502::Core6502> CPU(int) override { return nullptr; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ambrel::debugger;
  if (size > kMaxStateJSON) return 0;  // never read
  static NoMachines machines;
  Debugger dbg(machines);
  (void)dbg.DecodeState(std::string(reinterpret_cast<const char*>(data), size));
  (void)dbg.EncodeState();
  return 0;
}
