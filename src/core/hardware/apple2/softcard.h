// The Z80 SoftCard: a second processor for the slot. A write of any value
// anywhere in the card's $Cn00 page hands the machine between the 6502 and
// the Z80 by flipping the slot's execution state (exec 6502 <-> exec Z80,
// interactive or not); the machine loop then runs the other processor,
// which sees the 6502's memory through the SoftCard address map of the Z80
// adapter. Any other state (stopped, running a BASIC program) ignores the
// write.
//
// The page is firmware-served: reads give $FF, and an opcode fetched there
// costs one cycle and is skipped. Init and Done each replace the slot's
// Z80 with a fresh one, so a rebuilt machine starts with a reset Z80 (none
// while no Z80 code is installed). Runs on the machine's task.
#pragma once

#include "core/hardware/apple2/slotcard.h"

namespace ambrel::apple2helpers {
class Z80Core;
}

namespace ambrel::apple2 {

class IOCardSoftCard final : public IOCard {
 public:
  IOCardSoftCard(memory::MemoryMap& mm, int slotIndex, const apple2helpers::Display& e);

  void Init(int slot) override;
  void Done(int slotIndex) override;
  void HandleIO(int, Word*, IOType) override {}
  std::string ImA() override { return "softcard"; }
  Word FirmwareRead(int) override { return 0xFF; }
  void FirmwareWrite(int offset, Word value) override;
  std::int64_t FirmwareExec(int, int*, int*, int*, int*, int*, int*) override { return 1; }

  apple2helpers::Z80Core* Z80() const { return cpu; }

 private:
  apple2helpers::Display Int;
  interfaces::ExecutionControl* control_;  // asked for once: the switch flips the run state
  apple2helpers::Z80Core* cpu = nullptr;
};

}  // namespace ambrel::apple2
