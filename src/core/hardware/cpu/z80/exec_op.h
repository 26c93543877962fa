// The unprefixed opcodes, written once for HL and once each for IX and IY
// (after a DD or FD prefix): X is 0 for HL, 1 for IX, 2 for IY.
#pragma once

#include <utility>

#include "core/hardware/cpu/z80/exec.h"

namespace ambrel::z80 {

// The address of a (HL) operand: HL, or IX/IY plus the displacement that
// follows the opcode (read, then five internal cycles).
template <class M, class P>
template <int X>
[[gnu::always_inline]] inline std::uint16_t Exec<M, P>::MemAddr(auto& z) {
  if constexpr (X == 0) {
    return z.HL();
  } else {
    // The displacement is signed: 0xFE on an IX of 0x1000 gives 0x0FFE. Reading it moves PC, so an
    // instruction must call this once and keep the address if it needs it again.
    auto d = std::int8_t(Rd(z, z.pc));
    Idle(z, z.pc, 5);
    ++z.pc;
    z.wz = std::uint16_t(GetXX<X>(z) + d);
    return z.wz;
  }
}

template <class M, class P>
template <int X>
inline void Exec<M, P>::OpBody(auto& z, u8 op) {
  // The middle of the opcode map is regular and is decoded by its bit fields: 0x46 has destination
  // 0 and source 6, LD B,(HL). The rest goes through the switch below.
  if (op >= 0x40 && op < 0xC0) {
    int src = op & 7;
    if (op < 0x80) {
      int dst = (op >> 3) & 7;
      // HALT sits where LD (HL),(HL) would be, so it must be caught before the tests for field 6.
      if (op == 0x76) {
        z.halted = true;
        z.EndRun();
      } else if (src == 6) {
        // Beside a memory operand the register is the plain H or L even after a prefix: DD 66 d
        // loads H from (IX+d), not IXH. Only the register to register form below uses the index
        // halves.
        Reg<0>(z, dst) = Rd(z, MemAddr<X>(z));
      } else if (dst == 6) {
        Wr(z, MemAddr<X>(z), Reg<0>(z, src));
      } else {
        Reg<X>(z, dst) = Reg<X>(z, src);
      }
    } else {
      Alu(z, (op >> 3) & 7, src == 6 ? Rd(z, MemAddr<X>(z)) : Reg<X>(z, src));
    }
    return;
  }
  switch (op) {
    case 0x00: break;  // NOP
    case 0x01: case 0x11: case 0x21: case 0x31:  // LD rr,nn
      SetRP<X>(z, op >> 4, Imm16(z));
      break;
    case 0x02: {  // LD (BC),A
      Wr(z, z.BC(), z.a);
      // WZ gets A as its high byte, and the low byte wraps without a carry: BC 0x34FF with A 0x12
      // gives 0x1200.
      z.wz = u16(z.a << 8 | ((z.BC() + 1) & 0xFF));
      break;
    }
    case 0x12: {  // LD (DE),A
      Wr(z, z.DE(), z.a);
      z.wz = u16(z.a << 8 | ((z.DE() + 1) & 0xFF));
      break;
    }
    case 0x0A:  // LD A,(BC)
      z.a = Rd(z, z.BC());
      z.wz = u16(z.BC() + 1);
      break;
    case 0x1A:  // LD A,(DE)
      z.a = Rd(z, z.DE());
      z.wz = u16(z.DE() + 1);
      break;
    case 0x03: case 0x13: case 0x23: case 0x33:  // INC rr
      Idle(z, z.IR(), 2);
      // For these opcodes the shift by 4 leaves just the pair number, 0 to 3. The 16-bit step
      // wraps and touches no flags.
      SetRP<X>(z, op >> 4, u16(GetRP<X>(z, op >> 4) + 1));
      break;
    case 0x0B: case 0x1B: case 0x2B: case 0x3B:  // DEC rr
      Idle(z, z.IR(), 2);
      SetRP<X>(z, op >> 4, u16(GetRP<X>(z, op >> 4) - 1));
      break;
    case 0x04: case 0x0C: case 0x14: case 0x1C: case 0x24: case 0x2C: case 0x3C: {
      u8& r = Reg<X>(z, op >> 3);
      r = Inc8(z, r);
      break;
    }
    case 0x05: case 0x0D: case 0x15: case 0x1D: case 0x25: case 0x2D: case 0x3D: {
      u8& r = Reg<X>(z, op >> 3);
      r = Dec8(z, r);
      break;
    }
    case 0x34: case 0x35: {  // INC/DEC (HL)
      // The address is worked out once for both the read and the write; a second MemAddr would
      // consume another byte after a prefix.
      u16 a = MemAddr<X>(z);
      u8 v = Rd(z, a);
      Idle(z, a, 1);
      Wr(z, a, op == 0x34 ? Inc8(z, v) : Dec8(z, v));
      break;
    }
    case 0x06: case 0x0E: case 0x16: case 0x1E: case 0x26: case 0x2E: case 0x3E:
      Reg<X>(z, op >> 3) = Imm(z);
      break;
    case 0x36: {  // LD (HL),n
      if constexpr (X == 0) {
        Wr(z, z.HL(), Imm(z));
      } else {
        // MemAddr does not fit here: the displacement comes before the immediate byte, and two
        // internal cycles at that byte's address take the place of its five.
        auto d = std::int8_t(Imm(z));
        u8 n = Rd(z, z.pc);
        Idle(z, z.pc, 2);
        ++z.pc;
        z.wz = u16(GetXX<X>(z) + d);
        Wr(z, z.wz, n);
      }
      break;
    }
    case 0x07: {  // RLCA
      z.a = u8(z.a << 1 | z.a >> 7);
      // The bit rotated out of the top lands in bit 0, which is also the carry's place in F, so
      // the result itself supplies it: 0x81 becomes 0x03 with carry set.
      SetF(z, u8((z.f & (kFlagS | kFlagZ | kFlagPV)) | (z.a & (kFlag5 | kFlag3 | kFlagC))));
      break;
    }
    case 0x0F: {  // RRCA
      u8 c = z.a & 1;
      z.a = u8(z.a >> 1 | c << 7);
      SetF(z, u8((z.f & (kFlagS | kFlagZ | kFlagPV)) | c | (z.a & (kFlag5 | kFlag3))));
      break;
    }
    case 0x17: {  // RLA
      u8 c = z.a >> 7;
      z.a = u8(z.a << 1 | (z.f & kFlagC));
      SetF(z, u8((z.f & (kFlagS | kFlagZ | kFlagPV)) | c | (z.a & (kFlag5 | kFlag3))));
      break;
    }
    case 0x1F: {  // RRA
      u8 c = z.a & 1;
      z.a = u8(z.a >> 1 | (z.f & kFlagC) << 7);
      SetF(z, u8((z.f & (kFlagS | kFlagZ | kFlagPV)) | c | (z.a & (kFlag5 | kFlag3))));
      break;
    }
    case 0x08: {  // EX AF,AF'
      std::swap(z.a, z.a_);
      // F is swapped directly and not through SetF, so Q is not marked; a following SCF or CCF
      // sees this as an instruction that set no flags.
      std::swap(z.f, z.f_);
      break;
    }
    case 0x09: case 0x19: case 0x29: case 0x39:  // ADD HL,rr
      Idle(z, z.IR(), 7);
      SetXX<X>(z, Add16(z, GetXX<X>(z), GetRP<X>(z, op >> 4)));
      break;
    case 0x10: {  // DJNZ
      Idle(z, z.IR(), 1);
      // The offset is read without moving PC, because JumpBy idles at its address and steps over
      // it itself; the path not taken steps here. B starting at 0 wraps to 0xFF and gives 256
      // rounds.
      auto d = std::int8_t(Rd(z, z.pc));
      if (--z.b) {
        JumpBy(z, d);
      } else {
        ++z.pc;
      }
      break;
    }
    case 0x18: case 0x20: case 0x28: case 0x30: case 0x38: {  // JR
      auto d = std::int8_t(Rd(z, z.pc));
      // Two bits of condition leave only NZ, Z, NC and C: 0x38 gives 3, the carry.
      if (op == 0x18 || Cond(z, (op >> 3) & 3)) {
        JumpBy(z, d);
      } else {
        ++z.pc;
      }
      break;
    }
    case 0x22: {  // LD (nn),HL
      u16 a = Imm16(z);
      Wr(z, a, RegL<X>(z));
      Wr(z, u16(a + 1), RegH<X>(z));
      z.wz = u16(a + 1);
      break;
    }
    case 0x2A: {  // LD HL,(nn)
      u16 a = Imm16(z);
      RegL<X>(z) = Rd(z, a);
      RegH<X>(z) = Rd(z, u16(a + 1));
      z.wz = u16(a + 1);
      break;
    }
    case 0x32: {  // LD (nn),A
      u16 a = Imm16(z);
      Wr(z, a, z.a);
      z.wz = u16(z.a << 8 | ((a + 1) & 0xFF));
      break;
    }
    case 0x3A: {  // LD A,(nn)
      u16 a = Imm16(z);
      z.a = Rd(z, a);
      z.wz = u16(a + 1);
      break;
    }
    case 0x27: {  // DAA
      u8 old = z.a, corr = 0;
      bool carry = z.f & kFlagC, half;
      // Both corrections are decided on the old A. With flags clear, 0x9A needs 0x06 for its low
      // digit and 0x60 for being above 0x99, and 0x9A + 0x66 leaves 0x00 with carry.
      if ((z.f & kFlagH) || (old & 0x0F) > 9) corr |= 0x06;
      if (carry || old > 0x99) {
        corr |= 0x60;
        carry = true;
      }
      if (z.f & kFlagN) {
        z.a = u8(old - corr);
        // After a subtraction the half flag stays only if taking 6 from the low digit borrows
        // again.
        half = (z.f & kFlagH) && (old & 0x0F) < 6;
      } else {
        z.a = u8(old + corr);
        half = (old & 0x0F) > 9;
      }
      SetF(z, u8(kFlags.sz53p[z.a] | (carry ? kFlagC : 0) | (z.f & kFlagN) | (half ? kFlagH : 0)));
      break;
    }
    case 0x2F:  // CPL
      z.a = u8(~z.a);
      SetF(z, u8((z.f & (kFlagS | kFlagZ | kFlagPV | kFlagC)) | kFlagH | kFlagN |
                 (z.a & (kFlag5 | kFlag3))));
      break;
    case 0x37:  // SCF
      // If the instruction before set the flags, its Q equals F, the XOR is zero and flags 5 and 3
      // come from A alone; if Q is 0 they come from A OR F.
      SetF(z, u8((z.f & (kFlagS | kFlagZ | kFlagPV)) | kFlagC |
                 (((QPrev(z) ^ z.f) | z.a) & (kFlag5 | kFlag3))));
      break;
    case 0x3F:  // CCF
      // The old carry moves to H, so exactly one of H and C is set afterwards.
      SetF(z, u8((z.f & (kFlagS | kFlagZ | kFlagPV)) | ((z.f & kFlagC) ? kFlagH : kFlagC) |
                 (((QPrev(z) ^ z.f) | z.a) & (kFlag5 | kFlag3))));
      break;
    case 0xC0: case 0xC8: case 0xD0: case 0xD8: case 0xE0: case 0xE8: case 0xF0: case 0xF8:
      Idle(z, z.IR(), 1);
      // The stack is read only when the condition holds; the internal cycle above is spent either
      // way.
      if (Cond(z, (op >> 3) & 7)) z.pc = z.wz = Pop(z);
      break;
    case 0xC9:  // RET
      z.pc = z.wz = Pop(z);
      break;
    case 0xC1: case 0xD1: case 0xE1:  // POP rr
      // Pair 3 means SP to SetRP, so AF has its own case.
      SetRP<X>(z, (op >> 4) & 3, Pop(z));
      break;
    case 0xF1:
      z.SetAF(Pop(z));
      break;
    case 0xC5: case 0xD5: case 0xE5:  // PUSH rr
      Idle(z, z.IR(), 1);
      Push(z, GetRP<X>(z, (op >> 4) & 3));
      break;
    case 0xF5:
      Idle(z, z.IR(), 1);
      Push(z, z.AF());
      break;
    case 0xC2: case 0xCA: case 0xD2: case 0xDA: case 0xE2: case 0xEA: case 0xF2: case 0xFA:
      // The target is read in full and left in WZ even when the jump is not taken.
      z.wz = Imm16(z);
      if (Cond(z, (op >> 3) & 7)) z.pc = z.wz;
      break;
    case 0xC3:
      z.pc = z.wz = Imm16(z);
      break;
    case 0xC4: case 0xCC: case 0xD4: case 0xDC: case 0xE4: case 0xEC: case 0xF4: case 0xFC:
    case 0xCD: {  // CALL
      u8 lo = Imm(z);
      // PC stays on the high byte so that the extra cycle of a taken call falls at its address;
      // only then does it move on to become the return address pushed.
      u8 hi = Rd(z, z.pc);
      z.wz = u16(hi << 8 | lo);
      if (op == 0xCD || Cond(z, (op >> 3) & 7)) {
        Idle(z, z.pc, 1);
        ++z.pc;
        Push(z, z.pc);
        z.pc = z.wz;
      } else {
        ++z.pc;
      }
      break;
    }
    case 0xC6: case 0xCE: case 0xD6: case 0xDE: case 0xE6: case 0xEE: case 0xF6: case 0xFE:
      Alu(z, (op >> 3) & 7, Imm(z));
      break;
    case 0xC7: case 0xCF: case 0xD7: case 0xDF: case 0xE7: case 0xEF: case 0xF7: case 0xFF:
      Idle(z, z.IR(), 1);
      Push(z, z.pc);
      // Bits 5-3 are the target already multiplied by 8: 0xEF goes to 0x28.
      z.pc = z.wz = u16(op & 0x38);
      break;
    case 0xD3: {  // OUT (n),A
      u8 n = Imm(z);
      Out(z, u16(z.a << 8 | n), z.a);
      z.wz = u16(z.a << 8 | ((n + 1) & 0xFF));
      break;
    }
    case 0xDB: {  // IN A,(n)
      u16 port = u16(z.a << 8 | Imm(z));
      z.a = In(z, port);
      // Here the increment carries into the high byte, unlike OUT (n),A above: A 0x12 with n 0xFF
      // gives 0x1300 rather than 0x1200. The port is formed before A is overwritten.
      z.wz = u16(port + 1);
      break;
    }
    case 0xD9:  // EXX
      std::swap(z.b, z.b_);
      std::swap(z.c, z.c_);
      std::swap(z.d, z.d_);
      std::swap(z.e, z.e_);
      std::swap(z.h, z.h_);
      std::swap(z.l, z.l_);
      break;
    case 0xE3: {  // EX (SP),HL
      // Both old bytes are read before either is overwritten, and SP itself does not change.
      u8 lo = Rd(z, z.sp);
      u8 hi = Rd(z, u16(z.sp + 1));
      Idle(z, u16(z.sp + 1), 1);
      Wr(z, u16(z.sp + 1), RegH<X>(z));
      Wr(z, z.sp, RegL<X>(z));
      IdleW(z, z.sp, 2);
      z.wz = u16(hi << 8 | lo);
      SetXX<X>(z, z.wz);
      break;
    }
    case 0xE9:  // JP (HL)
      // Despite the mnemonic no memory is read: the register pair itself is the target, and WZ is
      // left alone.
      z.pc = GetXX<X>(z);
      break;
    case 0xEB: {  // EX DE,HL (never IX/IY)
      std::swap(z.d, z.h);
      std::swap(z.e, z.l);
      break;
    }
    case 0xF9:  // LD SP,HL
      Idle(z, z.IR(), 2);
      z.sp = GetXX<X>(z);
      break;
    case 0xF3:  // DI
      z.iff1 = z.iff2 = false;
      break;
    case 0xFB:  // EI
      z.iff1 = z.iff2 = true;
      // The mark belongs to this instruction alone: a Live processor's BeginInstruction clears it
      // at the next one.
      MarkEI(z);
      break;
    default:  // (CB, DD, ED and FD: each a function of step.h's tables)
      break;
  }
}

}  // namespace ambrel::z80
