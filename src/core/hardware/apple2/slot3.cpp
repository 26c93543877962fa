#include "core/hardware/apple2/slot3.h"

namespace ambrel::apple2 {

IOCardSlot3::IOCardSlot3() { Name = "IOCardSlot3"; }

void IOCardSlot3::Init(int slot) {
  Slot = slot;
  ROM.assign(256, 0);
}

std::shared_ptr<IOCardSlot3> NewIOCardSlot3() { return std::make_shared<IOCardSlot3>(); }

}  // namespace ambrel::apple2
