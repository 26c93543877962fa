// The processor's inner helpers, shared by the opcode groups (one file per
// group: unprefixed, index, CB, ED). Only the core's own files include it.
#pragma once

#include <array>
#include <cstdint>

#include "core/hardware/cpu/z80/z80.h"

namespace ambrel::z80 {

// Flags S, Z, 5 and 3 of a byte, and the same with parity.
struct FlagTables {
  std::array<std::uint8_t, 256> sz53{}, sz53p{};
  constexpr FlagTables() {
    for (int v = 0; v < 256; ++v) {
      std::uint8_t fl = std::uint8_t(v & (kFlagS | kFlag5 | kFlag3));
      if (v == 0) fl |= kFlagZ;
      sz53[v] = fl;
      int bits = 0;
      for (int k = 0; k < 8; ++k) bits += (v >> k) & 1;
      sz53p[v] = std::uint8_t(fl | ((bits & 1) ? 0 : kFlagPV));
    }
  }
};
inline constexpr FlagTables kFlags{};

struct Exec {
  using u8 = std::uint8_t;
  using u16 = std::uint16_t;

  // --- machine cycles
  static u8 FetchOpcode(Z80& z) {
    z.mem_->ContendRead(z.pc, 4);
    u8 op = z.mem_->ReadByteInternal(z.pc);
    z.ir_ = u16(z.i << 8 | z.r);
    z.IncR();
    ++z.pc;
    return op;
  }
  static u8 Rd(Z80& z, u16 a) { return z.mem_->ReadByte(a); }
  static void Wr(Z80& z, u16 a, u8 v) { z.mem_->WriteByte(a, v); }
  static u8 Imm(Z80& z) { return z.mem_->ReadByte(z.pc++); }
  static u16 Imm16(Z80& z) {
    u8 lo = Imm(z);
    return u16(lo | Imm(z) << 8);
  }
  // Internal cycles of one T-state each at `a`.
  static void Idle(Z80& z, u16 a, int n) {
    if (n == 1)
      z.mem_->ContendReadNoMreq(a, 1);
    else
      z.mem_->ContendReadNoMreq_loop(a, 1, n);
  }
  static void IdleW(Z80& z, u16 a, int n) {
    if (n == 1)
      z.mem_->ContendWriteNoMreq(a, 1);
    else
      z.mem_->ContendWriteNoMreq_loop(a, 1, n);
  }
  static u8 In(Z80& z, u16 port) {
    z.io_->ContendPortPreio(port);
    u8 v = z.io_->ReadPort(port);
    z.io_->ContendPortPostio(port);
    return v;
  }
  static void Out(Z80& z, u16 port, u8 v) {
    z.io_->ContendPortPreio(port);
    z.io_->WritePort(port, v);
    z.io_->ContendPortPostio(port);
  }
  static void Push(Z80& z, u16 v) {
    Wr(z, --z.sp, u8(v >> 8));
    Wr(z, --z.sp, u8(v));
  }
  static u16 Pop(Z80& z) {
    u8 lo = Rd(z, z.sp++);
    return u16(lo | Rd(z, z.sp++) << 8);
  }
  static void SetF(Z80& z, u8 v) { z.f = z.q = v; }

  // --- arithmetic
  static void Add8(Z80& z, u8 v, int carry) {
    unsigned r = unsigned(z.a) + v + unsigned(carry);
    u8 res = u8(r);
    SetF(z, u8(kFlags.sz53[res] | ((r >> 8) & kFlagC) | ((z.a ^ v ^ r) & kFlagH) |
               ((((z.a ^ ~v) & (z.a ^ r)) & 0x80) >> 5)));
    z.a = res;
  }
  static u8 Sub8(Z80& z, u8 v, int carry) {
    unsigned r = unsigned(z.a) - v - unsigned(carry);
    u8 res = u8(r);
    SetF(z, u8(kFlags.sz53[res] | kFlagN | ((r >> 8) & kFlagC) | ((z.a ^ v ^ r) & kFlagH) |
               ((((z.a ^ v) & (z.a ^ r)) & 0x80) >> 5)));
    return res;
  }
  static void Alu(Z80& z, int op, u8 v) {
    switch (op) {
      case 0: Add8(z, v, 0); break;
      case 1: Add8(z, v, z.f & kFlagC); break;
      case 2: z.a = Sub8(z, v, 0); break;
      case 3: z.a = Sub8(z, v, z.f & kFlagC); break;
      case 4: z.a &= v; SetF(z, kFlags.sz53p[z.a] | kFlagH); break;
      case 5: z.a ^= v; SetF(z, kFlags.sz53p[z.a]); break;
      case 6: z.a |= v; SetF(z, kFlags.sz53p[z.a]); break;
      default:
        Sub8(z, v, 0);
        SetF(z, u8((z.f & ~(kFlag5 | kFlag3)) | (v & (kFlag5 | kFlag3))));
        break;
    }
  }
  static u8 Inc8(Z80& z, u8 v) {
    u8 r = u8(v + 1);
    SetF(z, u8((z.f & kFlagC) | (r == 0x80 ? kFlagPV : 0) | ((r & 0x0F) == 0 ? kFlagH : 0) |
               kFlags.sz53[r]));
    return r;
  }
  static u8 Dec8(Z80& z, u8 v) {
    u8 r = u8(v - 1);
    SetF(z, u8((z.f & kFlagC) | kFlagN | (r == 0x7F ? kFlagPV : 0) |
               ((r & 0x0F) == 0x0F ? kFlagH : 0) | kFlags.sz53[r]));
    return r;
  }
  static u16 Add16(Z80& z, u16 x, u16 y) {
    unsigned r = unsigned(x) + y;
    z.wz = u16(x + 1);
    SetF(z, u8((z.f & (kFlagS | kFlagZ | kFlagPV)) | ((r >> 16) & kFlagC) |
               ((r >> 8) & (kFlag5 | kFlag3)) | (((x ^ y ^ r) >> 8) & kFlagH)));
    return u16(r);
  }
  static u16 Adc16(Z80& z, u16 x, u16 y) {
    unsigned r = unsigned(x) + y + (z.f & kFlagC);
    z.wz = u16(x + 1);
    SetF(z, u8(((r >> 16) & kFlagC) | ((r >> 8) & (kFlagS | kFlag5 | kFlag3)) |
               (((x ^ y ^ r) >> 8) & kFlagH) | ((((x ^ ~y) & (x ^ r)) & 0x8000) >> 13) |
               ((r & 0xFFFF) ? 0 : kFlagZ)));
    return u16(r);
  }
  static u16 Sbc16(Z80& z, u16 x, u16 y) {
    unsigned r = unsigned(x) - y - (z.f & kFlagC);
    z.wz = u16(x + 1);
    SetF(z, u8(kFlagN | ((r >> 16) & kFlagC) | ((r >> 8) & (kFlagS | kFlag5 | kFlag3)) |
               (((x ^ y ^ r) >> 8) & kFlagH) | ((((x ^ y) & (x ^ r)) & 0x8000) >> 13) |
               ((r & 0xFFFF) ? 0 : kFlagZ)));
    return u16(r);
  }
  // CB rotates and shifts, by the opcode's bits 5-3.
  static u8 Shift(Z80& z, int op, u8 v) {
    u8 r, c;
    switch (op) {
      case 0: c = v >> 7; r = u8(v << 1 | c); break;                     // RLC
      case 1: c = v & 1; r = u8(v >> 1 | c << 7); break;                 // RRC
      case 2: c = v >> 7; r = u8(v << 1 | (z.f & kFlagC)); break;        // RL
      case 3: c = v & 1; r = u8(v >> 1 | (z.f & kFlagC) << 7); break;    // RR
      case 4: c = v >> 7; r = u8(v << 1); break;                         // SLA
      case 5: c = v & 1; r = u8((v >> 1) | (v & 0x80)); break;           // SRA
      case 6: c = v >> 7; r = u8(v << 1 | 1); break;                     // SLL
      default: c = v & 1; r = u8(v >> 1); break;                        // SRL
    }
    SetF(z, u8(kFlags.sz53p[r] | c));
    return r;
  }
  // BIT n: flags 5 and 3 from `xy`.
  static void Bit(Z80& z, int n, u8 v, u8 xy) {
    u8 fl = u8((z.f & kFlagC) | kFlagH | (xy & (kFlag5 | kFlag3)));
    if (!(v & (1 << n)))
      fl |= kFlagZ | kFlagPV;
    else if (n == 7)
      fl |= kFlagS;
    SetF(z, fl);
  }
  static bool Cond(const Z80& z, int cc) {
    switch (cc) {
      case 0: return !(z.f & kFlagZ);
      case 1: return z.f & kFlagZ;
      case 2: return !(z.f & kFlagC);
      case 3: return z.f & kFlagC;
      case 4: return !(z.f & kFlagPV);
      case 5: return z.f & kFlagPV;
      case 6: return !(z.f & kFlagS);
      default: return z.f & kFlagS;
    }
  }

  // --- opcode groups (each in its own file)
  template <int X>
  static void Op(Z80& z, u8 op);  // X: 0 HL, 1 IX, 2 IY
  static void OpCB(Z80& z);
  static void OpIndexCB(Z80& z, u16 base);
  static void OpED(Z80& z);
};

extern template void Exec::Op<0>(Z80& z, std::uint8_t op);
extern template void Exec::Op<1>(Z80& z, std::uint8_t op);
extern template void Exec::Op<2>(Z80& z, std::uint8_t op);

}  // namespace ambrel::z80
