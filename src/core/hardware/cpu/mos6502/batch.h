// The batch: instructions run one after another with the registers and the
// cycle count held in the batch's locals, for as long as nothing needs the
// full step (see Core6502::RunBatch).
//
// `BatchCore` is the view of the core that the instruction bodies (see
// Exec::Body) work on inside a batch: A, X, Y, P, PC and SP are its own
// members, which the compiler keeps in host registers because nothing takes
// their address out of the batch; the bus accessors are those of the core
// with the same cycles, and everything outside the core that could look at
// the registers or the counts (a device access, a device's full cycle, a
// subroutine hook, a store's checks) first gets them written back (Spill,
// Sync) and the registers are read again after (Resume). The StepClock lives
// across the batch's instructions: GlobalCycles and the device's quiet count
// lag behind it until the next Sync, which every way out of the batch makes.
#pragma once

#include <cstdint>
#include <limits>

#include "core/hardware/cpu/mos6502/exec.h"

namespace ambrel::mos6502 {

struct BatchCore {
  Core6502& core;
  std::int64_t A, X, Y, P, PC, SP;
  std::int64_t& InitialSP;
  const bool& IgnoreStackFallouts;
  // The batch ends after the instruction that leaves the clock's `left` at
  // or below this (see BatchRun::Run); set to end it once the counts were
  // brought up to date for anything outside the core.
  std::int64_t stop_left = 0;
  static constexpr std::int64_t kEndNow = std::numeric_limits<std::int64_t>::max();
  // The cycle at or after which the batch ends (RunBatch's stop_cycle).
  std::int64_t stop_cycle = std::numeric_limits<std::int64_t>::max();

  explicit BatchCore(Core6502& c)
      : core(c), A(c.A), X(c.X), Y(c.Y), P(c.P), PC(c.PC), SP(c.SP), InitialSP(c.InitialSP),
        IgnoreStackFallouts(c.IgnoreStackFallouts) {}

  AMBREL_HOT_INLINE void Spill() {
    core.A = A;
    core.X = X;
    core.Y = Y;
    core.P = P;
    core.PC = PC;
    core.SP = SP;
  }
  AMBREL_HOT_INLINE void Reload() {
    A = core.A;
    X = core.X;
    Y = core.Y;
    P = core.P;
    PC = core.PC;
    SP = core.SP;
  }

  // --- the clock
  AMBREL_HOT_INLINE void Sync(StepClock& k) {
    Spill();
    core.Sync(k);
    stop_left = kEndNow;
  }
  AMBREL_HOT_INLINE void Resume(StepClock& k) {
    core.Resume(k);
    Reload();
  }
  // stop_left for the clock as it stands: GlobalCycles + k.Run() reaches
  // stop_cycle exactly when k.left is this or less.
  std::int64_t StopLeft(const StepClock& k) const {
    std::int64_t span = 0, stop = 0;
    if (__builtin_sub_overflow(stop_cycle, core.GlobalCycles, &span) || __builtin_sub_overflow(k.room, span, &stop))
      return std::numeric_limits<std::int64_t>::min();  // beyond any clock
    return stop;
  }
  // A device's full cycle leaves the counts up to date with a new room;
  // what it raises (an interrupt, a pause, the recorder's watch) is in the
  // attention word or the end work, which the end of the instruction looks
  // at, so the batch goes on with the stop measured from there, unless
  // the instruction had already reached outside the core.
  AMBREL_HOT_INLINE void Tick(StepClock& k) {
    if (--k.left >= 0) [[likely]] return;
    Spill();
    k.left = k.room = core.FullTick(k.room);
    Reload();
    // A setting the device's cycle signalled is seen before the next
    // instruction, as the loop's start would see it (see BatchRun::Run).
    if (core.SignalMoved()) [[unlikely]] {
      stop_left = kEndNow;
      return;
    }
    // The full cycle counted the room's cycles and its own (left ran from
    // the old room to -1): the stop moves up by them less the new room's,
    // which comes to the new room and one (see StopLeft). A stop beyond
    // any clock stays out of reach (it starts at the lowest value and the
    // rooms of a batch's full cycles but its last add up to its cycles); one
    // past the highest ends the batch, which is always exact.
    if (stop_left != kEndNow && __builtin_add_overflow(stop_left + 1, k.room, &stop_left)) [[unlikely]]
      stop_left = kEndNow;
  }
  AMBREL_HOT_INLINE void NoteShortBranch(const StepClock& k) { core.NoteShortBranch(k); }

  // --- the bus, as the core's accessors
  template <bool Instruction>
  AMBREL_HOT_INLINE std::uint8_t BusRead(StepClock& k, std::uint16_t addr) {
    if (const memory::Word* p = core.bus_.DirectRead(addr)) [[likely]] return CpuBus::MoveUnmarked(p);
    Sync(k);
    const std::uint8_t v = Instruction ? core.bus_.ReadInstructionIndirect(addr) : core.bus_.ReadIndirect(addr);
    Resume(k);
    return v;
  }
  AMBREL_HOT_INLINE std::uint8_t FetchBytePC(StepClock& k, std::int64_t& pc) {
    std::uint8_t v = BusRead<true>(k, static_cast<std::uint16_t>(pc));
    Tick(k);
    pc = (pc + 1) & 0xFFFF;
    return v;
  }
  AMBREL_HOT_INLINE std::uint8_t FetchBytePCNOP(StepClock& k, std::int64_t pc) {
    std::uint8_t v = BusRead<false>(k, static_cast<std::uint16_t>(pc));
    Tick(k);
    return v;
  }
  AMBREL_HOT_INLINE std::int64_t FetchWordPC(StepClock& k, std::int64_t& pc) {
    std::int64_t lo = FetchBytePC(k, pc);
    return lo | (std::int64_t{FetchBytePC(k, pc)} << 8);
  }
  AMBREL_HOT_INLINE std::uint8_t FetchByteAddr(StepClock& k, std::int64_t addr) {
    auto a = static_cast<std::uint16_t>(addr);
    if (core.HasSpecialFlags) [[unlikely]] {
      Sync(k);
      core.CountRead(a);
      Resume(k);
    }
    // The last read is kept for the debugger's report only, which no
    // instruction of a batch has (the batch runs with no end work but the
    // recorder's, and only the full step attaches the debugger and forgets
    // the read).
    std::uint8_t v = BusRead<false>(k, a);
    Tick(k);
    return v;
  }
  AMBREL_HOT_INLINE std::int64_t FetchWordAddr(StepClock& k, std::int64_t addr) {
    std::int64_t lo = FetchByteAddr(k, addr);
    return lo | (std::int64_t{FetchByteAddr(k, addr + 1)} << 8);
  }
  AMBREL_HOT_INLINE std::int64_t FetchWordAddrNMOS(StepClock& k, std::int64_t addr) {
    std::int64_t lo = FetchByteAddr(k, addr);
    std::int64_t hi_addr = (addr & 0xFF00) | ((addr + 1) & 0xFF);
    return lo | (std::int64_t{FetchByteAddr(k, hi_addr)} << 8);
  }
  AMBREL_HOT_INLINE void DummyRead(StepClock& k, std::int64_t addr) {
    BusRead<false>(k, static_cast<std::uint16_t>(addr));
    Tick(k);
  }
  AMBREL_HOT_INLINE void StoreByteAddr(StepClock& k, std::int64_t addr, std::int64_t value) {
    auto a = static_cast<std::uint16_t>(addr);
    // The debugger's write watch needs no test here: its report is on only
    // while the end work says so, which a batch starts without (it may have
    // the recorder's work only), and only
    // the full step turns it on (Resync), which no instruction of a batch
    // runs; the batch ends before the next instruction once it is on.
    if (core.HasSpecialFlags || !core.LockValue.empty()) [[unlikely]] {
      Sync(k);
      const bool store = core.StoreChecks(a, value);
      Resume(k);
      if (!store) return;
    }
    std::uint64_t word = static_cast<std::uint64_t>(value & 0xFF);
    // The text screen keeps its display attributes in bits 8..31.
    if (a >= 0x400 && a < 0x800) [[unlikely]] word |= core.bus_.RawWord(a) & 0xFFFFFF00u;
    if (!core.bus_.WriteDirect(a, word, false)) [[unlikely]] {
      Sync(k);
      core.bus_.Write(a, word);
      Resume(k);
    }
    Tick(k);
  }
  AMBREL_HOT_INLINE void Push(StepClock& k, std::int64_t value) {
    const auto a = static_cast<std::uint16_t>(SP);
    const auto word = static_cast<std::uint64_t>(value & 0xFF);
    if (!core.bus_.WriteStackDirect(a, word, false)) [[unlikely]] {
      Sync(k);
      core.bus_.WriteStack(a, word);
      Resume(k);
    }
    SP = ((SP - 1) & 0xFF) | 0x100;
    Tick(k);
  }
  AMBREL_HOT_INLINE std::uint8_t Pop(StepClock& k) {
    SP = ((SP + 1) & 0xFF) | 0x100;
    std::uint8_t v = BusRead<false>(k, static_cast<std::uint16_t>(SP));
    Tick(k);
    return v;
  }

  // --- the core's own rare work; each sees the registers written back
  // (the bodies call DoJSR and PostJump between Sync and Resume).
  int DoJSR() { return core.DoJSR(); }
  bool TellsJumps() const { return core.TellsJumps(); }
  void PostJump(std::int64_t from, std::int64_t to, std::string_view kind) { core.PostJump(from, to, kind); }
  bool InMachineMode() const { return core.InMachineMode(); }
  void SetHalted(bool h) { core.SetHalted(h); }
  void IFlagSetLate(std::int64_t before) { core.IFlagSetLate(before); }
  void TraceVIA(const char* text) { core.TraceVIA(text); }
  void AfterRTI() {
    Spill();
    core.AfterRTI();
  }
};

// The batch loop of one chip (batch_nmos.cpp and batch_cmos.cpp instantiate
// one each): see Core6502::RunBatch.
struct BatchRun {
  // One instruction of the batch after its opcode was read at pc0: the
  // fetch's cycle and the body; false, with nothing done, for an opcode
  // that the full step runs (an undefined one).
  template <bool Cmos, std::size_t Opcode>
  AMBREL_HOT_INLINE static bool Step(BatchCore& v, StepClock& k, std::int64_t pc0) {
    constexpr const OpRow& R = RowFor<Cmos, Opcode>();
    if constexpr (R.instr == Instr::kNone) {
      return false;
    } else {
      v.PC = (pc0 + 1) & 0xFFFF;
      v.Tick(k);
      if constexpr (R.instr == Instr::kJSR) {
        // Without a hook and with no one told of jumps, JSR is the chip's
        // cycles only, done here; otherwise the core's DoJSR.
        Core6502& c = v.core;
        if (c.shim.empty() && !c.ROM && !c.UseProDOS && !c.TellsJumps()) [[likely]] {
          v.PC = Exec::JsrCycles(v, k);
          return true;
        }
      }
      Exec::Body<R.instr, ExecMode(R), Cmos, R.pagecycle>(v, k);
      return true;
    }
  }

  // At least one instruction runs (budget > 0). The caller has looked at
  // the attention word and the end work (RunBatch runs the first
  // instruction only when both are clear but for the recorder's work, see
  // FetchExecute); after each instruction the batch looks at them again, as
  // the step's end does: the recorder's work alone (its register copy or
  // its watch, see Core6502::RecordRegisters) is done there as EndStep does
  // it, with the registers and the counts where the core keeps them, and
  // the batch goes on; anything else ends the batch with EndStep.
  template <bool Cmos>
  static int Run(Core6502& c, int budget, std::int64_t stop_cycle, int& ran) {
    BatchCore v(c);
    // The device's bound as the batch starts: only the device moves it on
    // this task, in a full cycle (which takes the room afresh) or an
    // access (after which the batch ends); another task's move (a card
    // woken) is seen by the next full cycle or batch, as if it had come
    // that much later.
    const std::int64_t until0 = c.quiet_until_->load(std::memory_order_relaxed);
    const std::int64_t quiet = *c.quiet_count_;
    StepClock k;
    k.left = k.room = until0 > quiet ? until0 - quiet : 0;
    // The stop is measured by the clock alone: its room and GlobalCycles
    // move within the batch only where the counts are brought up to date:
    // for a call outside the core, after which the batch ends (stop_left),
    // or in a device's full cycle, after which the stop is measured again
    // (see Tick); between them GlobalCycles + Run() is stop_cycle or more
    // exactly when left is room - (stop_cycle - GlobalCycles) or less.
    v.stop_cycle = stop_cycle;
    v.stop_left = v.StopLeft(k);
    // Counted down here and handed out on the way out, so that it stays in
    // a register.
    int left = budget;
    for (;;) {
      const std::int64_t pc0 = v.PC;
      const memory::Word* page = c.bus_.PlainCodePage(static_cast<std::uint16_t>(pc0));
      // What FetchExecute looks at before its quick step but the attention
      // word, which the end of the last instruction looked at, and the
      // processor signal: RunBatch looked at it before the first
      // instruction, and on this task only a call outside the core can move
      // it, after which the batch ends (Sync), or a device's full cycle,
      // after which it ends too (Tick). Another task's move is seen by the
      // next batch, as if it had come that much later (ExecuteSliced's
      // batches are at most 101 instructions).
      if (page == nullptr) [[unlikely]]
        break;
      const int opcode = static_cast<std::uint8_t>(memory::LoadWord(page[pc0 & 0xFF]));
      bool ran_it;
      switch (opcode) {
#define AMBREL_BATCH_OP(op) \
  case (op):                \
    ran_it = Step<Cmos, (op)>(v, k, pc0); \
    break;
#define AMBREL_BATCH_OP4(op) AMBREL_BATCH_OP(op) AMBREL_BATCH_OP(op + 1) AMBREL_BATCH_OP(op + 2) AMBREL_BATCH_OP(op + 3)
#define AMBREL_BATCH_OP16(op) \
  AMBREL_BATCH_OP4(op) AMBREL_BATCH_OP4(op + 4) AMBREL_BATCH_OP4(op + 8) AMBREL_BATCH_OP4(op + 12)
#define AMBREL_BATCH_OP64(op) \
  AMBREL_BATCH_OP16(op) AMBREL_BATCH_OP16(op + 16) AMBREL_BATCH_OP16(op + 32) AMBREL_BATCH_OP16(op + 48)
        AMBREL_BATCH_OP64(0)
        AMBREL_BATCH_OP64(64)
        AMBREL_BATCH_OP64(128)
        AMBREL_BATCH_OP64(192)
#undef AMBREL_BATCH_OP64
#undef AMBREL_BATCH_OP16
#undef AMBREL_BATCH_OP4
#undef AMBREL_BATCH_OP
        default:
          __builtin_unreachable();
      }
      if (!ran_it) [[unlikely]]
        break;
      --left;
      if ((c.end_work_.load(std::memory_order_relaxed) | c.attention_.load(std::memory_order_relaxed)) != 0)
          [[unlikely]] {
        // The end of the step as the full step makes it, with the
        // registers and the counts where the core keeps them. The counts
        // brought up to date leave the stop where it was (GlobalCycles
        // moves by the clock's run, which leaves the clock).
        v.Spill();
        c.Sync(k);
        if (!c.BatchRecordWork()) {
          c.opcode_ = static_cast<std::uint8_t>(opcode);
          ran = budget - left;
          return Exec::EndStep(c);
        }
        if (c.SignalMoved()) [[unlikely]]
          v.stop_left = BatchCore::kEndNow;
      }
      if (left == 0 || k.left <= v.stop_left) [[unlikely]] {
        v.Spill();
        c.Sync(k);
        ran = budget - left;
        return kContinue;
      }
    }
    // The next instruction needs the full step: it runs as FetchExecute
    // runs it.
    v.Spill();
    c.Sync(k);
    ran = budget - left + 1;
    return c.FetchExecute();
  }
};

extern template int BatchRun::Run<false>(Core6502&, int, std::int64_t, int&);
extern template int BatchRun::Run<true>(Core6502&, int, std::int64_t, int&);

}  // namespace ambrel::mos6502
