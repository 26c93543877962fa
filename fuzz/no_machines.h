// The machines of a debugger attached to none, for the debugger's targets.
#pragma once

#include <memory>

#include "debugger/debugger.h"

namespace fuzzing {

class NoMachines final : public ambrel::debugger::Machines {
 public:
  std::shared_ptr<ambrel::mos6502::Core6502> CPU(int) override { return nullptr; }
};

}  // namespace fuzzing
