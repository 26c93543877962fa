#include "core/hardware/cpu/z80/z80.h"

#include "core/hardware/cpu/z80/exec.h"

namespace ambrel::z80 {

void Z80::Reset() {
  MemoryAccessor* m = mem_;
  PortAccessor* p = io_;
  *this = Z80(m, p);
}

void Z80::Step() {
  qprev_ = q;
  q = 0;
  ei_delay = false;
  p_ld_air = false;
  if (halted) {
    // The halted processor fetches at PC without moving on; R counts.
    Exec::FetchOpcode(*this);
    --pc;
    return;
  }
  Exec::Op<0>(*this, Exec::FetchOpcode(*this));
}

bool Z80::Interrupt(std::uint8_t bus) {
  if (!iff1 || ei_delay) return false;
  halted = false;
  if (p_ld_air) f &= std::uint8_t(~kFlagPV);  // LD A,I/R interrupted reads P/V as 0
  p_ld_air = false;
  iff1 = iff2 = false;
  IncR();
  tstates += 7;
  Exec::Push(*this, pc);
  if (im == 2) {
    auto v = std::uint16_t(i << 8 | bus);
    std::uint8_t lo = Exec::Rd(*this, v);
    pc = std::uint16_t(lo | Exec::Rd(*this, std::uint16_t(v + 1)) << 8);
  } else {
    pc = 0x0038;
  }
  wz = pc;
  q = 0;
  return true;
}

void Z80::NMI() {
  halted = false;
  p_ld_air = false;
  iff1 = false;
  IncR();
  tstates += 5;
  Exec::Push(*this, pc);
  pc = wz = 0x0066;
  q = 0;
}

}  // namespace ambrel::z80
