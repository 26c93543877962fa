// The processor's inner helpers, shared by the opcode groups (one header per
// group: unprefixed and index, CB, ED), written once for any pair of accessor
// types: `Exec<MemoryAccessor, PortAccessor>` calls them through their
// virtual functions, a machine's own final accessor classes have them
// called directly (see step.h). Only the core's files and step.h include
// it.
#pragma once

#include <array>
#include <bit>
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

// The processor as the instructions built against a machine's own
// accessors see it (step.h): the registers stay in the processor, while
// the T-state counter, PC, R's count and the trail are locals, which each
// instruction hands on to the next as arguments. They then never make the
// round trip through memory between two instructions, a store the next
// instruction's first load waits for: each such chain alone held an
// instruction to about eight host cycles. The accessors' timed calls take
// it in place of the processor; anything else that may look at the
// processor (a port, the machine's work after an instruction, a store off
// the inline path) finds it written back by Sync, and Reload takes back
// what that changed.
struct Live {
  Z80& cpu;
  std::int64_t tstates;
  std::uint16_t pc;
  std::uint32_t trail;  // Trail's four bytes: q, ei_delay, p_ld_air, qprev
  std::uint8_t rcount;
  std::uint8_t &f, &a, &c, &b, &e, &d, &l, &h;
  std::uint8_t &f_, &a_, &c_, &b_, &e_, &d_, &l_, &h_;
  std::uint8_t &ixl, &ixh, &iyl, &iyh;
  std::uint16_t &sp, &wz;
  std::uint8_t& i;
  bool &iff1, &iff2;
  int& im;
  bool& halted;

  [[gnu::always_inline]] Live(Z80& z, std::int64_t t, std::uint32_t p, std::uint32_t tr,
                              std::uint32_t r)
      : cpu(z), tstates(t), pc(std::uint16_t(p)), trail(tr), rcount(std::uint8_t(r)),
        f(z.f), a(z.a), c(z.c), b(z.b), e(z.e), d(z.d), l(z.l), h(z.h),
        f_(z.f_), a_(z.a_), c_(z.c_), b_(z.b_), e_(z.e_), d_(z.d_), l_(z.l_), h_(z.h_),
        ixl(z.ixl), ixh(z.ixh), iyl(z.iyl), iyh(z.iyh), sp(z.sp), wz(z.wz), i(z.i),
        iff1(z.iff1), iff2(z.iff2), im(z.im), halted(z.halted) {}
  // The locals as the processor holds them.
  [[gnu::always_inline]] static Live From(Z80& z) {
    return Live(z, z.tstates, z.pc, std::bit_cast<std::uint32_t>(z.trail), z.rcount_);
  }
  [[gnu::always_inline]] void Sync() const {
    cpu.tstates = tstates;
    cpu.pc = pc;
    cpu.trail = std::bit_cast<Z80::Trail>(trail);
    cpu.rcount_ = rcount;
  }
  [[gnu::always_inline]] void Reload() {
    tstates = cpu.tstates;
    pc = cpu.pc;
    trail = std::bit_cast<std::uint32_t>(cpu.trail);
    rcount = cpu.rcount_;
  }

  std::uint16_t AF() const { return std::uint16_t(a << 8 | f); }
  std::uint16_t BC() const { return std::uint16_t(b << 8 | c); }
  std::uint16_t DE() const { return std::uint16_t(d << 8 | e); }
  std::uint16_t HL() const { return std::uint16_t(h << 8 | l); }
  void SetAF(std::uint16_t v) { a = std::uint8_t(v >> 8), f = std::uint8_t(v); }
  void SetBC(std::uint16_t v) { b = std::uint8_t(v >> 8), c = std::uint8_t(v); }
  void SetDE(std::uint16_t v) { d = std::uint8_t(v >> 8), e = std::uint8_t(v); }
  void SetHL(std::uint16_t v) { h = std::uint8_t(v >> 8), l = std::uint8_t(v); }
  std::uint8_t R() const { return std::uint8_t((rcount & 0x7F) | cpu.r7_); }
  void SetR(std::uint8_t v) {
    rcount = v;
    cpu.r7_ = v & 0x80;
  }
  void IncR() { ++rcount; }
  std::uint16_t IR() const {
    return std::uint16_t(i << 8 | cpu.r7_ | ((rcount - 1) & 0x7F));
  }
  void EndRun() { cpu.EndRun(); }
  void BeginInstruction() { trail = (trail & 0xFF) << 24; }
};

// The processor the instructions run on, whichever form they see.
[[gnu::always_inline]] inline Z80& Cpu(Z80& z) { return z; }
[[gnu::always_inline]] inline Z80& Cpu(Live& z) { return z.cpu; }
// The trail's marks: Q as flags set it, Q of the instruction before, EI
// and LD A,I/R.
[[gnu::always_inline]] inline void SetQ(Z80& z, std::uint8_t v) { z.trail.q = v; }
[[gnu::always_inline]] inline std::uint8_t QPrev(const Z80& z) { return z.trail.qprev; }
[[gnu::always_inline]] inline void MarkEI(Z80& z) { z.trail.ei_delay = true; }
[[gnu::always_inline]] inline void MarkLdAir(Z80& z) { z.trail.p_ld_air = true; }
[[gnu::always_inline]] inline void SetQ(Live& z, std::uint8_t v) { z.trail = (z.trail & ~0xFFu) | v; }
[[gnu::always_inline]] inline std::uint8_t QPrev(const Live& z) { return std::uint8_t(z.trail >> 24); }
[[gnu::always_inline]] inline void MarkEI(Live& z) { z.trail |= 1u << 8; }
[[gnu::always_inline]] inline void MarkLdAir(Live& z) { z.trail |= 1u << 16; }
// The processor written back before, and taken back after, a call that may
// look at it (nothing to do where the instructions run on it).
[[gnu::always_inline]] inline void Sync(const Z80&) {}
[[gnu::always_inline]] inline void Reload(Z80&) {}
[[gnu::always_inline]] inline void Sync(const Live& z) { z.Sync(); }
[[gnu::always_inline]] inline void Reload(Live& z) { z.Reload(); }

// What needs no accessor: registers by opcode fields, arithmetic, flags and
// conditions.
struct ExecBase {
  using u8 = std::uint8_t;
  using u16 = std::uint16_t;

  // --- registers by an opcode's fields; X is 0 for HL, 1 for IX, 2 for IY
  template <int X>
  [[gnu::always_inline]] static std::uint8_t& RegH(auto& z) {
    if constexpr (X == 0) return z.h;
    else if constexpr (X == 1) return z.ixh;
    else return z.iyh;
  }
  template <int X>
  [[gnu::always_inline]] static std::uint8_t& RegL(auto& z) {
    if constexpr (X == 0) return z.l;
    else if constexpr (X == 1) return z.ixl;
    else return z.iyl;
  }
  template <int X>
  [[gnu::always_inline]] static std::uint16_t GetXX(auto& z) {
    return std::uint16_t(RegH<X>(z) << 8 | RegL<X>(z));
  }
  template <int X>
  [[gnu::always_inline]] static void SetXX(auto& z, std::uint16_t v) {
    RegH<X>(z) = std::uint8_t(v >> 8);
    RegL<X>(z) = std::uint8_t(v);
  }
  // Register r of an opcode (0 B, 1 C, 2 D, 3 E, 4 H, 5 L, 7 A; never 6),
  // looked up in a table rather than branched to.
  template <int X>
  [[gnu::always_inline]] static std::uint8_t& Reg(auto& z, int r) {
    static constexpr std::uint8_t Z80::*kRegs[8] = {
        &Z80::b, &Z80::c, &Z80::d, &Z80::e,
        X == 0 ? &Z80::h : X == 1 ? &Z80::ixh : &Z80::iyh,
        X == 0 ? &Z80::l : X == 1 ? &Z80::ixl : &Z80::iyl,
        &Z80::a, &Z80::a};
    return Cpu(z).*kRegs[r & 7];
  }
  // Pair p of an opcode (0 BC, 1 DE, 2 HL/IX/IY, 3 SP).
  template <int X>
  [[gnu::always_inline]] static std::uint16_t GetRP(auto& z, int p) {
    switch (p) {
      case 0: return z.BC();
      case 1: return z.DE();
      case 2: return GetXX<X>(z);
      default: return z.sp;
    }
  }
  template <int X>
  [[gnu::always_inline]] static void SetRP(auto& z, int p, std::uint16_t v) {
    switch (p) {
      case 0: z.SetBC(v); break;
      case 1: z.SetDE(v); break;
      case 2: SetXX<X>(z, v); break;
      default: z.sp = v; break;
    }
  }
  // Register r of an ED opcode, or none for 6 (IN F,(C) / OUT (C),0).
  [[gnu::always_inline]] static u8* RegPtr(auto& z, int r) { return r == 6 ? nullptr : &Reg<0>(z, r); }

  // --- flags
  [[gnu::always_inline]] static void SetF(auto& z, u8 v) {
    SetQ(z, v);
    z.f = v;
  }

  // --- arithmetic
  [[gnu::always_inline]] static void Add8(auto& z, u8 v, int carry) {
    unsigned r = unsigned(z.a) + v + unsigned(carry);
    u8 res = u8(r);
    SetF(z, u8(kFlags.sz53[res] | ((r >> 8) & kFlagC) | ((z.a ^ v ^ r) & kFlagH) |
               ((((z.a ^ ~v) & (z.a ^ r)) & 0x80) >> 5)));
    z.a = res;
  }
  [[gnu::always_inline]] static u8 Sub8(auto& z, u8 v, int carry) {
    unsigned r = unsigned(z.a) - v - unsigned(carry);
    u8 res = u8(r);
    SetF(z, u8(kFlags.sz53[res] | kFlagN | ((r >> 8) & kFlagC) | ((z.a ^ v ^ r) & kFlagH) |
               ((((z.a ^ v) & (z.a ^ r)) & 0x80) >> 5)));
    return res;
  }
  [[gnu::always_inline]] static void Alu(auto& z, int op, u8 v) {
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
  [[gnu::always_inline]] static u8 Inc8(auto& z, u8 v) {
    u8 r = u8(v + 1);
    SetF(z, u8((z.f & kFlagC) | (r == 0x80 ? kFlagPV : 0) | ((r & 0x0F) == 0 ? kFlagH : 0) |
               kFlags.sz53[r]));
    return r;
  }
  [[gnu::always_inline]] static u8 Dec8(auto& z, u8 v) {
    u8 r = u8(v - 1);
    SetF(z, u8((z.f & kFlagC) | kFlagN | (r == 0x7F ? kFlagPV : 0) |
               ((r & 0x0F) == 0x0F ? kFlagH : 0) | kFlags.sz53[r]));
    return r;
  }
  [[gnu::always_inline]] static u16 Add16(auto& z, u16 x, u16 y) {
    unsigned r = unsigned(x) + y;
    z.wz = u16(x + 1);
    SetF(z, u8((z.f & (kFlagS | kFlagZ | kFlagPV)) | ((r >> 16) & kFlagC) |
               ((r >> 8) & (kFlag5 | kFlag3)) | (((x ^ y ^ r) >> 8) & kFlagH)));
    return u16(r);
  }
  [[gnu::always_inline]] static u16 Adc16(auto& z, u16 x, u16 y) {
    unsigned r = unsigned(x) + y + (z.f & kFlagC);
    z.wz = u16(x + 1);
    SetF(z, u8(((r >> 16) & kFlagC) | ((r >> 8) & (kFlagS | kFlag5 | kFlag3)) |
               (((x ^ y ^ r) >> 8) & kFlagH) | ((((x ^ ~y) & (x ^ r)) & 0x8000) >> 13) |
               ((r & 0xFFFF) ? 0 : kFlagZ)));
    return u16(r);
  }
  [[gnu::always_inline]] static u16 Sbc16(auto& z, u16 x, u16 y) {
    unsigned r = unsigned(x) - y - (z.f & kFlagC);
    z.wz = u16(x + 1);
    SetF(z, u8(kFlagN | ((r >> 16) & kFlagC) | ((r >> 8) & (kFlagS | kFlag5 | kFlag3)) |
               (((x ^ y ^ r) >> 8) & kFlagH) | ((((x ^ y) & (x ^ r)) & 0x8000) >> 13) |
               ((r & 0xFFFF) ? 0 : kFlagZ)));
    return u16(r);
  }
  // CB rotates and shifts, by the opcode's bits 5-3.
  [[gnu::always_inline]] static u8 Shift(auto& z, int op, u8 v) {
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
  [[gnu::always_inline]] static void Bit(auto& z, int n, u8 v, u8 xy) {
    u8 fl = u8((z.f & kFlagC) | kFlagH | (xy & (kFlag5 | kFlag3)));
    if (!(v & (1 << n)))
      fl |= kFlagZ | kFlagPV;
    else if (n == 7)
      fl |= kFlagS;
    SetF(z, fl);
  }
  [[gnu::always_inline]] static bool Cond(const auto& z, int cc) {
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

  static bool EvenParity(unsigned v) { return kFlags.sz53p[v & 0xFF] & kFlagPV; }

  // The flags of INI/IND/OUTI/OUTD, from the byte moved and `k`, the sum the
  // chip forms beside it; with `repeat` the extra changes of a repeating
  // step, whose flags 5 and 3 come from the instruction's address.
  [[gnu::always_inline]] static void BlockIOFlags(auto& z, u8 v, unsigned k, bool repeat) {
    u8 fl = u8(kFlags.sz53[z.b] | ((v & 0x80) ? kFlagN : 0));
    bool carry = k > 0xFF;
    if (carry) fl |= kFlagH | kFlagC;
    bool pv = EvenParity((k & 7) ^ z.b);
    if (repeat) {
      fl = u8((fl & ~(kFlag5 | kFlag3)) | ((z.pc >> 8) & (kFlag5 | kFlag3)));
      if (carry) {
        fl &= u8(~kFlagH);
        if (v & 0x80) {
          pv ^= !EvenParity((z.b - 1) & 7);
          if ((z.b & 0x0F) == 0x00) fl |= kFlagH;
        } else {
          pv ^= !EvenParity((z.b + 1) & 7);
          if ((z.b & 0x0F) == 0x0F) fl |= kFlagH;
        }
      } else {
        pv ^= !EvenParity(z.b & 7);
      }
    }
    SetF(z, u8(fl | (pv ? kFlagPV : 0)));
  }
};

// The machine cycles and the opcode groups on memory of type M and ports of
// type P (the processor's accessors must be of these types).
template <class M, class P>
struct Exec : ExecBase {
  // (Cast as references: the accessors are never null while stepping.)
  static M& Mem(auto& z) { return static_cast<M&>(*Cpu(z).mem_); }
  static P& Io(auto& z) { return static_cast<P&>(*Cpu(z).io_); }

  // A machine's own accessors may also take the processor whose time they
  // count (`ReadByte(z, a)` beside `ReadByte(a)`, and so on, for a Live
  // processor as for the processor itself): its T-state counter is then
  // the register the instruction holds, rather than at the end of a chain
  // through the accessor.
  static constexpr bool kMemTakesCpu = requires(M& m, Live& z) { m.ReadByte(z, u16{}); };
  static constexpr bool kIoTakesCpu = requires(P& p, Live& z) { p.ContendPortPreio(z, u16{}); };
  // (and the opcode fetch's read, where it looks at I and R)
  static constexpr bool kMemTakesCpuAtFetch =
      requires(M& m, Live& z) { m.ReadByteInternal(z, u16{}); };

  // The machine's work once an instruction is done, where its memory
  // accessor has any.
  static constexpr bool kMemAfterInstruction = requires(M& m, Z80& z) { m.AfterInstruction(z); };
  [[gnu::always_inline]] static void AfterInstruction(auto& z) {
    if constexpr (kMemAfterInstruction) Mem(z).AfterInstruction(z);
  }
  // Whether that work has anything to do now: the accessor's own
  // `AfterInstructionDue(z)` where it gives one, else whenever it has the
  // work at all.
  static constexpr bool kMemAfterInstructionDue =
      requires(M& m, const Z80& z) { m.AfterInstructionDue(z); };
  [[gnu::always_inline]] static bool AfterInstructionDue(auto& z) {
    if constexpr (kMemAfterInstructionDue)
      return Mem(z).AfterInstructionDue(z);
    else
      return kMemAfterInstruction;
  }
  // The first T-state at which that work has anything to do, where the
  // accessor tells it (`NextEventAt()`): a run's end looks at the counter
  // alone, stopping at the sooner of `stop` and that; elsewhere it asks
  // AfterInstructionDue apart.
  static constexpr bool kMemNextEvent = requires(M& m) { std::int64_t{m.NextEventAt()}; };
  [[gnu::always_inline]] static std::int64_t StopAt(auto& z, std::int64_t stop) {
    if constexpr (kMemNextEvent) {
      const std::int64_t e = Mem(z).NextEventAt();
      return e < stop ? e : stop;
    } else {
      return stop;
    }
  }
  [[gnu::always_inline]] static bool AfterInstructionDueApart(auto& z) {
    if constexpr (kMemNextEvent)
      return false;
    else
      return AfterInstructionDue(z);
  }

  // --- machine cycles (the short ones inline into every instruction)
  [[gnu::always_inline]] static u8 FetchOpcode(auto& z) {
    if constexpr (kMemTakesCpu)
      Mem(z).ContendRead(z, z.pc, 4);
    else
      Mem(z).ContendRead(z.pc, 4);
    u8 op;
    if constexpr (kMemTakesCpuAtFetch)
      op = Mem(z).ReadByteInternal(z, z.pc);
    else
      op = Mem(z).ReadByteInternal(z.pc);
    z.IncR();
    ++z.pc;
    return op;
  }
  [[gnu::always_inline]] static u8 Rd(auto& z, u16 a) {
    if constexpr (kMemTakesCpu)
      return Mem(z).ReadByte(z, a);
    else
      return Mem(z).ReadByte(a);
  }
  [[gnu::always_inline]] static void Wr(auto& z, u16 a, u8 v) {
    if constexpr (kMemTakesCpu)
      Mem(z).WriteByte(z, a, v);
    else
      Mem(z).WriteByte(a, v);
  }
  [[gnu::always_inline]] static u8 Imm(auto& z) { return Rd(z, z.pc++); }
  [[gnu::always_inline]] static u16 Imm16(auto& z) {
    u8 lo = Imm(z);
    return u16(lo | Imm(z) << 8);
  }
  // Internal cycles of one T-state each at `a`.
  [[gnu::always_inline]] static void Idle(auto& z, u16 a, int n) {
    if constexpr (kMemTakesCpu) {
      if (n == 1)
        Mem(z).ContendReadNoMreq(z, a, 1);
      else
        Mem(z).ContendReadNoMreq_loop(z, a, 1, n);
    } else {
      if (n == 1)
        Mem(z).ContendReadNoMreq(a, 1);
      else
        Mem(z).ContendReadNoMreq_loop(a, 1, n);
    }
  }
  [[gnu::always_inline]] static void IdleW(auto& z, u16 a, int n) {
    if constexpr (kMemTakesCpu) {
      if (n == 1)
        Mem(z).ContendWriteNoMreq(z, a, 1);
      else
        Mem(z).ContendWriteNoMreq_loop(z, a, 1, n);
    } else {
      if (n == 1)
        Mem(z).ContendWriteNoMreq(a, 1);
      else
        Mem(z).ContendWriteNoMreq_loop(a, 1, n);
    }
  }
  [[gnu::always_inline]] static void PortCycles(auto& z, u16 port, bool pre) {
    if constexpr (kIoTakesCpu) {
      if (pre)
        Io(z).ContendPortPreio(z, port);
      else
        Io(z).ContendPortPostio(z, port);
    } else {
      if (pre)
        Io(z).ContendPortPreio(port);
      else
        Io(z).ContendPortPostio(port);
    }
  }
  // (The port itself sees the processor as the instruction left it.)
  [[gnu::always_inline]] static u8 In(auto& z, u16 port) {
    PortCycles(z, port, true);
    Sync(z);
    u8 v = Io(z).ReadPort(port);
    Reload(z);
    PortCycles(z, port, false);
    return v;
  }
  [[gnu::always_inline]] static void Out(auto& z, u16 port, u8 v) {
    PortCycles(z, port, true);
    Sync(z);
    Io(z).WritePort(port, v);
    Reload(z);
    PortCycles(z, port, false);
  }
  // A relative jump taken (JR, DJNZ): five internal cycles at the
  // offset's address, then on from the byte after it.
  [[gnu::always_inline]] static void JumpBy(auto& z, std::int8_t d) {
    Idle(z, z.pc, 5);
    z.pc = u16(z.pc + 1 + d);
    z.wz = z.pc;
  }
  [[gnu::always_inline]] static void Push(auto& z, u16 v) {
    Wr(z, --z.sp, u8(v >> 8));
    Wr(z, --z.sp, u8(v));
  }
  [[gnu::always_inline]] static u16 Pop(auto& z) {
    u8 lo = Rd(z, z.sp++);
    return u16(lo | Rd(z, z.sp++) << 8);
  }
  // --- opcode groups (exec_op.h, exec_cb.h, exec_ed.h), each body inlined
  // where its opcode is a constant (the dispatch tables of step.h), which
  // leaves each entry only its own case.
  // An unprefixed opcode's, or one after DD or FD (X: 0 HL, 1 IX, 2 IY).
  template <int X>
  [[gnu::always_inline]] static void OpBody(auto& z, u8 op);
  template <int X>
  [[gnu::always_inline]] static u16 MemAddr(auto& z);
  // A CB or ED opcode's after its fetch; DD CB's and FD CB's as its address
  // (the displacement, the opcode byte and the internal cycles, leaving
  // the opcode in `op`) and its operation there.
  [[gnu::always_inline]] static void OpCBBody(auto& z, u8 op);
  [[gnu::always_inline]] static void OpEDBody(auto& z, u8 op);
  [[gnu::always_inline]] static u16 IndexCBAddr(auto& z, u16 base, u8& op);
  [[gnu::always_inline]] static void IndexCBBody(auto& z, u16 a, u8 op);
  [[gnu::always_inline]] static void Repeat(auto& z, u16 at);
  // (LDI/LDD/LDIR/LDDR and the compares inlined: each of their functions
  // in the ED table has its direction and repeat as constants.)
  [[gnu::always_inline]] static void BlockLoad(auto& z, int dir, bool rep);
  [[gnu::always_inline]] static void BlockCompare(auto& z, int dir, bool rep);
  [[gnu::always_inline]] static void BlockIn(auto& z, int dir, bool rep);
  [[gnu::always_inline]] static void BlockOut(auto& z, int dir, bool rep);
};

// The processor through the virtual accessors (z80.cpp's Interrupt and
// NMI, and its own instructions, step.h's tables on these types).
using VirtualExec = Exec<MemoryAccessor, PortAccessor>;

}  // namespace ambrel::z80
