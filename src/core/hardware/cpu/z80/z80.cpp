/*
 * Resets the processor and takes its interrupts between instructions, changing the registers the
 * next Step or Run starts from; the interrupts' stack and vector accesses go through VirtualExec,
 * whichever accessors the instructions were compiled for.
 */
#include "core/hardware/cpu/z80/z80.h"

#include "core/hardware/cpu/z80/step.h"

namespace ambrel::z80 {

void Z80::Reset() {
  MemoryAccessor* m = mem_;
  PortAccessor* p = io_;
  // The assignment below puts the virtual defaults back in both pointers, so without these copies
  // a reset would undo UseAccessors.
  auto* step = step_;
  auto* run = run_;
  *this = Z80(m, p);
  step_ = step;
  run_ = run;
}

void Z80::StepVirtual(Z80& z) { z.StepOn<MemoryAccessor, PortAccessor>(); }
void Z80::RunVirtual(Z80& z, std::int64_t t, const std::atomic<bool>& a,
                     const std::atomic<bool>& b) {
  z.RunOn<MemoryAccessor, PortAccessor>(t, a, b);
}

bool Z80::Interrupt(std::uint8_t bus) {
  if (!iff1 || trail.ei_delay || pending_ != 0) return false;
  halted = false;
  if (trail.p_ld_air) f &= std::uint8_t(~kFlagPV);  // LD A,I/R interrupted reads P/V as 0
  trail.p_ld_air = false;
  iff1 = iff2 = false;
  IncR();
  tstates += 7;
  VirtualExec::Push(*this, pc);
  if (im == 2) {
    // With I 0x3F and bus 0xFF, the low byte comes from 0x3FFF and the high from 0x4000; 0xFFFF
    // wraps to 0x0000.
    auto v = std::uint16_t(i << 8 | bus);
    std::uint8_t lo = VirtualExec::Rd(*this, v);
    pc = std::uint16_t(lo | VirtualExec::Rd(*this, std::uint16_t(v + 1)) << 8);
  } else {
    pc = 0x0038;
  }
  wz = pc;
  // BeginInstruction moves this into `qprev`, so the handler's first instruction finds zero there.
  trail.q = 0;
  return true;
}

void Z80::NMI() {
  halted = false;
  pending_ = 0;
  trail.p_ld_air = false;
  iff1 = false;
  IncR();
  tstates += 5;
  VirtualExec::Push(*this, pc);
  pc = wz = 0x0066;
  trail.q = 0;
}

}  // namespace ambrel::z80
