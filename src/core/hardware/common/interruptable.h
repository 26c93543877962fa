// What a chip holds to interrupt its processor: the 6522 VIA, the mouse
// card and other devices raise the IRQ line through this one call.
//
// Contract: `PullIRQLine` may be called from any task; the processor takes
// the interrupt at its next instruction boundary once its I flag is clear.
// Further pulls while one is pending are merged. Cost: a single flag store.
#pragma once

namespace ambrel::common {

class Interruptable {
 public:
  virtual ~Interruptable() = default;
  virtual void PullIRQLine() = 0;
};

}  // namespace ambrel::common
