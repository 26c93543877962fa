// The instruction routines of both chips and the steps and routines built
// from the table rows, shared by the sources that build the tables: each
// exec_group_*.cpp instantiates the steps and routines of one group of
// opcodes (a source of its own, so that no one source compiles all of them
// at once), and exec.cpp joins the groups into the two tables.
//
// Each table entry's routine is one instantiation of `Exec::Run` for its
// instruction, addressing mode and chip, so the addressing mode is inlined
// into the instruction and a step costs one table lookup and one call.
//
// Documented instructions make the bus accesses of the real chips, cycle by
// cycle: the NMOS chip writes the unchanged byte back before the result of a
// read-modify-write and reads the unfixed address of an indexed access; the
// 65C02 reads instead of that first write, reads the last operand byte in
// place of the unfixed address, and spends one more cycle on decimal
// arithmetic. The undocumented NMOS opcodes read their operand once and
// write once, with the addressing modes' own cycles only.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/settings/settings.h"

namespace ambrel::mos6502 {

struct OpRow {
  int opcode;
  const char* desc;
  const char* label;
  int bytes;
  int cycles;
  Mode mode;
  Instr instr;
  bool pagecycle;
};

#include "core/hardware/cpu/mos6502/op_rows.inc"

// How an instruction uses its effective address.
enum class Access { kRead, kWrite, kRmw, kRmwAlways, kUndoc };

constexpr bool IsBranch(Instr i) {
  return i == Instr::kBPL || i == Instr::kBMI || i == Instr::kBVC || i == Instr::kBVS ||
         i == Instr::kBCC || i == Instr::kBCS || i == Instr::kBNE || i == Instr::kBEQ;
}

constexpr int BitIndex(Instr i, Instr first) {
  return static_cast<int>(i) - static_cast<int>(first);
}
constexpr bool InRange(Instr i, Instr first, Instr last) {
  return static_cast<int>(i) >= static_cast<int>(first) &&
         static_cast<int>(i) <= static_cast<int>(last);
}

struct Exec {
  using C = Core6502;

  // N and Z as each byte value sets them: one load instead of a test and
  // two masks in nearly every instruction.
  static constexpr std::array<std::uint8_t, 256> kNZ = [] {
    std::array<std::uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) t[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>((v & 0x80) | (v == 0 ? kFlagZ : 0));
    return t;
  }();
  template <class V>
  AMBREL_HOT_INLINE static void SetNZ(V& c, std::int64_t v) {
    c.P = (c.P & ~(kFlagN | kFlagZ)) | kNZ[static_cast<std::size_t>(v & 0xFF)];
  }
  template <class V>
  AMBREL_HOT_INLINE static void SetFlag(V& c, std::int64_t flag, bool on) {
    c.P = on ? (c.P | flag) : (c.P & ~flag);
  }

  // The effective address of a memory mode, with the dummy reads and page
  // cycles of the access kind. `extra` gets the page cycle.
  template <Mode M, bool Cmos, Access K, bool PageCycle, class V>
  AMBREL_HOT_INLINE static std::int64_t Address(V& c, StepClock& k, int& extra) {
    if constexpr (M == Mode::kZp) {
      return c.FetchBytePC(k, c.PC);
    } else if constexpr (M == Mode::kZpX || M == Mode::kZpY) {
      std::int64_t b = c.FetchBytePC(k, c.PC);
      c.DummyRead(k, b);
      return (b + (M == Mode::kZpX ? c.X : c.Y)) & 0xFF;
    } else if constexpr (M == Mode::kAbs) {
      return c.FetchWordPC(k, c.PC);
    } else if constexpr (M == Mode::kAbsX || M == Mode::kAbsY || M == Mode::kIndZpY) {
      std::int64_t base;
      if constexpr (M == Mode::kIndZpY) {
        std::int64_t z = c.FetchBytePC(k, c.PC);
        std::int64_t lo = c.FetchByteAddr(k, z);
        base = lo | (std::int64_t{c.FetchByteAddr(k, (z + 1) & 0xFF)} << 8);
      } else {
        base = c.FetchWordPC(k, c.PC);
      }
      std::int64_t e = (base + (M == Mode::kAbsX ? c.X : c.Y)) & 0xFFFF;
      bool cross = ((base ^ e) & 0xFF00) != 0;
      if (cross) extra = 1;
      if constexpr (K == Access::kUndoc) {
        if (PageCycle && cross) c.Tick(k);
        if (!PageCycle) extra = 0;
      } else {
        bool dummy = K == Access::kWrite || K == Access::kRmwAlways || cross ||
                     (K == Access::kRmw && !Cmos);
        if (dummy) {
          if constexpr (Cmos) {
            c.DummyRead(k, (c.PC - 1) & 0xFFFF);
          } else {
            c.DummyRead(k, (base & 0xFF00) | (e & 0xFF));
          }
        }
      }
      return e;
    } else if constexpr (M == Mode::kIndZpX) {
      std::int64_t b = c.FetchBytePC(k, c.PC);
      c.DummyRead(k, b);
      std::int64_t p = (b + c.X) & 0xFF;
      std::int64_t lo = c.FetchByteAddr(k, p);
      return lo | (std::int64_t{c.FetchByteAddr(k, (p + 1) & 0xFF)} << 8);
    } else if constexpr (M == Mode::kIndZp) {
      std::int64_t z = c.FetchBytePC(k, c.PC);
      std::int64_t lo = c.FetchByteAddr(k, z);
      return lo | (std::int64_t{c.FetchByteAddr(k, (z + 1) & 0xFF)} << 8);
    } else {
      static_assert(M == Mode::kZp, "not a memory mode");
      return 0;
    }
  }

  // The operand of a reading instruction; `addr` gets the address read
  // (-1 for an immediate operand).
  template <Mode M, bool Cmos, Access K, bool PageCycle, class V>
  AMBREL_HOT_INLINE static std::int64_t Operand(V& c, StepClock& k, int& extra, std::int64_t& addr) {
    if constexpr (M == Mode::kImm) {
      addr = -1;
      return c.FetchBytePC(k, c.PC);
    } else {
      addr = Address<M, Cmos, K, PageCycle>(c, k, extra);
      return c.FetchByteAddr(k, addr);
    }
  }

  // ADC and SBC: true when the 65C02 spends its decimal cycle, which the
  // caller counts (a dummy read of the operand's address).
  template <class V>
  static bool Adc(V& c, std::int64_t m, bool cmos) {
    std::int64_t a = c.A, carry = c.P & kFlagC;
    if (!(c.P & kFlagD)) {
      std::int64_t s = a + m + carry;
      SetFlag(c, kFlagV, (~(a ^ m) & (a ^ s) & 0x80) != 0);
      SetFlag(c, kFlagC, s > 0xFF);
      c.A = s & 0xFF;
      SetNZ(c, c.A);
      return false;
    }
    std::int64_t al = (a & 0x0F) + (m & 0x0F) + carry;
    if (al >= 0x0A) al = ((al + 0x06) & 0x0F) + 0x10;
    std::int64_t s = (a & 0xF0) + (m & 0xF0) + al;
    bool n = (s & 0x80) != 0;
    bool v = (~(a ^ m) & (a ^ s) & 0x80) != 0;
    if (s >= 0xA0) s += 0x60;
    SetFlag(c, kFlagC, s >= 0x100);
    SetFlag(c, kFlagV, v);
    c.A = s & 0xFF;
    if (cmos) {
      SetNZ(c, c.A);
      return true;
    } else {
      // The NMOS chip takes Z from the binary sum and N from the high digit
      // before its decimal correction.
      SetFlag(c, kFlagN, n);
      SetFlag(c, kFlagZ, ((a + m + carry) & 0xFF) == 0);
      return false;
    }
  }

  template <class V>
  static bool Sbc(V& c, std::int64_t m, bool cmos) {
    std::int64_t a = c.A, borrow = 1 - (c.P & kFlagC);
    std::int64_t d = a - m - borrow;
    bool v = ((a ^ m) & (a ^ d) & 0x80) != 0;
    if (!(c.P & kFlagD)) {
      SetFlag(c, kFlagV, v);
      SetFlag(c, kFlagC, d >= 0);
      c.A = d & 0xFF;
      SetNZ(c, c.A);
      return false;
    }
    std::int64_t r;
    if (cmos) {
      // Each digit is corrected by 6 when it borrowed.
      std::int64_t al = (a & 0x0F) - (m & 0x0F) - borrow;
      if (al < 0) al -= 6;
      std::int64_t ah = (a >> 4) - (m >> 4) - (al < 0 ? 1 : 0);
      if (ah < 0) ah -= 6;
      r = (ah << 4) | (al & 0x0F);
    } else {
      std::int64_t al = (a & 0x0F) - (m & 0x0F) - borrow;
      if (al < 0) al = ((al - 0x06) & 0x0F) - 0x10;
      r = (a & 0xF0) - (m & 0xF0) + al;
      if (r < 0) r -= 0x60;
    }
    SetFlag(c, kFlagV, v);
    SetFlag(c, kFlagC, d >= 0);
    c.A = r & 0xFF;
    if (cmos) {
      SetNZ(c, c.A);
      return true;
    } else {
      SetNZ(c, d & 0xFF);
      return false;
    }
  }

  template <class V>
  AMBREL_HOT_INLINE static void Compare(V& c, std::int64_t reg, std::int64_t m) {
    // C, N and Z at once: no borrow sets C.
    std::int64_t d = reg - m;
    c.P = (c.P & ~(kFlagN | kFlagZ | kFlagC)) | kNZ[static_cast<std::size_t>(d & 0xFF)] | (d >= 0 ? kFlagC : 0);
  }

  // JSR's bus cycles as the chip makes them, after its opcode's: it reads
  // the low byte, pushes the address of the high byte and reads the high
  // byte last; gives the target (PC is left after the operand).
  template <class V>
  AMBREL_HOT_INLINE static std::int64_t JsrCycles(V& c, StepClock& k) {
    std::int64_t lo = c.FetchBytePC(k, c.PC);
    c.DummyRead(k, c.SP);
    c.Push(k, c.PC >> 8);
    c.Push(k, c.PC & 0xFF);
    return lo | (std::int64_t{c.FetchBytePC(k, c.PC)} << 8);
  }

  // The taken part of a branch: one cycle, and one more when the target is
  // in another page than the next instruction.
  template <class V>
  AMBREL_HOT_INLINE static void TakeBranch(V& c, StepClock& k, std::int64_t offset) {
    std::int64_t next = c.PC;
    std::int64_t target = (next + static_cast<std::int8_t>(offset)) & 0xFFFF;
    c.DummyRead(k, next);
    if ((next ^ target) & 0xFF00) {
      c.DummyRead(k, (next & 0xFF00) | (target & 0xFF));
    } else {
      // Taken within the page, the chip polls the IRQ line in the second
      // cycle, not the third.
      c.NoteShortBranch(k);
    }
    c.PC = target;
  }

  template <class V>
  AMBREL_HOT_INLINE static bool BranchTaken(V& c, Instr i) {
    switch (i) {
      case Instr::kBPL: return !(c.P & kFlagN);
      case Instr::kBMI: return (c.P & kFlagN) != 0;
      case Instr::kBVC: return !(c.P & kFlagV);
      case Instr::kBVS: return (c.P & kFlagV) != 0;
      case Instr::kBCC: return !(c.P & kFlagC);
      case Instr::kBCS: return (c.P & kFlagC) != 0;
      case Instr::kBNE: return !(c.P & kFlagZ);
      case Instr::kBEQ: return (c.P & kFlagZ) != 0;
      default: return true;
    }
  }

  // The value a read-modify-write instruction writes, setting its flags.
  template <Instr I, class V>
  AMBREL_HOT_INLINE static std::int64_t Modify(V& c, std::int64_t v) {
    if constexpr (I == Instr::kASL) {
      SetFlag(c, kFlagC, v & 0x80);
      v = (v << 1) & 0xFE;
    } else if constexpr (I == Instr::kLSR) {
      SetFlag(c, kFlagC, v & 0x01);
      v >>= 1;
    } else if constexpr (I == Instr::kROL) {
      std::int64_t old = c.P & kFlagC;
      SetFlag(c, kFlagC, v & 0x80);
      v = ((v << 1) | old) & 0xFF;
    } else if constexpr (I == Instr::kROR) {
      std::int64_t old = c.P & kFlagC;
      SetFlag(c, kFlagC, v & 0x01);
      v = (v >> 1) | (old << 7);
    } else if constexpr (I == Instr::kINC) {
      v = (v + 1) & 0xFF;
    } else if constexpr (I == Instr::kDEC) {
      v = (v - 1) & 0xFF;
    }
    SetNZ(c, v);
    return v;
  }

  // Runs one instruction after its fetch, counting its cycles in `k`;
  // gives the cycles it adds to its row's nominal figure.
  template <Instr I, Mode M, bool Cmos, bool PageCycle, class V>
  AMBREL_HOT_INLINE static int Body(V& c, StepClock& k) {
    int extra = 0;
    constexpr bool kImplied = M == Mode::kImp;

    if constexpr (I == Instr::kLDA || I == Instr::kLDX || I == Instr::kLDY ||
                  I == Instr::kAND || I == Instr::kORA || I == Instr::kEOR ||
                  I == Instr::kADC || I == Instr::kSBC || I == Instr::kCMP ||
                  I == Instr::kCPX || I == Instr::kCPY || I == Instr::kBIT) {
      std::int64_t addr;
      std::int64_t m = Operand<M, Cmos, Access::kRead, PageCycle>(c, k, extra, addr);
      if constexpr (I == Instr::kLDA) { c.A = m; SetNZ(c, m); }
      if constexpr (I == Instr::kLDX) { c.X = m; SetNZ(c, m); }
      if constexpr (I == Instr::kLDY) { c.Y = m; SetNZ(c, m); }
      if constexpr (I == Instr::kAND) { c.A &= m; SetNZ(c, c.A); }
      if constexpr (I == Instr::kORA) { c.A |= m; SetNZ(c, c.A); }
      if constexpr (I == Instr::kEOR) { c.A ^= m; SetNZ(c, c.A); }
      if constexpr (I == Instr::kADC || I == Instr::kSBC) {
        if (I == Instr::kADC ? Adc(c, m, Cmos) : Sbc(c, m, Cmos))
          c.DummyRead(k, addr >= 0 ? addr : (c.PC - 1) & 0xFFFF);
      }
      if constexpr (I == Instr::kCMP) Compare(c, c.A, m);
      if constexpr (I == Instr::kCPX) Compare(c, c.X, m);
      if constexpr (I == Instr::kCPY) Compare(c, c.Y, m);
      if constexpr (I == Instr::kBIT) {
        SetFlag(c, kFlagZ, (c.A & m) == 0);
        // The immediate form has no memory byte to copy N and V from.
        if constexpr (M != Mode::kImm) {
          c.P = (c.P & ~(kFlagN | kFlagV)) | (m & 0xC0);
        }
      }
    } else if constexpr (I == Instr::kSTA || I == Instr::kSTX || I == Instr::kSTY ||
                         I == Instr::kSTZ) {
      std::int64_t addr = Address<M, Cmos, Access::kWrite, PageCycle>(c, k, extra);
      std::int64_t v = I == Instr::kSTA ? c.A : I == Instr::kSTX ? c.X : I == Instr::kSTY ? c.Y : 0;
      c.StoreByteAddr(k, addr, v);
    } else if constexpr (I == Instr::kASL || I == Instr::kLSR || I == Instr::kROL ||
                         I == Instr::kROR || I == Instr::kINC || I == Instr::kDEC) {
      if constexpr (kImplied) {
        c.FetchBytePCNOP(k, c.PC);
        c.A = Modify<I>(c, c.A);
      } else {
        constexpr Access kAccess =
            (I == Instr::kINC || I == Instr::kDEC) ? Access::kRmwAlways : Access::kRmw;
        std::int64_t addr = Address<M, Cmos, (Cmos ? kAccess : Access::kRmw), PageCycle>(c, k, extra);
        std::int64_t v = c.FetchByteAddr(k, addr);
        if constexpr (Cmos) {
          c.DummyRead(k, addr);
        } else {
          c.StoreByteAddr(k, addr, v);
        }
        c.StoreByteAddr(k, addr, Modify<I>(c, v));
      }
    } else if constexpr (I == Instr::kTSB || I == Instr::kTRB) {
      std::int64_t addr = Address<M, Cmos, Access::kRmw, PageCycle>(c, k, extra);
      std::int64_t v = c.FetchByteAddr(k, addr);
      c.DummyRead(k, addr);
      SetFlag(c, kFlagZ, (c.A & v) == 0);
      c.StoreByteAddr(k, addr, I == Instr::kTSB ? (v | c.A) : (v & ~c.A & 0xFF));
    } else if constexpr (InRange(I, Instr::kRMB0, Instr::kRMB7) ||
                         InRange(I, Instr::kSMB0, Instr::kSMB7)) {
      std::int64_t addr = Address<M, Cmos, Access::kRmw, PageCycle>(c, k, extra);
      std::int64_t v = c.FetchByteAddr(k, addr);
      c.DummyRead(k, addr);
      if constexpr (InRange(I, Instr::kRMB0, Instr::kRMB7)) {
        v &= ~(1 << BitIndex(I, Instr::kRMB0)) & 0xFF;
      } else {
        v |= 1 << BitIndex(I, Instr::kSMB0);
      }
      c.StoreByteAddr(k, addr, v);
    } else if constexpr (InRange(I, Instr::kBBR0, Instr::kBBR7) ||
                         InRange(I, Instr::kBBS0, Instr::kBBS7)) {
      // Zero-page byte, a write of it unchanged, the offset, and a read of
      // the target in the current page, taken or not: six cycles.
      std::int64_t z = c.FetchBytePC(k, c.PC);
      std::int64_t v = c.FetchByteAddr(k, z);
      c.StoreByteAddr(k, z, v);
      std::int64_t offset = c.FetchBytePC(k, c.PC);
      bool set;
      if constexpr (InRange(I, Instr::kBBR0, Instr::kBBR7)) {
        set = (v >> BitIndex(I, Instr::kBBR0)) & 1;
      } else {
        set = (v >> BitIndex(I, Instr::kBBS0)) & 1;
      }
      bool taken = InRange(I, Instr::kBBS0, Instr::kBBS7) ? set : !set;
      std::int64_t target = (c.PC + static_cast<std::int8_t>(offset)) & 0xFFFF;
      c.DummyRead(k, (c.PC & 0xFF00) | (target & 0xFF));
      if (taken) c.PC = target;
    } else if constexpr (IsBranch(I) || I == Instr::kBRA) {
      std::int64_t offset = c.FetchBytePC(k, c.PC);
      if (BranchTaken(c, I)) {
        TakeBranch(c, k, offset);
        extra = 1;
      }
    } else if constexpr (I == Instr::kJMP) {
      std::int64_t from = (c.PC - 1) & 0xFFFF;
      std::int64_t target;
      if constexpr (M == Mode::kAbs) {
        target = c.FetchWordPC(k, c.PC);
      } else if constexpr (M == Mode::kIndNmos) {
        target = c.FetchWordAddrNMOS(k, c.FetchWordPC(k, c.PC));
      } else if constexpr (M == Mode::kInd) {
        // The 65C02 fixed the page wrap of the pointer at the cost of one
        // cycle, in which it reads the unfixed address.
        std::int64_t ptr = c.FetchWordPC(k, c.PC);
        std::int64_t lo = c.FetchByteAddr(k, ptr);
        c.DummyRead(k, (ptr & 0xFF00) | ((ptr + 1) & 0xFF));
        target = lo | (std::int64_t{c.FetchByteAddr(k, (ptr + 1) & 0xFFFF)} << 8);
      } else {  // (abs,X)
        std::int64_t base = c.FetchWordPC(k, c.PC);
        c.DummyRead(k, (c.PC - 2) & 0xFFFF);
        target = c.FetchWordAddr(k, (base + c.X) & 0xFFFF);
      }
      // The host hears of the jump with the counts up to date; no cycle
      // follows.
      if (c.TellsJumps()) [[unlikely]] {
        c.Sync(k);
        c.PostJump(from, target, "JMP");
      }
      c.PC = target;
    } else if constexpr (I == Instr::kJSR) {
      c.Sync(k);
      extra = c.DoJSR();
      c.Resume(k);
    } else if constexpr (I == Instr::kRTS) {
      c.FetchBytePCNOP(k, c.PC);
      if (c.SP == c.InitialSP && !c.InMachineMode()) {
        c.SetHalted(true);
      } else {
        c.DummyRead(k, c.SP);
        std::int64_t lo = c.Pop(k);
        std::int64_t hi = c.Pop(k);
        std::int64_t ret = lo | (hi << 8);
        c.DummyRead(k, ret);
        c.PC = (ret + 1) & 0xFFFF;
      }
    } else if constexpr (I == Instr::kRTI) {
      c.FetchBytePCNOP(k, c.PC);
      if (c.SP > c.InitialSP && !c.InMachineMode()) {
        c.SetHalted(true);
      } else {
        c.DummyRead(k, c.SP);
        c.P = c.Pop(k) & 0xCF;
        std::int64_t lo = c.Pop(k);
        std::int64_t hi = c.Pop(k);
        c.PC = lo | (hi << 8);
        c.AfterRTI();
      }
    } else if constexpr (I == Instr::kBRK) {
      c.FetchBytePCNOP(k, c.PC);
      if (!c.InMachineMode()) {
        c.SetHalted(true);
      } else {
        std::int64_t ret = (c.PC + 1) & 0xFFFF;
        c.Push(k, ret >> 8);
        c.Push(k, ret & 0xFF);
        c.Push(k, c.P | kFlagB | kFlagR);
        c.P |= kFlagI;
        if constexpr (Cmos) c.P &= ~kFlagD;
        std::int64_t lo = c.FetchByteAddr(k, 0xFFFE);
        c.PC = lo | (std::int64_t{c.FetchByteAddr(k, 0xFFFF)} << 8);
      }
    } else if constexpr (I == Instr::kPHA || I == Instr::kPHX || I == Instr::kPHY ||
                         I == Instr::kPHP) {
      c.FetchBytePCNOP(k, c.PC);
      std::int64_t v = I == Instr::kPHA   ? c.A
                       : I == Instr::kPHX ? c.X
                       : I == Instr::kPHY ? c.Y
                                          : (c.P | kFlagB | kFlagR);
      c.Push(k, v);
    } else if constexpr (I == Instr::kPLA || I == Instr::kPLX || I == Instr::kPLY ||
                         I == Instr::kPLP) {
      c.FetchBytePCNOP(k, c.PC);
      c.DummyRead(k, c.SP);
      std::int64_t v = c.Pop(k);
      if constexpr (I == Instr::kPLP) {
        const std::int64_t before = c.P;
        c.P = v & 0xCF;
        c.IFlagSetLate(before);
      } else {
        if constexpr (I == Instr::kPLA) c.A = v;
        if constexpr (I == Instr::kPLX) c.X = v;
        if constexpr (I == Instr::kPLY) c.Y = v;
        SetNZ(c, v);
      }
    } else if constexpr (I == Instr::kNOP) {
      // The 65C02's one-byte no-operations of columns 3 and B take the
      // fetch's cycle only (their rows mark them with the page-cycle bit).
      if constexpr (M == Mode::kImp && !PageCycle) {
        c.FetchBytePCNOP(k, c.PC);
      } else if constexpr (M == Mode::kImp) {
      } else if constexpr (M == Mode::kImm) {
        c.FetchBytePC(k, c.PC);
      } else {
        c.FetchWordPC(k, c.PC);
      }
    } else if constexpr (I == Instr::kSLO || I == Instr::kRLA || I == Instr::kSRE ||
                         I == Instr::kRRA || I == Instr::kDCP || I == Instr::kINS) {
      std::int64_t addr = Address<M, Cmos, Access::kUndoc, PageCycle>(c, k, extra);
      std::int64_t m = c.FetchByteAddr(k, addr);
      if constexpr (I == Instr::kSLO) {
        SetFlag(c, kFlagC, m & 0x80);
        std::int64_t r = c.A | ((m << 1) & 0xFE);
        SetNZ(c, r);
        c.StoreByteAddr(k, addr, r);
        c.A = r & 0xFF;
      } else if constexpr (I == Instr::kRLA) {
        std::int64_t r = ((m << 1) | (c.P & kFlagC)) & 0xFF;
        SetFlag(c, kFlagC, m & 0x80);
        c.StoreByteAddr(k, addr, r);
        c.A &= r;
        SetNZ(c, c.A);
      } else if constexpr (I == Instr::kSRE) {
        SetFlag(c, kFlagC, m & 0x01);
        std::int64_t r = m >> 1;
        c.StoreByteAddr(k, addr, r);
        c.A ^= r;
        SetNZ(c, c.A);
      } else if constexpr (I == Instr::kRRA) {
        std::int64_t r = (m >> 1) | ((c.P & kFlagC) << 7);
        SetFlag(c, kFlagC, m & 0x01);
        c.StoreByteAddr(k, addr, r);
        Adc(c, r, Cmos);
      } else if constexpr (I == Instr::kDCP) {
        std::int64_t r = (m - 1) & 0xFF;
        c.StoreByteAddr(k, addr, r);
        Compare(c, c.A, r);
      } else {
        std::int64_t r = (m + 1) & 0xFF;
        c.StoreByteAddr(k, addr, r);
        Sbc(c, r, Cmos);
      }
    } else if constexpr (I == Instr::kSXA || I == Instr::kSAX) {
      std::int64_t addr = Address<M, Cmos, Access::kUndoc, PageCycle>(c, k, extra);
      std::int64_t v = c.A & c.X;
      if constexpr (I == Instr::kSAX) v &= ((addr >> 8) + 1) & 0xFF;
      c.StoreByteAddr(k, addr, v);
    } else if constexpr (I == Instr::kLXA) {
      if constexpr (M == Mode::kImm) {
        c.A = c.X = c.FetchBytePC(k, c.PC);
      } else {
        std::int64_t addr = Address<M, Cmos, Access::kUndoc, PageCycle>(c, k, extra);
        c.A = c.FetchByteAddr(k, addr);
        c.X = c.FetchByteAddr(k, addr);
      }
      SetNZ(c, c.A);
    } else if constexpr (I == Instr::kAXA || I == Instr::kANC || I == Instr::kSBX ||
                         I == Instr::kARR) {
      std::int64_t m = c.FetchBytePC(k, c.PC);
      if constexpr (I == Instr::kAXA) {
        c.A = c.X & m;
        SetNZ(c, c.A);
      } else if constexpr (I == Instr::kANC) {
        c.A &= m;
        SetNZ(c, c.A);
        SetFlag(c, kFlagC, c.A & 0x80);
      } else if constexpr (I == Instr::kSBX) {
        std::int64_t d = c.X - m - 1;
        SetFlag(c, kFlagV, ((c.X ^ m) & (c.X ^ d) & 0x80) != 0);
        SetFlag(c, kFlagC, d >= 0);
        c.X = d & 0xFF;
        SetNZ(c, c.X);
      } else {
        c.A &= m;
        c.A = (c.A >> 1) | ((c.P & kFlagC) << 7);
        SetNZ(c, c.A);
        SetFlag(c, kFlagC, c.A & 0x40);
        SetFlag(c, kFlagV, ((c.A >> 6) ^ (c.A >> 5)) & 1);
      }
    } else {
      // Implied one-byte instructions: a dummy read of the next byte.
      c.FetchBytePCNOP(k, c.PC);
      if constexpr (I == Instr::kCLC) c.P &= ~kFlagC;
      if constexpr (I == Instr::kSEC) c.P |= kFlagC;
      if constexpr (I == Instr::kCLD) c.P &= ~kFlagD;
      if constexpr (I == Instr::kSED) c.P |= kFlagD;
      if constexpr (I == Instr::kCLI) {
        c.IFlagSetLate(c.P);
        c.P &= ~kFlagI;
        c.TraceVIA("6522TRACE: CLI instruction\n");
      }
      if constexpr (I == Instr::kSEI) {
        c.IFlagSetLate(c.P);
        c.P |= kFlagI;
        c.TraceVIA("6522TRACE: SEI instruction\n");
      }
      if constexpr (I == Instr::kCLV) c.P &= ~kFlagV;
      if constexpr (I == Instr::kTAX) { c.X = c.A; SetNZ(c, c.X); }
      if constexpr (I == Instr::kTAY) { c.Y = c.A; SetNZ(c, c.Y); }
      if constexpr (I == Instr::kTXA) { c.A = c.X; SetNZ(c, c.A); }
      if constexpr (I == Instr::kTYA) { c.A = c.Y; SetNZ(c, c.A); }
      if constexpr (I == Instr::kTSX) { c.X = c.SP & 0xFF; SetNZ(c, c.X); }
      if constexpr (I == Instr::kTXS) {
        c.SP = c.X | 0x100;
        if (c.SP > c.InitialSP || c.IgnoreStackFallouts) c.InitialSP = c.SP;
      }
      if constexpr (I == Instr::kINX) { c.X = (c.X + 1) & 0xFF; SetNZ(c, c.X); }
      if constexpr (I == Instr::kINY) { c.Y = (c.Y + 1) & 0xFF; SetNZ(c, c.Y); }
      if constexpr (I == Instr::kINA) { c.A = (c.A + 1) & 0xFF; SetNZ(c, c.A); }
      if constexpr (I == Instr::kDEX) { c.X = (c.X - 1) & 0xFF; SetNZ(c, c.X); }
      if constexpr (I == Instr::kDEY) { c.Y = (c.Y - 1) & 0xFF; SetNZ(c, c.Y); }
      if constexpr (I == Instr::kDEA) { c.A = (c.A - 1) & 0xFF; SetNZ(c, c.A); }
    }
    return extra;
  }

  // Runs one instruction; gives its nominal cycle figure.
  template <Instr I, Mode M, bool Cmos, bool PageCycle>
  static int Run(C& c, const Op6502& op) {
    StepClock k = c.Resumed();
    const int extra = Body<I, M, Cmos, PageCycle>(c, k);
    c.Sync(k);
    return op.Cycles + extra;
  }

  // The end of a step that ran its instruction, as the stop reason: one
  // test of the words that ask for work, then the work (see
  // Core6502::EndWork) and the recorder's copy. The watched settings are
  // not looked at here: a change that comes in while an instruction runs
  // (another task's) is seen by the next step's start, which raises
  // kEndSignal for its own end.
  // A watched core that simply runs on reports inline (QuietReport).
  AMBREL_HOT_INLINE static int EndStep(C& c) {
    const std::uint32_t end = c.end_work_.load(std::memory_order_relaxed);
    if ((end | c.attention_.load(std::memory_order_relaxed)) != 0) [[unlikely]] {
      const std::uint32_t work = end & ~std::uint32_t{C::kEndRecord | C::kEndRecordWatch};
      const std::uint32_t attention = c.attention_.load(std::memory_order_relaxed);
      if (work == (C::kEndReport | C::kEndQuiet) && attention == 0) [[likely]] {
        if (const int stop = c.QuietReport(); stop != kContinue) return stop;
      } else if ((work | attention) != 0) {
        if (const int stop = c.EndWork(); stop != kContinue) return stop;
      }
      const std::uint32_t rec = c.end_work_.load(std::memory_order_relaxed);
      if ((rec & C::kEndRecord) != 0) {
        c.TakeRecRegisters();
      } else if ((rec & C::kEndRecordWatch) != 0) {
        c.WatchRecordDue();
      }
    }
    return kContinue;
  }

  // The step of a defined opcode: the fetch's cycle, the instruction (its
  // cycle figure is not wanted here), the counts brought up to date and
  // the end of the step.
  template <Instr I, Mode M, bool Cmos, bool PageCycle>
  static int Step(C& c) {
    StepClock k = c.Resumed();
    c.Tick(k);
    Body<I, M, Cmos, PageCycle>(c, k);
    c.Sync(k);
    return EndStep(c);
  }

  // The step of an undefined opcode: the fetch's cycle, then skipped or
  // halting at the opcode.
  static int Undefined(C& c) {
    c.ClockTick();
    if (c.IgnoreILL) return kContinue;
    c.SetHalted(true);
    c.PC = (c.PC - 1) & 0xFFFF;
    return kIllegalOpcode;
  }

  // The addressing-mode routines that the table entries carry for
  // disassembly: they resolve the operand from memory without side effects
  // and report the page cycle of the entries that have one.
  template <Mode M, bool PageCycle>
  static ModeResult Fetch(C& c, std::int64_t& pc) {
    auto byte = [&]() {
      std::int64_t v = c.Bus().Peek(static_cast<std::uint16_t>(pc));
      pc = (pc + 1) & 0xFFFF;
      return v;
    };
    auto peek = [&](std::int64_t a) -> std::int64_t {
      return c.Bus().Peek(static_cast<std::uint16_t>(a & 0xFFFF));
    };
    ModeResult r;
    if constexpr (M == Mode::kImm) {
      r.immediate = true;
      r.value = byte();
    } else if constexpr (M == Mode::kImp) {
      r.immediate = true;
    } else if constexpr (M == Mode::kZp) {
      r.value = byte();
    } else if constexpr (M == Mode::kZpX || M == Mode::kZpY) {
      r.value = (byte() + (M == Mode::kZpX ? c.X : c.Y)) & 0xFF;
    } else if constexpr (M == Mode::kRel) {
      std::int64_t off = byte();
      r.value = (pc + static_cast<std::int8_t>(off)) & 0xFFFF;
    } else {
      std::int64_t w;
      if constexpr (M == Mode::kIndZp || M == Mode::kIndZpX || M == Mode::kIndZpY) {
        std::int64_t z = byte();
        if constexpr (M == Mode::kIndZpX) z = (z + c.X) & 0xFF;
        w = peek(z) | (peek((z + 1) & 0xFF) << 8);
      } else {
        w = byte();
        w |= byte() << 8;
      }
      if constexpr (M == Mode::kAbsX || M == Mode::kAbsY || M == Mode::kIndZpY) {
        std::int64_t e = (w + (M == Mode::kAbsX ? c.X : c.Y)) & 0xFFFF;
        if (PageCycle && ((e ^ w) & 0xFF00)) r.extra = 1;
        w = e;
      } else if constexpr (M == Mode::kInd) {
        w = peek(w) | (peek(w + 1) << 8);
      } else if constexpr (M == Mode::kIndNmos) {
        w = peek(w) | (peek((w & 0xFF00) | ((w + 1) & 0xFF)) << 8);
      } else if constexpr (M == Mode::kIndX) {
        std::int64_t p = (w + c.X) & 0xFFFF;
        w = peek(p) | (peek(p + 1) << 8);
      }
      r.value = w;
    }
    return r;
  }
};

// The mode an entry executes with: the 65C02's two-byte "hlt" entries
// consume their operand byte as the chip does.
constexpr Mode ExecMode(const OpRow& r) {
  if (r.instr == Instr::kNOP && r.mode == Mode::kImp && r.bytes == 2) return Mode::kImm;
  return r.mode;
}

inline constexpr std::size_t kCmosCount = sizeof(kCmosRows) / sizeof(kCmosRows[0]);

// The index of the 65C02's own row for an opcode (the last, should a row
// repeat one), or kCmosCount where the 65C02 keeps the NMOS row.
constexpr std::size_t CmosOwnRow(std::size_t opcode) {
  for (std::size_t i = kCmosCount; i-- > 0;) {
    if (static_cast<std::size_t>(kCmosRows[i].opcode) == opcode) return i;
  }
  return kCmosCount;
}

// The row a chip runs for an opcode: the 65C02 runs the NMOS rows it keeps
// with its own bus behaviour, and its own rows in their places. Rows are
// chosen by opcode, not passed as template arguments: a reference to an
// array element as a template argument is valid C++20, but clang 14
// refuses it, and the fuzz build uses clang.
template <bool Cmos, std::size_t Opcode>
constexpr const OpRow& RowFor() {
  if constexpr (Cmos && CmosOwnRow(Opcode) < kCmosCount) {
    return kCmosRows[CmosOwnRow(Opcode)];
  } else {
    return kNmosRows[Opcode];
  }
}

template <bool Cmos, std::size_t Opcode>
constexpr OP OpFor() {
  constexpr const OpRow& R = RowFor<Cmos, Opcode>();
  if constexpr (R.instr == Instr::kNone) {
    return nullptr;
  } else {
    return &Exec::Run<R.instr, ExecMode(R), Cmos, R.pagecycle>;
  }
}

template <bool Cmos, std::size_t Opcode>
constexpr StepFn StepFor() {
  constexpr const OpRow& R = RowFor<Cmos, Opcode>();
  if constexpr (R.instr == Instr::kNone) {
    return &Exec::Undefined;
  } else {
    return &Exec::Step<R.instr, ExecMode(R), Cmos, R.pagecycle>;
  }
}

// The steps and routines of both chips, entry for entry, as the groups fill
// them.
struct ExecEntries {
  StepTable nmos_steps{}, cmos_steps{};
  std::array<OP, 256> nmos_ops{}, cmos_ops{};
};

// Opcodes per group: each group is one source (exec_group_<first>.cpp).
inline constexpr std::size_t kExecGroupSize = 64;

template <std::size_t First, std::size_t... Is>
void FillExecGroupOf(ExecEntries& e, std::index_sequence<Is...>) {
  ((e.nmos_steps[First + Is] = StepFor<false, First + Is>(),
    e.nmos_ops[First + Is] = OpFor<false, First + Is>(),
    e.cmos_steps[First + Is] = StepFor<true, First + Is>(),
    e.cmos_ops[First + Is] = OpFor<true, First + Is>()),
   ...);
}

// Fills the entries of opcodes First .. First + kExecGroupSize - 1.
template <std::size_t First>
void FillExecGroup(ExecEntries& e) {
  FillExecGroupOf<First>(e, std::make_index_sequence<kExecGroupSize>());
}

// Each group is instantiated by its own source only.
extern template void FillExecGroup<0x00>(ExecEntries&);
extern template void FillExecGroup<0x40>(ExecEntries&);
extern template void FillExecGroup<0x80>(ExecEntries&);
extern template void FillExecGroup<0xC0>(ExecEntries&);

}  // namespace ambrel::mos6502
