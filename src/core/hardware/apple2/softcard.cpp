#include "core/hardware/apple2/softcard.h"

#include "core/hardware/apple2helpers/cpu.h"
#include "core/interfaces/interpretable.h"

namespace ambrel::apple2 {

IOCardSoftCard::IOCardSoftCard(memory::MemoryMap& m, int slotIndex, interfaces::Interpretable& e)
    : Int(&e) {
  Name = "IOCardSoftCard";
  IsFWHandler = true;
  ROM.assign(256, 255);
  mm = &m;
  index = slotIndex;
}

void IOCardSoftCard::Init(int slot) {
  IOCard::Init(slot);
  apple2helpers::TrashZ80CPU(*Int);
  cpu = apple2helpers::GetZ80CPU(*Int);
}

void IOCardSoftCard::Done(int slotIndex) {
  apple2helpers::TrashZ80CPU(*Int);
  cpu = nullptr;
  IOCard::Done(slotIndex);
}

void IOCardSoftCard::FirmwareWrite(int, Word) {
  using S = types::EntityState;
  switch (static_cast<int>(Int->GetState())) {
    case S::kExec6502: Int->SetState(S::kExecZ80); break;
    case S::kExec6502Interactive: Int->SetState(S::kExecZ80Interactive); break;
    case S::kExecZ80: Int->SetState(S::kExec6502); break;
    case S::kExecZ80Interactive: Int->SetState(S::kExec6502Interactive); break;
    default: break;
  }
}

}  // namespace ambrel::apple2
