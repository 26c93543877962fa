// The processor built against a machine's own accessor classes: a machine
// whose memory and ports are final classes includes this and hands them to
// `Z80::UseAccessors`; `Step` then runs the instructions compiled for those
// classes, with the accessor calls direct and inline, where otherwise every
// call goes through the virtual functions. The instructions, their machine
// cycles and the order of the accessor calls are the same. Such a class may
// give its timed calls a second form that takes the processor first
// (`ReadByte(z, a)`, `ContendRead(z, a, t)`, `ContendPortPreio(z, port)`
// and the rest, see exec.h), a template over the processor's type that
// counts `z.tstates`; the instructions then call that form with a `Live`
// processor (exec.h), whose counter and PC never leave the host's
// registers while the instructions run, and the opcode fetch's
// `ReadByteInternal(z, a)` too where it has one. It may
// also give `AfterInstruction(z)`, called once each instruction (a halted
// processor's idle fetch included) is done, for work the machine would
// otherwise look for at every cycle, and `AfterInstructionDue(z)`, whether
// that has anything to do (false lets a run skip the call); or, where that
// work falls due at a T-state, `NextEventAt()`, the first T-state at which
// it has any (a run then looks at the counter alone after each instruction,
// and asks again only after the work).
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "core/hardware/cpu/z80/exec.h"
#include "core/hardware/cpu/z80/exec_cb.h"
#include "core/hardware/cpu/z80/exec_ed.h"
#include "core/hardware/cpu/z80/exec_op.h"

namespace ambrel::z80 {

// The opcodes as functions, each Op's body for its one opcode, dispatched
// through tables: 256 unprefixed (X 0), 256 each after DD and FD (X 1 and
// 2, HL's instructions on IX and IY), 256 after CB, 256 after ED (after DD
// or FD too) and 256 after DD CB or FD CB (on the address the
// displacement makes, whichever the register): each saves and computes
// only what its own instruction needs. A prefix's function fetches or
// reads the next opcode byte and jumps to that opcode's function in the
// prefix's table, with the same cycles as one function for the whole
// instruction. Each instruction's last function ends it and, while the run
// goes on, fetches the next and jumps to its function (a tail call): every
// opcode has a dispatch of its own, which the host's branch predictor
// tells apart by the instruction before, where one shared dispatch would
// be one guess for all.
//
// An instruction's end compares the T-state counter with `stopAt_`, the
// sooner of the stretch's end and the machine's next event, and goes on
// out of line only when it is reached (or EndRun set it back).
template <class M, class P>
struct OpTable {
  using E = Exec<M, P>;
  // Where the accessors take the processor, the instructions run on a
  // Live one, whose T-state counter, PC, trail and R's count each function
  // hands to the next as its arguments (`t`, `pc`, `tr`, `r`); through the
  // virtual accessors, which count the processor's own T-states, they run
  // on the processor itself and the arguments mean nothing.
  static constexpr bool kLive = E::kMemTakesCpu && E::kIoTakesCpu;
  using C = std::conditional_t<kLive, Live, Z80>;
  using T = std::int64_t;
  using U = std::uint32_t;
  using Fn = void (*)(Z80&, T, U, U, U);
  using IndexFn = void (*)(Z80&, std::uint16_t, T, U, U, U);
  // The processor a function runs on, from its arguments.
  [[gnu::always_inline]] static decltype(auto) On(Z80& cpu, T t, U pc, U tr, U r) {
    if constexpr (kLive)
      return Live(cpu, t, pc, tr, r);
    else
      return static_cast<Z80&>(cpu);
  }
  // The jump to the next function, handing it the processor.
  [[gnu::always_inline]] static void Go(Fn f, C& z) {
    if constexpr (kLive)
      return f(z.cpu, z.tstates, z.pc, z.trail, z.rcount);
    else
      return f(z, 0, 0, 0, 0);
  }
  [[gnu::always_inline]] static void Go(IndexFn f, C& z, std::uint16_t a) {
    if constexpr (kLive)
      return f(z.cpu, a, z.tstates, z.pc, z.trail, z.rcount);
    else
      return f(z, a, 0, 0, 0, 0);
  }
  template <int X, int N>
  static void Fixed(Z80& cpu, T t, U pc, U tr, U r) {
    decltype(auto) z = On(cpu, t, pc, tr, r);
    if constexpr (N == 0xDD || N == 0xFD) {
      constexpr int kX = N == 0xDD ? 1 : 2;
      // A prefix after a prefix: the one before was a NOP, an instruction
      // of its own, and its end is where a run may end (see
      // Z80::PendingPrefix), with this prefix waiting for its opcode.
      if constexpr (X != 0)
        if (z.tstates >= cpu.stopAt_) [[unlikely]] return PrefixWork(z, kX);
      return Go(kOps<kX>[E::FetchOpcode(z)], z);
    } else if constexpr (N == 0xED) {
      return Go(kED[E::FetchOpcode(z)], z);
    } else if constexpr (N == 0xCB && X == 0) {
      return Go(kCB[E::FetchOpcode(z)], z);
    } else if constexpr (N == 0xCB) {
      std::uint8_t op;
      const std::uint16_t a = E::IndexCBAddr(z, E::template GetXX<X>(z), op);
      return Go(kIndexCB[op], z, a);
    } else {
      E::template OpBody<X>(z, std::uint8_t(N));
      return End(z);
    }
  }
  template <int N>
  static void CB(Z80& cpu, T t, U pc, U tr, U r) {
    decltype(auto) z = On(cpu, t, pc, tr, r);
    E::OpCBBody(z, std::uint8_t(N));
    return End(z);
  }
  template <int N>
  static void ED(Z80& cpu, T t, U pc, U tr, U r) {
    decltype(auto) z = On(cpu, t, pc, tr, r);
    E::OpEDBody(z, std::uint8_t(N));
    return End(z);
  }
  template <int N>
  static void IndexCB(Z80& cpu, std::uint16_t a, T t, U pc, U tr, U r) {
    decltype(auto) z = On(cpu, t, pc, tr, r);
    E::IndexCBBody(z, a, std::uint8_t(N));
    return End(z);
  }
  // An instruction's end. The machine's work after it goes on out of
  // line, so that the way on to the next instruction, which holds the
  // T-state counter and PC as the instruction left them, never meets it.
  [[gnu::always_inline]] static void End(C& z) {
    if (z.tstates >= Cpu(z).stopAt_ || E::AfterInstructionDueApart(z)) [[unlikely]] {
      Sync(z);
      return AfterWork(Cpu(z));
    }
    return Next(z);
  }
  [[gnu::noinline]] static void AfterWork(Z80& cpu) {
    if (!GoesOn(cpu)) return;
    decltype(auto) z = From(cpu);
    return Next(z);
  }
  // A run's end between two prefixes: as AfterWork, with the prefix `x`
  // left waiting when the run ends there.
  [[gnu::always_inline]] static void PrefixWork(C& z, int x) {
    Sync(z);
    return PrefixWorkApart(Cpu(z), x);
  }
  [[gnu::noinline]] static void PrefixWorkApart(Z80& cpu, int x) {
    cpu.pending_ = std::uint8_t(x);
    if (!GoesOn(cpu)) return;
    decltype(auto) z = From(cpu);
    return Prefixed(z);
  }
  // The machine's work after an instruction, and whether the run goes on
  // (then with the T-state at which the next instruction's end looks out).
  [[gnu::always_inline]] static bool GoesOn(Z80& z) {
    E::AfterInstruction(z);
    if (z.runEnded_ || z.tstates >= z.stretchEnd_) return false;
    z.stopAt_ = E::StopAt(z, z.stretchEnd_);
    return true;
  }
  // The processor as it stands, to run on.
  [[gnu::always_inline]] static decltype(auto) From(Z80& cpu) {
    if constexpr (kLive)
      return Live::From(cpu);
    else
      return static_cast<Z80&>(cpu);
  }
  // The opcode after the waiting prefix, and the jump to its function.
  [[gnu::always_inline]] static void Prefixed(C& z) {
    const int x = Cpu(z).pending_;
    Cpu(z).pending_ = 0;
    if (x == 1) return Go(kOps<1>[E::FetchOpcode(z)], z);
    return Go(kOps<2>[E::FetchOpcode(z)], z);
  }
  // The next instruction's start: the fetch and the jump to its function.
  [[gnu::always_inline]] static void Next(C& z) {
    z.BeginInstruction();
    return Go(kOps<0>[E::FetchOpcode(z)], z);
  }
  // A step's or run's start: the next instruction's, or the opcode of a
  // prefix left waiting.
  [[gnu::always_inline]] static void Start(Z80& cpu) {
    decltype(auto) z = From(cpu);
    if (cpu.pending_ != 0) [[unlikely]] return Prefixed(z);
    return Next(z);
  }
  template <int X, std::size_t... N>
  static constexpr std::array<Fn, 256> Make(std::index_sequence<N...>) {
    return {{&Fixed<X, int(N)>...}};
  }
  template <std::size_t... N>
  static constexpr std::array<Fn, 256> MakeCB(std::index_sequence<N...>) {
    return {{&CB<int(N)>...}};
  }
  template <std::size_t... N>
  static constexpr std::array<Fn, 256> MakeED(std::index_sequence<N...>) {
    return {{&ED<int(N)>...}};
  }
  template <std::size_t... N>
  static constexpr std::array<IndexFn, 256> MakeIndexCB(std::index_sequence<N...>) {
    return {{&IndexCB<int(N)>...}};
  }
  template <int X>
  static constexpr std::array<Fn, 256> kOps = Make<X>(std::make_index_sequence<256>{});
  static constexpr std::array<Fn, 256> kCB = MakeCB(std::make_index_sequence<256>{});
  static constexpr std::array<Fn, 256> kED = MakeED(std::make_index_sequence<256>{});
  static constexpr std::array<IndexFn, 256> kIndexCB =
      MakeIndexCB(std::make_index_sequence<256>{});
};

template <class M, class P>
[[gnu::always_inline]] inline void Z80::StepOn() {
  using E = Exec<M, P>;
  if (halted) {
    // The halted processor fetches at PC without moving on; R counts.
    BeginInstruction();
    E::FetchOpcode(*this);
    --pc;
    E::AfterInstruction(*this);
    return;
  }
  StepRunning<M, P>();
}

template <class M, class P>
[[gnu::always_inline]] inline void Z80::StepRunning() {
  // The one instruction (it takes at least a T-state), no run after it.
  runEnded_ = false;
  stretchEnd_ = stopAt_ = tstates + 1;
  OpTable<M, P>::Start(*this);
}

template <class M, class P>
void Z80::RunOn(std::int64_t t, const std::atomic<bool>& a, const std::atomic<bool>& b) {
  if (halted) {
    StepOn<M, P>();
    return;
  }
  // A flag raised before the run lets it run the one instruction. The
  // instructions chain in stretches of at most kStretch T-states (at most
  // 4,096 instructions), so that a build that keeps the tail calls as calls
  // nests no deeper (a few hundred KiB of stack); a flag another thread
  // raises is seen between two stretches, a HALT or EndRun ends the
  // stretch at once. A machine wraps its counter only where it ends the
  // run too.
  constexpr std::int64_t kStretch = 16'384;
  if (t < 1 || a.load(std::memory_order_relaxed) || b.load(std::memory_order_relaxed)) t = 1;
  for (;;) {
    const std::int64_t start = tstates;
    runEnded_ = false;
    stretchEnd_ = start + (t < kStretch ? t : kStretch);
    stopAt_ = Exec<M, P>::StopAt(*this, stretchEnd_);
    OpTable<M, P>::Start(*this);
    t -= tstates - start;
    if (t <= 0 || runEnded_ || a.load(std::memory_order_relaxed) ||
        b.load(std::memory_order_relaxed))
      return;
  }
}

template <class M, class P>
void Z80::UseAccessors(M* memory, P* ports) {
  static_assert(std::is_final_v<M> && std::is_final_v<P>,
                "a class with overrides of its own would be bypassed");
  mem_ = memory;
  io_ = ports;
  step_ = [](Z80& z) { z.StepOn<M, P>(); };
  run_ = [](Z80& z, std::int64_t t, const std::atomic<bool>& a, const std::atomic<bool>& b) {
    z.RunOn<M, P>(t, a, b);
  };
}

}  // namespace ambrel::z80
