// The slot-3 placeholder: fills slot 3 of the profiles whose 80-column
// firmware owns the slot, with an all-zero ROM page and no registers.
#pragma once

#include "core/hardware/apple2/slotcard.h"

namespace ambrel::apple2 {

class IOCardSlot3 final : public IOCard {
 public:
  IOCardSlot3();
  // Clears the ROM words, whatever a profile loaded into them.
  void Init(int slot) override;
  void Done(int) override {}
  void HandleIO(int, Word*, IOType) override {}
  std::string ImA() override { return "slot3dummy"; }
};

std::shared_ptr<IOCardSlot3> NewIOCardSlot3();

}  // namespace ambrel::apple2
