// The CB prefixed opcodes: rotates, shifts and bit operations, on a register
// or (HL), and after DD/FD on (IX+d)/(IY+d), where the result also lands in
// the register the opcode names (the undocumented forms).
#pragma once

#include "core/hardware/cpu/z80/exec.h"

namespace ambrel::z80 {

template <class M, class P>
inline void Exec<M, P>::OpCBBody(auto& z, u8 op) {
  int r = op & 7, n = (op >> 3) & 7;
  if (r == 6) {
    u16 a = z.HL();
    u8 v = Rd(z, a);
    Idle(z, a, 1);
    if (op < 0x40) {
      Wr(z, a, Shift(z, n, v));
    } else if (op < 0x80) {
      Bit(z, n, v, u8(z.wz >> 8));
    } else if (op < 0xC0) {
      Wr(z, a, u8(v & ~(1 << n)));
    } else {
      Wr(z, a, u8(v | (1 << n)));
    }
    return;
  }
  u8& reg = Reg<0>(z, r);
  if (op < 0x40) {
    reg = Shift(z, n, reg);
  } else if (op < 0x80) {
    Bit(z, n, reg, reg);
  } else if (op < 0xC0) {
    reg = u8(reg & ~(1 << n));
  } else {
    reg = u8(reg | (1 << n));
  }
}

template <class M, class P>
inline std::uint16_t Exec<M, P>::IndexCBAddr(auto& z, u16 base, u8& op) {
  auto d = std::int8_t(Imm(z));
  op = Rd(z, z.pc);
  Idle(z, z.pc, 2);
  ++z.pc;
  u16 a = u16(base + d);
  z.wz = a;
  return a;
}

template <class M, class P>
inline void Exec<M, P>::IndexCBBody(auto& z, u16 a, u8 op) {
  u8 v = Rd(z, a);
  Idle(z, a, 1);
  int r = op & 7, n = (op >> 3) & 7;
  if (op >= 0x40 && op < 0x80) {
    Bit(z, n, v, u8(a >> 8));
    return;
  }
  u8 res;
  if (op < 0x40)
    res = Shift(z, n, v);
  else if (op < 0xC0)
    res = u8(v & ~(1 << n));
  else
    res = u8(v | (1 << n));
  Wr(z, a, res);
  if (r != 6) Reg<0>(z, r) = res;
}

}  // namespace ambrel::z80
