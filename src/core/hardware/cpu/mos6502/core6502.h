// The NMOS 6502 and 65C02 processor of a slot.
//
// A `Core6502` holds the register file, its model's 256-entry instruction
// table and the loops that run it. It has no memory of its own: every read
// and write goes through its `CpuBus` (the slot's memory-management unit),
// and every bus access is one machine cycle that also advances the slot's
// I/O device by one cycle, so the processor is the clock of its machine.
//
// Driven by: `FetchExecute` (one instruction), `ExecuteSliced` (the VM
// scheduler's bounded slice, paced at BaseSpeed x Warp against the process
// tick), `ExecTillHalted` (a blocking call from BASIC, or real machine
// code), `Reset`, `PullIRQLine` (from chips, any task), and CPU-control
// requests of the service bus from the debugger.
//
// Registers: A, X, Y (0..255), PC (0..$FFFF), SP held as the full stack
// address $0100..$01FF, P with bits C Z I D B - V N from bit 0 up.
//
// Modelled: every documented instruction of both chips with the real
// chips' bus accesses (dummy reads, the NMOS read-modify-write double
// write, page-crossing cycles, the 65C02 decimal-mode cycle), the common
// undocumented NMOS opcodes, IRQ, NMI, BRK and reset, JSR hooks (native
// routines, the ROM hook, the ProDOS call), firmware traps, watch flags and
// write locks, debugger reports. Not modelled: the cycle inside an
// instruction at which an interrupt line is sampled (interrupts are taken
// between instructions), and the 65C02's WAI and STP.
//
// Threads: the core runs on its slot's machine task. Other tasks touch only
// atomics: the IRQ/NMI requests, Halted, the run state and step-over
// levels, the reset requests and the suspension flags; injected bus
// requests wait under the core's own lock, and register reads and writes
// (SetRegister, StateBetween) are served by the core between two
// instructions. An attached debugger watches
// through watch.h: its watch is published under a lock of the core's and
// taken at the next instruction, its watcher is called on the core's task
// only, and the history ring is read from any task.
#pragma once

#include <any>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

#include <functional>
#include <map>

#include "core/hardware/common/interruptable.h"
#include "core/hardware/servicebus/servicebus.h"
#include "core/interfaces/countable.h"
#include "core/settings/relaxed.h"
#include "core/hardware/cpu/mos6502/bus.h"
#include "utils/hot_inline.h"
#include "core/hardware/cpu/mos6502/opcodes.h"
#include "core/hardware/cpu/mos6502/ticker.h"
#include "core/hardware/cpu/mos6502/watch.h"
#include "debugger/debugtypes/debugtypes.h"
#include "utils/error.h"

namespace ambrel::interfaces {
class Countable;
class ProcessorHost;
}

namespace ambrel::mos6502 {

// Result of one step and of the run loops.
enum CPUStopReason : int {
  kContinue = 0,
  kHalt = 1,
  kBreakpoint = 2,
  kMemoryBreakpoint = 3,
  kBreakInterrupt = 4,
  kIllegalOpcode = 5,
  kMemoryViolation = 6,
  kUserInterrupt = 7,
  kSleep = 8,
};
// The text under which the monitor reports a stop reason.
std::string StopReasonText(int reason);

enum CPURunState : int { kRun = 0, kPaused = 1, kSingleStep = 2, kStepOver = 5 };

// A rare condition of a core that any task may set. Every store also
// raises the core's attention word, so the instruction loop tests that one
// word instead of each condition. The raise is a release read-modify-write
// after the value's store: the core, clearing the word with an acquire
// exchange, then sees every value stored before the raise it cleared, and a
// raise after the clear leaves the word set for the next instruction, so no
// store is ever missed.
template <class T>
class AttentionFlag {
 public:
  AttentionFlag(std::atomic<std::uint32_t>* attention, T v) : attention_(attention), v_(v) {}
  AttentionFlag(const AttentionFlag&) = delete;
  AttentionFlag& operator=(const AttentionFlag&) = delete;
  T load(std::memory_order order = std::memory_order_seq_cst) const { return v_.load(order); }
  void store(T v, std::memory_order order = std::memory_order_seq_cst) {
    v_.store(v, order);
    attention_->fetch_or(1, std::memory_order_release);
  }
  bool compare_exchange(T& expected, T desired) { return v_.compare_exchange_strong(expected, desired); }

 private:
  std::atomic<std::uint32_t>* attention_;
  std::atomic<T> v_;
};

struct Registers {
  std::int64_t Y = 0;
  std::int64_t PC = 0;
  std::int64_t SP = 0x1FF;
  std::int64_t X = 0;
  std::int64_t P = 0;
  std::int64_t GlobalCycles = 0;
  std::int64_t A = 0;
  std::int64_t RealSpeed = 0;
};

// The cycles of the instruction under way as its step counts them: `room`
// the cycles that only count before the device's next full cycle, from
// when the core's GlobalCycles and its device's quiet count were last
// brought up to date, and `left` those of them still to come (a cycle is
// one decrement and one sign test). Nothing takes its address out of the
// step, so it stays in registers.
//
// The core's moves leave the memory unit's firmware mark as it stands (see
// CpuBus::Move): only the full path's opcode fetch looks at the mark, and
// it clears the mark first (CpuBus::ReadOpcode).
struct StepClock {
  std::int64_t left = 0;
  std::int64_t room = 0;
  // The cycles counted since the counts were brought up to date.
  std::int64_t Run() const { return room - left; }
};

// Status-register bits.
inline constexpr std::int64_t kFlagC = 0x01, kFlagZ = 0x02, kFlagI = 0x04, kFlagD = 0x08,
                              kFlagB = 0x10, kFlagR = 0x20, kFlagV = 0x40, kFlagN = 0x80;

class Core6502 final : public Registers,
                       public common::Interruptable,
                       public servicebus::ServiceBusSubscriber {
  // The words every step touches come first, next to the registers: the
  // step table right after them and the words a step stores after the
  // table, so that no table load shares its address's low 12 bits with a
  // store of the same step (a false dependency in the load unit).
  // One step per opcode, copied at construction from the model's table:
  // the fetch's cycle, the entry's routine inlined, and the end of the
  // instruction (see Exec::Step); 2K of pointers instead of 100-byte entries.
  std::array<StepFn, 256> steps_{};
  // Raised by every store of a rare condition (the flags below, the
  // interrupt requests, the run state) and while one lasts; the step
  // clears it before it looks at them. Declared before the flags that
  // point at it.
  std::atomic<std::uint32_t> attention_{1};
  // The end of an instruction's own work, in one byte the step tests with
  // the attention word: kEndReport while the debugger is attached (it was
  // when the current instruction began), kEndSignal while the user
  // interrupt is still to be looked at, kEndRecord while the step copies
  // the registers into RecRegisters (see RecordRegisters), kEndRecordWatch
  // while the step is to look whether the recorder's next read is near
  // (see RecordRegistersBefore), and kEndQuiet beside kEndReport while the
  // watched core simply runs on (see QuietReport). Set and cleared on the
  // core's task, or while it is between instructions.
  static constexpr std::uint8_t kEndReport = 1, kEndSignal = 2, kEndRecord = 4, kEndRecordWatch = 8,
                                kEndQuiet = 16;
  // The recorder's end work, which a batch does itself (see BatchRun::Run).
  static constexpr std::uint8_t kEndRecordWork = kEndRecord | kEndRecordWatch;
  std::atomic<std::uint8_t> end_work_{kEndSignal};
  // The opcode of the instruction under way, stored as it is fetched: only
  // the end work reads it, so a step keeps no register for it.
  std::uint8_t opcode_ = 0;

 public:
  // The last data read and its value, for the debugger's report of an
  // instruction's end: the report forgets it (-1), so a watched
  // instruction sees only its own read and a step pays no store for it.
  std::int64_t lastReadAddr = -1;
  std::int64_t lastReadValue = -1;
  // Registers copied after every instruction that completes with the core
  // running, while RecordRegisters is on; read by the recorder, also in
  // the middle of an instruction, where the live registers are half done.
  Registers RecRegisters;
  // Turns the copy on or off; on, it first takes the registers as they
  // stand, so that a reader has them before the next instruction ends.
  // Called with the core between instructions (the world stopped, or the
  // core's own thread).
  void RecordRegisters(bool on) {
    if (on) TakeRecRegisters();
    rec_due_ = kNoRecordDue;
    SetEndWork(kEndRecordWatch, false);
    SetEndWork(kEndRecord, on);
  }
  // The recorder reads the registers next in the device's full cycle that
  // brings its quiet count to `due` (a sync point), and reads none before:
  // the copy stops until the step at whose end the device's next full
  // cycle falls within kRecordLead cycles of it, which the step after each
  // full cycle that calls this looks at (see WatchRecordDue). Far more
  // than a step's cycles lie between that step and the reading one, so
  // the copy stands as a copy after every instruction would. Called on
  // the core's task, from the device's full cycle (so the byte is changed
  // without a locked operation: no other task writes it meanwhile).
  // The sync point last given to RecordRegistersBefore (none since
  // RecordRegisters).
  std::int64_t RecordDue() const { return rec_due_; }
  void RecordRegistersBefore(std::int64_t due) {
    std::uint8_t end = end_work_.load(std::memory_order_relaxed);
    if (due != rec_due_) {
      rec_due_ = due;
      end &= static_cast<std::uint8_t>(~kEndRecord);
    }
    if ((end & kEndRecord) == 0) end |= kEndRecordWatch;
    end_work_.store(end, std::memory_order_relaxed);
  }
  static constexpr std::int64_t kRecordLead = 64;

  // An NMOS core ("6502") or a 65C02 core ("65C02"), halted, with the given
  // registers. SP may be given as $00..$FF or $0100..$01FF.
  static std::unique_ptr<Core6502> NewCore6502(std::int64_t a, std::int64_t x, std::int64_t y,
                                               std::int64_t pc, std::int64_t p, std::int64_t sp);
  static std::unique_ptr<Core6502> NewCore65C02(std::int64_t a, std::int64_t x, std::int64_t y,
                                                std::int64_t pc, std::int64_t p, std::int64_t sp);

  Core6502(const Core6502& o) = delete;
  Core6502& operator=(const Core6502&) = delete;

  bool IsCmos() const { return cmos_; }
  // "6502" or "65C02": the chip this core runs, or the one asked for by
  // RequestModel while the change waits for the next instruction.
  const std::string& Model() const;
  // Asks for the other chip: at the next instruction boundary, on the
  // core's own thread, the core takes a fresh core's instruction table and
  // steps of that chip and its name. Registers, memory and all other state
  // stay as they are. Callable from any thread.
  void RequestModel(bool cmos) { model_request_.store(cmos ? 1 : 0, std::memory_order_release); }
  CpuBus& Bus() { return bus_; }

  // The I/O device advanced by every bus cycle (none: nothing is advanced).
  // A device that offers its quiet count has its quiet cycles counted here,
  // without a call.
  void SetIO(interfaces::Countable* io) {
    io_ = io;
    tick_io_ = io ? io : &NoDevice();
    const interfaces::Countable::QuietCount q = io ? io->Quiet() : interfaces::Countable::QuietCount{};
    if (q.count != nullptr && q.until != nullptr) {
      quiet_count_ = q.count;
      quiet_until_ = q.until;
    } else {
      // No device never needs a call; a device without a quiet count
      // needs one on every cycle.
      quiet_count_ = &own_count_;
      quiet_until_ = io ? &kCallAlways : &kCallNever;
    }
  }
  interfaces::Countable* IO() const { return io_; }

  // --- execution
  // One instruction; see CPUStopReason. Inline, so that a run loop calls
  // the step itself.
  inline int FetchExecute();
  void Init();

  // --- interrupts and reset
  // Raises the IRQ line; taken at the next instruction boundary while I is
  // clear. Callable from any task.
  void PullIRQLine() override;
  // A level source of the IRQ line (a 6522's IRQ output): while any is
  // set the line is low and an interrupt is taken at each boundary with I
  // clear. Callable from any task.
  void SetIRQSource(unsigned bit, bool asserted) override;
  // CLI, SEI and PLP change I after the chip has polled the interrupt
  // line for the next boundary: that boundary still sees I as `before`
  // had it (so the instruction after CLI runs first, and an interrupt
  // pending at SEI is still taken). Rare instructions only.
  void IFlagSetLate(std::int64_t before) {
    // Only an interrupt already waiting can be taken at that boundary.
    if (!request_interrupt_.load(std::memory_order_relaxed) &&
        irq_sources_.load(std::memory_order_relaxed) == 0)
      return;
    irq_poll_i_ = before & kFlagI;
    RaiseAttention();
  }
  // A taken branch that stays in its page ends now (see CheckIRQLine).
  void NoteShortBranch(const StepClock& k) { short_branch_end_ = GlobalCycles + k.Run(); }
  // Requests a non-maskable interrupt (edge): taken at the next boundary.
  void PullNMILine();
  void Reset();
  void HandleReset();
  // Pushes the return state as BRK does and restarts through the reset
  // vector.
  void Break();
  bool RequestInterrupt() const { return request_interrupt_.load(std::memory_order_relaxed); }

  // Set by the reset key: the next step calls ResetFunc, reloads PC and
  // restarts the pacing window.
  AttentionFlag<bool> ResetLine{&attention_, false};
  std::function<void(Core6502&)> ResetFunc;

  // --- jumps told to the host (ProcessorHost::PostJumpEvent)
  // Each JMP and JSR is told while a recording that keeps them is armed
  // (it turns this on and off); otherwise a jump tells nobody and costs a
  // test. From any task: the core looks at it at each jump.
  void TellJumps(bool on) { tell_jumps_.store(on, std::memory_order_relaxed); }
  bool TellsJumps() const { return tell_jumps_.load(std::memory_order_relaxed); }

  // --- subroutine hooks consulted by JSR
  // A native routine returning a cycle figure.
  using Func6502 = std::function<std::int64_t(Core6502&)>;
  std::map<std::int64_t, Func6502> shim;
  std::function<bool(std::int64_t, interfaces::ProcessorHost*, bool)> ROM;
  bool UseProDOS = false;

  // --- speed
  // Clock rate at warp 1, in Hz.
  std::int64_t BaseSpeed = 1020484;
  double Warp = 1.0, PrevWarp = 0.0, UserWarp = 1.0;
  bool UserWarpMode = false;
  // Machine cycles allowed per tick.
  std::int64_t chunktime = 0;
  // The pacing window: tick count and cycle count at its start.
  std::int64_t basecount = 0, startcycles = 0;
  void CalcTiming();
  // Recomputes the timing when the multiplier changed; true when it did.
  bool CheckWarp();
  void SetWarpUser(double x);
  double GetWarp() const { return Warp; }
  void RestartPacing() {
    basecount = Ticks();
    startcycles = GlobalCycles;
  }
  // More cycles have run in the window than its ticks allow.
  bool AheadOfRealTime() const { return AheadOf(basecount, startcycles); }
  bool AheadOf(std::int64_t base_ticks, std::int64_t base_cycles) const {
    std::int64_t t = Ticks() - base_ticks;
    if (t <= 0) return false;
    return chunktime < (GlobalCycles - base_cycles) / t;
  }
  // The tick counter paced against (the process's ticker unless a test
  // gives its own).
  void SetTickSource(const std::atomic<std::int64_t>* ticks) { ticks_ = ticks; }
  std::int64_t Ticks() const { return ticks_->load(std::memory_order_relaxed); }

  // --- state read by others
  // A halted core keeps its attention word raised, so the instruction loop
  // looks at the flag only while it is set.
  bool Halted() const { return halted_.load(std::memory_order_relaxed); }
  void SetHalted(bool h) { halted_.store(h, std::memory_order_relaxed); }
  // An undefined opcode is skipped (one cycle) instead of halting.
  bool IgnoreILL = false;
  // Forces machine mode (the slot runs real machine code, so RTS, RTI and
  // BRK never end a BASIC call); otherwise the slot's boot setting decides.
  bool MachineMode = false;
  bool InMachineMode() const;
  // The blocking run serves a BASIC call: unpaced, its cycles charged to
  // the interpreter afterwards.
  bool BasicMode = true;
  std::int64_t InitialSP = 0x1FF;
  bool IgnoreStackFallouts = false;
  int MemIndex = 0;
  interfaces::ProcessorHost* Int = nullptr;
  std::function<void(Core6502&)> InitFunc, DoneFunc;
  // A soft reset requested by the debugger: cycle count cleared and, when
  // the address is 0 or more, PC set to it.
  AttentionFlag<bool> ResetRequested{&attention_, false};
  std::atomic<std::int64_t> ResetRequestedAddr{-1};
  AttentionFlag<bool> LockRequested{&attention_, false};

  // Per-address watch flags: $10 count writes, $20 count reads, $08 the
  // address is write-locked; bits 32..39 name the counter.
  static constexpr std::uint64_t kCountWrites = 0x10, kCountReads = 0x20, kWriteLocked = 0x08;
  std::map<std::int64_t, std::uint64_t> SpecialFlag;
  bool HasSpecialFlags = false;
  void SetSpecialFlag(std::int64_t addr, std::uint64_t flags);
  // Pending write locks: a write of exactly this value locks the address.
  // The core's own task changes it; other threads ask through RequestLock.
  std::map<std::int64_t, std::uint64_t> LockValue;
  // From any thread: puts (a value) or takes out (none) the address's entry
  // of LockValue, carried out on the core's task before its next
  // instruction. LockHeld answers what the table holds once it is.
  void RequestLock(std::int64_t addr, std::optional<std::uint64_t> value);
  bool LockHeld(std::int64_t addr) const;

  // The instruction table of this core.
  OpTable Opref;

  // --- bus access as the instruction routines use it (each costs a cycle
  // while an instruction runs)
  // The accessors are forced inline (hot_inline.h): each is a few
  // instructions on a plain page, and a call would cost more than the access.
  // They count their cycle in the caller's StepClock, which a step keeps in
  // registers: the core's and the device's counts are brought up to date
  // (Sync) before anything outside the core can look at them, and the
  // clock is taken again (Resume) after.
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
    if (HasSpecialFlags) [[unlikely]] {
      Sync(k);
      CountRead(a);
      Resume(k);
    }
    lastReadAddr = a;
    std::uint8_t v = BusRead<false>(k, a);
    lastReadValue = v;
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
  // A read whose value the instruction ignores (the chips' dummy cycles).
  AMBREL_HOT_INLINE void DummyRead(StepClock& k, std::int64_t addr) {
    BusRead<false>(k, static_cast<std::uint16_t>(addr));
    Tick(k);
  }
  AMBREL_HOT_INLINE void StoreByteAddr(StepClock& k, std::int64_t addr, std::int64_t value) {
    auto a = static_cast<std::uint16_t>(addr);
    if (HasSpecialFlags || (Attached() && WriteWatched(a)) || !LockValue.empty()) [[unlikely]] {
      Sync(k);
      const bool store = StoreChecks(a, value);
      Resume(k);
      if (!store) return;
    }
    std::uint64_t word = static_cast<std::uint64_t>(value & 0xFF);
    // The text screen keeps its display attributes in bits 8..31.
    if (a >= 0x400 && a < 0x800) [[unlikely]] word |= bus_.RawWord(a) & 0xFFFFFF00u;
    if (!bus_.WriteDirect(a, word, false)) [[unlikely]] {
      Sync(k);
      bus_.Write(a, word);
      Resume(k);
    }
    Tick(k);
  }
  AMBREL_HOT_INLINE void Push(StepClock& k, std::int64_t value) {
    const auto a = static_cast<std::uint16_t>(SP);
    const auto word = static_cast<std::uint64_t>(value & 0xFF);
    if (!bus_.WriteStackDirect(a, word, false)) [[unlikely]] {
      Sync(k);
      bus_.WriteStack(a, word);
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
  // Up to n bytes above SP, at most to $01FF, without cost.
  std::vector<int> GetStack(int n) const;
  // Writes bytes from addr upward, without cost.
  void Inject(std::int64_t addr, const std::vector<std::uint8_t>& bytes);
  // The bus parts of FetchByteAddr and Push, without their cycle (between
  // instructions).
  std::uint8_t ReadData(std::int64_t addr) {
    auto a = static_cast<std::uint16_t>(addr);
    if (HasSpecialFlags) [[unlikely]] CountRead(a);
    lastReadAddr = a;
    std::uint8_t v = bus_.Read(a);
    lastReadValue = v;
    return v;
  }
  void PushByte(std::int64_t value) {
    bus_.WriteStack(static_cast<std::uint16_t>(SP), static_cast<std::uint64_t>(value & 0xFF));
    SP = ((SP - 1) & 0xFF) | 0x100;
  }
  // The clock of the instruction under way, in the step's registers
  // (the accessors are used by the steps only, and by the interrupt and
  // reset sequences they start, so every accessor call is a cycle and no
  // flag is tested per cycle).
  // A clock that starts at the counts as they stand.
  AMBREL_HOT_INLINE StepClock Resumed() const {
    const std::int64_t room = Room();
    return {room, room};
  }
  AMBREL_HOT_INLINE std::int64_t Room() const {
    const std::int64_t until = quiet_until_->load(std::memory_order_relaxed);
    const std::int64_t quiet = *quiet_count_;
    // Nearly always room: the step's straight line is the one with room.
    if (until > quiet) [[likely]] return until - quiet;
    return 0;
  }
  AMBREL_HOT_INLINE void Resume(StepClock& k) const { k.left = k.room = Room(); }
  AMBREL_HOT_INLINE void Sync(StepClock& k) {
    const std::int64_t run = k.Run();
    GlobalCycles += run;
    *quiet_count_ += run;
    k.room = k.left;
  }
  // One cycle: a quiet one only counts; the one that reaches the device's
  // bound is its Increment(1).
  AMBREL_HOT_INLINE void Tick(StepClock& k) {
    if (--k.left >= 0) [[likely]] return;
    // Every quiet cycle of the room has run.
    k.left = k.room = FullTick(k.room);
  }
  // One cycle outside a step (the firmware's fetch), and a push of one
  // (the debugger's, between instructions).
  void ClockTick() {
    StepClock k = Resumed();
    Tick(k);
    Sync(k);
  }
  void Push(std::int64_t value) {
    StepClock k = Resumed();
    Push(k, value);
    Sync(k);
  }

  // --- debugger control (the service bus's CPU-control request)
  AttentionFlag<int> RunState{&attention_, kRun};
  std::atomic<std::int64_t> StepOverSP{0}, StepOverAddr{0};
  AttentionFlag<bool> PauseNextRTS{&attention_, false};
  // The debugger is attached to this core's slot.
  bool DebuggerAttached() const;
  // The registers as they stand: on the core's own task only (elsewhere
  // an instruction under way may be half done; see StateBetween).
  debugtypes::CPUState State() const;
  // Register access for other tasks (the debugger's). Both are served on
  // the core's task between two instructions, running or paused, so that
  // a write is never undone by the instruction under way and a read
  // never mixes two instructions; a halted core (no loop runs it) is
  // served on the caller's task. Each waits at most `wait` for the core
  // and gives the registers right after (none when the core did not come
  // in time: a write then still waits for it). `which` names one of
  // "a", "x", "y", "p", "pc", "sp"; SetRegister masks the value to the
  // register's width, and with `flip` exclusive-ors it in instead.
  std::optional<debugtypes::CPUState> SetRegister(std::string_view which, std::int64_t value,
                                                  std::chrono::milliseconds wait, bool flip = false);
  std::optional<debugtypes::CPUState> StateBetween(std::chrono::milliseconds wait);
  // Serves them on the core's own task while no loop runs it (its
  // machine's loop, which leaves a paused core alone).
  void ServeRegisterRequests() {
    if (regs_wanted_.load(std::memory_order_relaxed)) [[unlikely]] TakeRegisterRequests();
  }
  // Service-bus request kinds the core sends and hears.
  static constexpr int kCPUStateEvent = 10, kCPUControlCommand = 11, kCPUWriteEvent = 18,
                       kCPUReadEvent = 19;
  // A control action as the debugger sends it.
  struct Control {
    std::string action;
    std::int64_t sp_level = 0, pc = 0;
  };
  // The service bus: request 11 (CPU control) is applied, every other
  // request ignored; the answer is always (type 0, "", handled).
  std::pair<servicebus::ServiceBusResponse, bool> HandleServiceBusRequest(
      const servicebus::ServiceBusRequest& request) override;
  // Queues a request; the queue is handled before the next instruction
  // while the debugger is attached.
  void InjectServiceBusRequest(const servicebus::ServiceBusRequest& request) override;
  void HandleServiceBusInjection(const servicebus::InjectionHandler& handler) override;
  void ServiceBusProcessPending();
  // Applies a control action ("step", "pause", "continue", "step-over",
  // "breakpoint", "continue-out"); others are ignored.
  void ApplyControl(const std::string& action, std::int64_t sp_level, std::int64_t pc);

  // --- the debugger's watch (watch.h)
  // The watcher this core reports to while the debugger is attached to its
  // slot; without one the core reports over the service bus. From any
  // thread, never from inside a call to the watcher: it returns once no
  // call to the watcher before is under way.
  void SetWatcher(DebugWatcher* watcher);
  // The watch the core tests against from its next instruction on (none:
  // it calls the watcher only where it stops running on); from any thread.
  void PublishWatch(std::shared_ptr<const DebugWatch> watch);
  // One kInstruction call after the next instruction; from any thread.
  void RequestState() {
    state_wanted_.store(true, std::memory_order_relaxed);
    RaiseAttention();
  }
  // The addresses of the instructions run while watched, a ring of the
  // last kHistory: HistoryCount counts every entry so far and HistoryAt(i)
  // is entry i of those (within the last kHistory). Written by the core's
  // task as it runs; read from any thread (exact while it is paused).
  static constexpr std::size_t kHistory = 1024;
  std::uint64_t HistoryCount() const { return history_count_.load(std::memory_order_acquire); }
  int HistoryAt(std::uint64_t i) const { return history_[i % kHistory].load(std::memory_order_relaxed); }

  // --- suspension handshake (the recorder freezes a running core)
  std::atomic<bool> Suspended{false}, SuspendAcknowledged{true};
  bool RequestSuspend();
  void RequestResume();

  // --- run loops
  // Runs up to `budget` instructions, at least one, and none after one
  // with which GlobalCycles reached `stop_cycle`; `ran` gets the number run. The instructions run
  // as FetchExecute runs them, cycle for cycle, but one after another with
  // the registers in the batch's locals (batch.h) while nothing needs the
  // full step; the batch ends after an instruction whose end has work
  // (other than the recorder's register copy and its watch, done as the
  // step does them) or that reached outside the core (a device access, a
  // hook), and runs an instruction that needs the full step as its last.
  // Gives the stop reason of its last instruction.
  int RunBatch(int budget, std::int64_t stop_cycle, int& ran);
  // The cycle count from which AheadOfRealTime holds while the tick count
  // stays where it is (the window's ticks only grow, so until it is
  // reached it does not hold); none while the window has no whole tick.
  std::optional<std::int64_t> AheadFrom() const;
  int ExecuteSliced();
  int ExecTillHalted();
  void Done();

  // --- text forms
  std::string FlagString() const;
  std::string ToString() const;
  // "0800- A9 41      LDA #$41\r\n" and the instruction's length.
  std::pair<std::string, int> Decode(std::int64_t address);
  struct DecodedInstruction {
    std::vector<int> bytes;
    std::string text;
    int cycles = 0;
  };
  DecodedInstruction DecodeInstruction(std::int64_t address);
  std::pair<std::string, int> DecodeTrace(std::int64_t address);

  // --- traces and profiles
  // Opens the core's own trace file and switches instruction tracing on.
  Error StartTrace(const std::string& path);
  void StopTrace();
  void LogToTrace(const std::string& text);
  int tracenum = 0, profilenum = 0;
  std::map<std::string, std::uint64_t> HeatMap;
  std::map<std::string, std::int64_t> profiledatacum, profiledatacount;

 private:
  friend struct Exec;
  friend struct BatchCore;
  friend struct BatchRun;
  friend class CoreDebugger;
  explicit Core6502(bool cmos);
  int DoJSR();
  void PostJump(std::int64_t from, std::int64_t to, std::string_view kind);
  void AfterRTI();
  void TraceVIA(const char* text);
  void TakeInterrupt(std::int64_t vector);
  void IncrementIO(std::int64_t n);
  void CheckIRQLine();
  // The rare work before an instruction (resets, interrupts, the debugger's
  // queue); false when the core is paused.
  bool AttendBefore();
  // A condition that lasts across instructions keeps the attention word up.
  bool AttentionLasts() const;
  void RaiseAttention() { attention_.fetch_or(1, std::memory_order_release); }
  void CountRead(std::uint16_t addr);
  // Watch flags, locks and the debugger's report of a write; false when
  // the write is dropped.
  bool StoreChecks(std::uint16_t addr, std::int64_t value);
  void ReportWrite(std::uint16_t addr, std::int64_t value);
  // While attached: the write may be reported (over the bus, the watch not
  // yet taken, or where the watch may hit); a store elsewhere skips the
  // checks.
  AMBREL_HOT_INLINE bool WriteWatched(std::uint16_t a) const {
    if (watcher_.load(std::memory_order_relaxed) == nullptr ||
        watch_version_.load(std::memory_order_relaxed) != watch_seen_)
      return true;
    const DebugWatch* w = watch_.get();
    return w != nullptr && (w->everyWrite || w->write[a]);
  }
  // One call to the watcher, which SetWatcher may be waiting out.
  void CallWatcher(WatchEvent event, int address, int value);
  // Takes the watch published last.
  void TakeWatch();
  // The watch's stops (BRK, undocumented opcodes) are steps of their own,
  // so that no instruction pays for looking at the next opcode: the stop
  // step tells the watcher before its opcode runs, once per arrival there
  // (stop_told_at_, cleared as each instruction ends), and runs the
  // opcode when the watcher did not pause the core. ApplyStops puts the
  // chip's steps back with the watch's stops over them (the core's task).
  static int StopStep(Core6502& c);
  void ApplyStops();
  std::int64_t stop_told_at_ = -1;
  // Some of steps_ are the watch's stops: the batch, which runs the chip's
  // own steps, leaves every instruction to FetchExecute.
  bool stops_ = false;
  // The report of an instruction's end over the service bus.
  void BusReportAfterInstruction(int opcode);
  // Sends a report to the debugger; gives the control action of its first
  // answer, if it answered with one.
  std::optional<Control> SendToDebugger(int kind, std::any payload);
  void ReportAfterInstruction(int opcode);
  // The report of an instruction's end while the watched core simply runs
  // on (kEndQuiet: watcher and watch taken, running, no step, run-to or
  // state asked for, no condition at every address): the history entry
  // and two bit tests of the watch, inline; a hit takes WatchHit. Whatever
  // ends the quiet run raises the attention word (the run state, a new
  // watch or watcher, a state asked for), and the attention clears the bit
  // (AttendBefore), so this never serves an instruction that such a change
  // preceded.
  AMBREL_HOT_INLINE int QuietReport() {
    const std::uint64_t n = history_count_.load(std::memory_order_relaxed);
    history_[n % kHistory].store(static_cast<std::uint16_t>(history_pc_), std::memory_order_relaxed);
    history_count_.store(n + 1, std::memory_order_release);
    history_pc_ = PC;
    const DebugWatch& w = *quiet_watch_;
    if (w.pc[static_cast<std::uint16_t>(PC)] || (lastReadAddr >= 0 && w.read[static_cast<std::uint16_t>(lastReadAddr)]))
        [[unlikely]]
      return WatchHit();
    lastReadAddr = -1;
    return kContinue;
  }
  // QuietReport's watch may hit: the watcher's calls, then the end's stops.
  [[gnu::noinline]] int WatchHit();
  // Sets or clears kEndQuiet after a full report.
  void SetQuiet(bool on) {
    quiet_watch_ = watch_ ? watch_.get() : &NoWatch();
    SetEndWork(kEndQuiet, on);
  }
  static const DebugWatch& NoWatch();
  // The end's pause, halt and user interrupt after the debugger's report.
  int EndStops();
  void HandleInjected();
  // FetchExecute when anything needs attention or the opcode is not on a
  // plain page.
  [[gnu::noinline]] int FetchExecuteFull();
  // A step over is under way and the opcode at pc0 was fetched.
  [[gnu::noinline]] void StepOverFetched(std::int64_t pc0, int opcode);
  // The watched settings moved: true when the slot's user interrupt was
  // set (it is cleared).
  [[gnu::noinline]] bool TakeUserInterrupt();
  // The end of an instruction when end_work_ or the attention word asks
  // for it: the debugger's report, a pause, a halt or the user interrupt as
  // the stop reason, else kContinue.
  [[gnu::noinline]] int EndWork();
  // The device that stands for no device, so a cycle never tests for one.
  static interfaces::Countable& NoDevice();
  // The settings the processor watches (settings::Signalled) changed since
  // the core last looked: the debugger's attachment is read again, and the
  // end of the instruction looks at the user interrupt.
  [[gnu::noinline]] void Resync();
  // The opcode fetch at pc0 was served by card firmware: it runs natively.
  [[gnu::noinline]] void RunFirmware(memory::Firmware& fw, std::int64_t pc0);
  // Instruction text and bytes of the instruction at `address`.
  std::pair<std::string, std::string> InstructionText(std::int64_t address, int* length);

  // A read as the accessors make it: a word moved in place, or the counts
  // brought up to date for the device or the full path that serves it.
  template <bool Instruction>
  AMBREL_HOT_INLINE std::uint8_t BusRead(StepClock& k, std::uint16_t addr) {
    if (const memory::Word* p = bus_.DirectRead(addr)) [[likely]] return CpuBus::MoveUnmarked(p);
    Sync(k);
    const std::uint8_t v = Instruction ? bus_.ReadInstructionIndirect(addr) : bus_.ReadIndirect(addr);
    Resume(k);
    return v;
  }
  // The cycle that reaches the device's bound after `run` quiet ones: the
  // counts brought up to date, the device's Increment(1); gives the room
  // from there.
  [[gnu::noinline]] std::int64_t FullTick(std::int64_t run);
  // Takes a pending RequestModel.
  void TakeModelRequest();
  // The end of a batch's instruction whose end has work: when it is the
  // recorder's alone, does it as EndStep would (true); else nothing
  // (false), and the batch ends with EndStep.
  [[gnu::noinline]] bool BatchRecordWork();
  // RecordRegistersBefore's look at the step's end: the copy starts when
  // the device's next full cycle is near the recorder's reading.
  [[gnu::noinline]] void WatchRecordDue();
  // Copies the registers into RecRegisters.
  AMBREL_HOT_INLINE void TakeRecRegisters() {
    // Field by field, each a single 8-byte load: a wider load spanning two
    // of the instruction's own fresh stores would stall on store forwarding
    // (the compiler would otherwise merge neighbouring fields).
    auto one = [](const std::int64_t& v) { return __atomic_load_n(&v, __ATOMIC_RELAXED); };
    RecRegisters.Y = one(Y);
    RecRegisters.PC = one(PC);
    RecRegisters.SP = one(SP);
    RecRegisters.X = one(X);
    RecRegisters.P = one(P);
    RecRegisters.GlobalCycles = one(GlobalCycles);
    RecRegisters.A = one(A);
    RecRegisters.RealSpeed = one(RealSpeed);
  }

  std::atomic<bool> cmos_{false};
  std::atomic<bool> tell_jumps_{false};
  // RequestModel's chip waiting for the boundary: -1 none, 0 NMOS, 1 CMOS.
  AttentionFlag<int> model_request_{&attention_, -1};
  CpuBus bus_;
  interfaces::Countable* io_ = nullptr;
  interfaces::Countable* tick_io_ = &NoDevice();  // io_, or the no-op device
  // The device's quiet count (see Countable::Quiet), or our own count with
  // a bound that calls the device always (one without a quiet count) or
  // never (no device).
  static const std::atomic<std::int64_t> kCallAlways, kCallNever;
  std::int64_t own_count_ = 0;
  // RecordRegistersBefore's reading, in the device's quiet count.
  static constexpr std::int64_t kNoRecordDue = INT64_MIN;
  std::int64_t rec_due_ = kNoRecordDue;
  std::int64_t* quiet_count_ = &own_count_;
  const std::atomic<std::int64_t>* quiet_until_ = &kCallNever;
  AttentionFlag<bool> halted_{&attention_, true};
  // The processor signal as last seen (the attachment it told of and the
  // user interrupt still to be looked at are bits of end_work_).
  std::uint32_t signal_seen_ = 0;
  bool SignalMoved() const {
    return settings::ProcessorSignal.load(std::memory_order_relaxed) != signal_seen_;
  }
  bool Attached() const { return (end_work_.load(std::memory_order_relaxed) & kEndReport) != 0; }
  void SetEndWork(std::uint8_t bit, bool on) {
    if (on) {
      end_work_.fetch_or(bit, std::memory_order_relaxed);
    } else {
      end_work_.fetch_and(static_cast<std::uint8_t>(~bit), std::memory_order_relaxed);
    }
  }
  std::atomic<bool> request_interrupt_{false};
  std::atomic<bool> request_nmi_{false};
  std::atomic<std::uint32_t> irq_sources_{0};
  std::atomic<std::int64_t> irq_rose_at_{0};
  std::int64_t short_branch_end_ = -1;
  // I as the last instruction's poll saw it (IFlagSetLate), -1 when P's.
  std::int64_t irq_poll_i_ = -1;
  const std::atomic<std::int64_t>* ticks_ = &CPUTickCounter();
  std::FILE* ff_ = nullptr;  // the core's own trace file
  std::mutex events_mu_;
  // The lock requests of other threads and the table as they leave it.
  mutable std::mutex lock_mu_;
  std::vector<std::pair<std::int64_t, std::optional<std::uint64_t>>> lock_requests_;
  std::map<std::int64_t, std::uint64_t> lock_view_;
  void TakeLockRequests();
  std::vector<servicebus::ServiceBusRequest> events_;  // injected bus requests

  // The debugger's watch: the watcher and the calls to it under way, the
  // published watch (under watch_mu_, counted by watch_version_) and the
  // core's own copy, the history ring, the PC the next entry records (-1:
  // none) and whether the current pause was told.
  std::atomic<DebugWatcher*> watcher_{nullptr};
  std::atomic<int> watcher_calls_{0};
  std::mutex watch_mu_;
  std::shared_ptr<const DebugWatch> published_watch_;
  std::atomic<std::uint32_t> watch_version_{0};
  std::uint32_t watch_seen_ = 0;
  std::shared_ptr<const DebugWatch> watch_;
  // watch_, or an empty watch, while kEndQuiet is set.
  const DebugWatch* quiet_watch_ = nullptr;
  std::atomic<bool> state_wanted_{false};
  std::array<std::atomic<std::uint16_t>, kHistory> history_{};
  std::atomic<std::uint64_t> history_count_{0};
  std::int64_t history_pc_ = -1;
  bool pause_told_ = false;

  // Register requests of other tasks (SetRegister, StateBetween): the
  // writes waiting, the tickets asked and served, and the copy made when
  // they were served, all under regs_mu_; regs_wanted_ raises attention.
  struct RegisterWrite {
    int reg;  // 0 A, 1 X, 2 Y, 3 P, 4 PC, 5 SP
    std::int64_t value;
    bool flip;
  };
  std::optional<debugtypes::CPUState> ServeRegisters(std::optional<RegisterWrite> write,
                                                     std::chrono::milliseconds wait);
  // On the core's task between instructions (or for a halted core).
  [[gnu::noinline]] void TakeRegisterRequests();
  void TakeRegisterRequestsLocked();
  AttentionFlag<bool> regs_wanted_{&attention_, false};
  std::mutex regs_mu_;
  std::condition_variable regs_cv_;
  std::vector<RegisterWrite> reg_writes_;
  std::uint64_t regs_asked_ = 0, regs_served_ = 0;
  debugtypes::CPUState regs_copy_;
};

inline int Core6502::FetchExecute() {
  // The common step: nothing to attend to and the opcode on a plain page.
  // Everything else takes the full step, which looks at each condition.
  const std::int64_t pc0 = PC;
  const memory::Word* page = bus_.PlainCodePage(static_cast<std::uint16_t>(pc0));
  // An attached debugger takes this step too: its queued requests raise
  // the attention word, and the end of the step reports to it.
  if (((settings::ProcessorSignal.load(std::memory_order_relaxed) ^ signal_seen_) |
       attention_.load(std::memory_order_relaxed)) != 0 ||
      page == nullptr) [[unlikely]]
    return FetchExecuteFull();
  // The firmware mark is left as it stands: only the full path's opcode
  // fetch looks at it, and that clears it first (CpuBus::ReadOpcode).
  const int opcode = static_cast<std::uint8_t>(memory::LoadWord(page[pc0 & 0xFF]));
  PC = (pc0 + 1) & 0xFFFF;
  opcode_ = static_cast<std::uint8_t>(opcode);
  return steps_[opcode](*this);
}

}  // namespace ambrel::mos6502
