// The ED prefixed opcodes: 16-bit arithmetic, port access by C, the
// interrupt controls, RLD/RRD and the block instructions. The opcodes the
// chip leaves undefined act as two NOPs.
#pragma once

#include "core/hardware/cpu/z80/exec.h"

namespace ambrel::z80 {

// Leaves a repeating block instruction on itself for another round.
template <class M, class P>
inline void Exec<M, P>::Repeat(auto& z, u16 at) {
  // PC already stands past both opcode bytes, so taking 2 away returns it to the prefix: an
  // instruction at 0x8000 goes from 0x8002 back to 0x8000, with WZ 0x8001.
  Idle(z, at, 5);
  z.pc = u16(z.pc - 2);
  z.wz = u16(z.pc + 1);
}

template <class M, class P>
inline void Exec<M, P>::BlockLoad(auto& z, int dir, bool rep) {
  u8 v = Rd(z, z.HL());
  Wr(z, z.DE(), v);
  IdleW(z, z.DE(), 2);
  // A BC of 0 wraps to 0xFFFF here, so a repeating load started with 0 runs 65536 rounds.
  z.SetBC(u16(z.BC() - 1));
  unsigned n = unsigned(v) + z.a;
  // Flags 3 and 5 are bits 3 and 1 of the byte plus A: 0x12 + 0x08 = 0x1A has both bits set, so
  // both flags are.
  u8 fl = u8((z.f & (kFlagS | kFlagZ | kFlagC)) | (z.BC() ? kFlagPV : 0) | (n & kFlag3) |
             ((n & 0x02) << 4));
  if (rep && z.BC()) {
    // Repeat runs before DE is stepped, as its idle cycles fall on the address just written, and
    // before the flags, which take bits 5 and 3 from the PC it winds back.
    Repeat(z, z.DE());
    fl = u8((fl & ~(kFlag5 | kFlag3)) | ((z.pc >> 8) & (kFlag5 | kFlag3)));
  }
  SetF(z, fl);
  z.SetHL(u16(z.HL() + dir));
  z.SetDE(u16(z.DE() + dir));
}

template <class M, class P>
inline void Exec<M, P>::BlockCompare(auto& z, int dir, bool rep) {
  u16 hl = z.HL();
  u8 v = Rd(z, hl);
  Idle(z, hl, 5);
  u8 r = u8(z.a - v);
  u8 half = (z.a ^ v ^ r) & kFlagH;
  // Flags 3 and 5 come from the difference less the half borrow: A 0x10 against 0x01 gives 0x0F
  // with a borrow, so n is 0x0E and both flags are set.
  u8 n = u8(r - (half ? 1 : 0));
  z.SetBC(u16(z.BC() - 1));
  u8 fl = u8((z.f & kFlagC) | kFlagN | half | (kFlags.sz53[r] & (kFlagS | kFlagZ)) |
             (z.BC() ? kFlagPV : 0) | (n & kFlag3) | ((n & 0x02) << 4));
  z.wz = u16(z.wz + dir);
  // A match ends the search as BC running out does; Z and PV then tell the two apart. Repeat
  // overwrites the WZ stepped just above.
  if (rep && z.BC() && r != 0) {
    Repeat(z, hl);
    fl = u8((fl & ~(kFlag5 | kFlag3)) | ((z.pc >> 8) & (kFlag5 | kFlag3)));
  }
  SetF(z, fl);
  z.SetHL(u16(hl + dir));
}

template <class M, class P>
inline void Exec<M, P>::BlockIn(auto& z, int dir, bool rep) {
  Idle(z, z.IR(), 1);
  // The port address carries B before its decrement, whereas BlockOut sends the decremented B.
  u8 v = In(z, z.BC());
  z.wz = u16(z.BC() + dir);
  u16 hl = z.HL();
  Wr(z, hl, v);
  --z.b;
  // C plus the direction is cut to a byte before the sum: C 0xFF going up adds 0, not 0x100, so it
  // cannot set the carry by itself.
  unsigned k = unsigned(v) + u8(z.c + dir);
  // This must precede BlockIOFlags, which reads flags 5 and 3 of a repeating step from the rewound
  // PC.
  if (rep && z.b) Repeat(z, hl);
  BlockIOFlags(z, v, k, rep && z.b);
  z.SetHL(u16(hl + dir));
}

template <class M, class P>
inline void Exec<M, P>::BlockOut(auto& z, int dir, bool rep) {
  Idle(z, z.IR(), 1);
  u8 v = Rd(z, z.HL());
  --z.b;
  z.wz = u16(z.BC() + dir);
  Out(z, z.BC(), v);
  z.SetHL(u16(z.HL() + dir));
  // L is taken after HL has moved, so this sum uses the stepped value.
  unsigned k = unsigned(v) + z.l;
  if (rep && z.b) Repeat(z, z.BC());
  BlockIOFlags(z, v, k, rep && z.b);
}

template <class M, class P>
inline void Exec<M, P>::OpEDBody(auto& z, u8 op) {
  if (op >= 0xA0 && op < 0xC0) {
    if (op & 0x04) return;  // undefined
    int kind = op & 3;
    // Bit 3 selects the direction and bit 4 the repeat: 0xB8 is kind 0, downwards, repeating,
    // hence LDDR.
    int dir = (op & 0x08) ? -1 : 1;
    bool rep = op & 0x10;
    switch (kind) {
      case 0: BlockLoad(z, dir, rep); break;
      case 1: BlockCompare(z, dir, rep); break;
      case 2: BlockIn(z, dir, rep); break;
      default: BlockOut(z, dir, rep); break;
    }
    return;
  }
  if (op < 0x40 || op >= 0x80) return;  // undefined: acts as two NOPs
  int y = (op >> 3) & 7;
  int pr = y >> 1;
  switch (op & 7) {
    case 0: {  // IN r,(C)
      u8 v = In(z, z.BC());
      z.wz = u16(z.BC() + 1);
      // Field 6 has no register: the byte read then only sets the flags.
      if (u8* r = RegPtr(z, y)) *r = v;
      SetF(z, u8((z.f & kFlagC) | kFlags.sz53p[v]));
      break;
    }
    case 1: {  // OUT (C),r
      u8* r = RegPtr(z, y);
      Out(z, z.BC(), r ? *r : 0);
      z.wz = u16(z.BC() + 1);
      break;
    }
    case 2:  // SBC/ADC HL,rr
      Idle(z, z.IR(), 7);
      z.SetHL((y & 1) ? Adc16(z, z.HL(), GetRP<0>(z, pr)) : Sbc16(z, z.HL(), GetRP<0>(z, pr)));
      break;
    case 3: {  // LD (nn),rr / LD rr,(nn)
      u16 a = Imm16(z);
      if (y & 1) {
        u8 lo = Rd(z, a);
        SetRP<0>(z, pr, u16(lo | Rd(z, u16(a + 1)) << 8));
      } else {
        u16 v = GetRP<0>(z, pr);
        Wr(z, a, u8(v));
        Wr(z, u16(a + 1), u8(v >> 8));
      }
      z.wz = u16(a + 1);
      break;
    }
    case 4: {  // NEG
      u8 v = z.a;
      // Sub8 takes its left side from A, so A is cleared first to form 0 - v: 0x01 becomes 0xFF
      // with carry, and 0x80 stays 0x80 with overflow.
      z.a = 0;
      z.a = Sub8(z, v, 0);
      break;
    }
    case 5:  // RETN / RETI
      z.iff1 = z.iff2;
      z.pc = z.wz = Pop(z);
      break;
    case 6: {  // IM
      static constexpr int kModes[8] = {0, 0, 1, 2, 0, 0, 1, 2};
      z.im = kModes[y];
      break;
    }
    default:
      switch (y) {
        case 0:  // LD I,A
          Idle(z, z.IR(), 1);
          z.i = z.a;
          break;
        case 1:  // LD R,A
          Idle(z, z.IR(), 1);
          z.SetR(z.a);
          break;
        case 2:  // LD A,I
        case 3: {  // LD A,R
          Idle(z, z.IR(), 1);
          z.a = y == 2 ? z.i : z.R();
          // PV shows iff2, which lets a program read whether interrupts are enabled.
          SetF(z, u8((z.f & kFlagC) | kFlags.sz53[z.a] | (z.iff2 ? kFlagPV : 0)));
          MarkLdAir(z);
          break;
        }
        case 4: case 5: {  // RRD / RLD
          u16 hl = z.HL();
          u8 v = Rd(z, hl);
          Idle(z, hl, 4);
          // The three nibbles rotate through A's low half. With A 0x12 and memory 0x34, RRD leaves
          // 0x23 in memory and A 0x14; RLD leaves 0x42 and A 0x13.
          if (y == 4) {
            Wr(z, hl, u8(z.a << 4 | v >> 4));
            z.a = u8((z.a & 0xF0) | (v & 0x0F));
          } else {
            Wr(z, hl, u8(v << 4 | (z.a & 0x0F)));
            z.a = u8((z.a & 0xF0) | (v >> 4));
          }
          SetF(z, u8((z.f & kFlagC) | kFlags.sz53p[z.a]));
          z.wz = u16(hl + 1);
          break;
        }
        default:  // NOP
          break;
      }
      break;
  }
}

}  // namespace ambrel::z80
