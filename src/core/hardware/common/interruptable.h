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
  // A level source of the IRQ line (a chip's IRQ output): the line is low
  // while any source holds it. `bit` names the source. The default takes
  // a rising source as a pull.
  virtual void SetIRQSource(unsigned /*bit*/, bool asserted) {
    if (asserted) PullIRQLine();
  }
};

}  // namespace ambrel::common
