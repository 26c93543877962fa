#include "core/hardware/apple2/softcard.h"

#include "core/hardware/apple2helpers/cpu.h"
#include "core/interfaces/processor_host.h"

namespace ambrel::apple2 {

IOCardSoftCard::IOCardSoftCard(memory::MemoryMap& m, int slotIndex, const apple2helpers::Display& e)
    : Int(e), control_(e.Ask<interfaces::ExecutionControl>()) {
  Name = "IOCardSoftCard";
  IsFWHandler = true;
  ROM.assign(256, 255);
  mm = &m;
  index = slotIndex;
}

void IOCardSoftCard::Init(int slot) {
  IOCard::Init(slot);
  apple2helpers::TrashZ80CPU(Int);
  cpu = apple2helpers::GetZ80CPU(Int);
}

void IOCardSoftCard::Done(int slotIndex) {
  // A rebuild tells the old card it is done after the new card has made
  // the slot's Z80 for its own machine: that one stays.
  apple2helpers::DropZ80CPUIfOwn(Int, cpu);
  cpu = nullptr;
  IOCard::Done(slotIndex);
}

void IOCardSoftCard::FirmwareWrite(int, Word) {
  using S = types::EntityState;
  switch (static_cast<int>(Int.As<interfaces::ProcessorHost>().GetState())) {
    case S::kExec6502:
      control_->SetState(S::kExecZ80);
      break;
    case S::kExec6502Interactive:
      control_->SetState(S::kExecZ80Interactive);
      break;
    case S::kExecZ80:
      control_->SetState(S::kExec6502);
      break;
    case S::kExecZ80Interactive:
      control_->SetState(S::kExec6502Interactive);
      break;
    default: break;
  }
}

}  // namespace ambrel::apple2
