#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/cpu/mos6502/exec.h"

#include <cstdio>
#include <limits>

#include "core/memory/input_view.h"
#include "fmt/console.h"
#include "core/interfaces/countable.h"
#include "core/interfaces/processor_host.h"
#include "core/settings/settings.h"

namespace ambrel::mos6502 {

std::string StopReasonText(int reason) {
  switch (reason) {
    case kContinue: return "Continue";
    case kHalt: return "Halt";
    case kBreakpoint: return "Breakpoint";
    case kMemoryBreakpoint: return "Memory Breakpoint";
    case kBreakInterrupt: return "Break Interrupt";
    case kIllegalOpcode: return "Illegal Opcode";
    case kMemoryViolation: return "Memory Violation";
    case kUserInterrupt: return "User Interrupt";
    case kSleep: return "Sleep";
  }
  return "Unknown";
}

Core6502::Core6502(bool cmos)
    : Opref(cmos ? CmosTable() : NmosTable()), cmos_(cmos) {
  steps_ = cmos ? CmosSteps() : NmosSteps();
  // The first instruction reads the watched settings.
  signal_seen_ = settings::ProcessorSignal.load() - 1;
}

namespace {
void SetUp(Core6502& c, std::int64_t a, std::int64_t x, std::int64_t y, std::int64_t pc,
           std::int64_t p, std::int64_t sp) {
  c.A = a & 0xFF;
  c.X = x & 0xFF;
  c.Y = y & 0xFF;
  c.PC = pc & 0xFFFF;
  c.P = p & 0xFF;
  c.SP = (sp & 0xFF) | 0x100;
  c.InitialSP = c.SP;
}
}  // namespace

std::unique_ptr<Core6502> Core6502::NewCore6502(std::int64_t a, std::int64_t x, std::int64_t y,
                                                std::int64_t pc, std::int64_t p,
                                                std::int64_t sp) {
  std::unique_ptr<Core6502> c(new Core6502(false));
  SetUp(*c, a, x, y, pc, p, sp);
  return c;
}

std::unique_ptr<Core6502> Core6502::NewCore65C02(std::int64_t a, std::int64_t x, std::int64_t y,
                                                 std::int64_t pc, std::int64_t p,
                                                 std::int64_t sp) {
  std::unique_ptr<Core6502> c(new Core6502(true));
  SetUp(*c, a, x, y, pc, p, sp);
  c->IgnoreILL = !settings::StopOnIllegal65C02.load();
  return c;
}

void Core6502::IncrementIO(std::int64_t n) { io_->Increment(n); }

void Core6502::Init() {
  Suspended.store(false);
  SuspendAcknowledged.store(true);
  SetHalted(false);
  RestartPacing();
  // MemIndex is set by now: the next instruction reads the watched
  // settings for this slot.
  signal_seen_ = settings::ProcessorSignal.load() - 1;
  if (InitFunc) InitFunc(*this);
  LockValue.clear();
  {
    std::lock_guard<std::mutex> l(lock_mu_);
    lock_requests_.clear();
    lock_view_.clear();
  }
}

void Core6502::CalcTiming() {
  double x = static_cast<double>(BaseSpeed) * Warp;
  RealSpeed = static_cast<std::int64_t>(x);
  chunktime = RealSpeed / TicksPerSecond;
  if (io_) io_->AdjustClock(RealSpeed);
}

bool Core6502::CheckWarp() {
  if (Warp == PrevWarp) return false;
  if (UserWarpMode && !settings::UserCanChangeSpeed.load()) return false;
  PrevWarp = Warp;
  CalcTiming();
  RestartPacing();
  return true;
}

void Core6502::SetWarpUser(double x) {
  settings::FastWarp.store(x >= 8);
  Warp = UserWarp = x;
  UserWarpMode = x != 1;
}

void Core6502::PullIRQLine() {
  // Only the request flag: P belongs to the core's own task, and the mask
  // test looks at I alone.
  request_interrupt_.store(true, std::memory_order_relaxed);
  RaiseAttention();
}

void Core6502::SetIRQSource(unsigned bit, bool asserted) {
  if (asserted) {
    // The bus cycle it rose in: the chip polls the line in the last cycle
    // of an instruction, before the cycle's own change is seen.
    irq_rose_at_.store(GlobalCycles, std::memory_order_relaxed);
    irq_sources_.fetch_or(bit, std::memory_order_relaxed);
    RaiseAttention();
  } else {
    irq_sources_.fetch_and(~bit, std::memory_order_relaxed);
  }
}

void Core6502::PullNMILine() {
  request_nmi_.store(true, std::memory_order_relaxed);
  RaiseAttention();
}

void Core6502::TakeInterrupt(std::int64_t vector) {
  // Two internal cycles in which the chip reads the next opcode and does
  // not take it, then the return state; the pushed status has B clear.
  StepClock k = Resumed();
  DummyRead(k, PC);
  DummyRead(k, PC);
  Push(k, PC >> 8);
  Push(k, PC & 0xFF);
  Push(k, (P & ~kFlagB) | kFlagR);
  P |= kFlagI;
  if (cmos_) P &= ~kFlagD;
  std::int64_t lo = FetchByteAddr(k, vector);
  PC = lo | (std::int64_t{FetchByteAddr(k, vector + 1)} << 8);
  Sync(k);
}

void Core6502::CheckIRQLine() {
  if (request_nmi_.load(std::memory_order_relaxed)) {
    request_nmi_.store(false, std::memory_order_relaxed);
    TakeInterrupt(0xFFFA);
    return;
  }
  // The I flag as the last instruction's poll saw it.
  const std::int64_t polledI = irq_poll_i_ >= 0 ? irq_poll_i_ : (P & kFlagI);
  irq_poll_i_ = -1;
  if (!request_interrupt_.load(std::memory_order_relaxed)) {
    if (irq_sources_.load(std::memory_order_relaxed) == 0) return;
    // A source that rose in the instruction's last cycle (the last two of a
    // taken branch within its page) is seen at the next boundary.
    const std::int64_t polled = GlobalCycles - (short_branch_end_ == GlobalCycles ? 1 : 0);
    if (irq_rose_at_.load(std::memory_order_relaxed) >= polled) return;
  }
  // The line is masked while I is set, whatever else P holds.
  if (polledI) return;
  request_interrupt_.store(false, std::memory_order_relaxed);
  TakeInterrupt(0xFFFE);
  if (settings::TraceCPU.load() && ff_) {
    std::fputs(fmt::Sprintf("IRQ -> $%.4x (I=%v, B=%v)\n", PC, (P & kFlagI) != 0,
                            (P & kFlagB) != 0).c_str(), ff_);
  }
  TraceVIA("6522TRACE: IRQ triggered\n");
}

void Core6502::Reset() {
  A = X = Y = 0;
  PC = bus_.Peek(0xFFFC) | (std::int64_t{bus_.Peek(0xFFFD)} << 8);
  SP = 0x1FF;
  P = (P & kFlagZ) | kFlagI;
  GlobalCycles = 0;
  RunState.store(kRun);
  RestartPacing();
}

void Core6502::HandleReset() {
  StepClock k = Resumed();
  std::int64_t lo = FetchByteAddr(k, 0xFFFC);
  PC = lo | (std::int64_t{FetchByteAddr(k, 0xFFFD)} << 8);
  Sync(k);
}

void Core6502::Break() {
  // Between instructions: the pushes and the vector's reads cost no cycle.
  PushByte(PC >> 8);
  PushByte(PC & 0xFF);
  PushByte(P | kFlagB | kFlagR);
  std::int64_t lo = ReadData(0xFFFC);
  PC = lo | (std::int64_t{ReadData(0xFFFD)} << 8);
}

void Core6502::PostJump(std::int64_t from, std::int64_t to, std::string_view kind) {
  if (Int && TellsJumps()) Int->PostJumpEvent(from, to, kind);
}

void Core6502::AfterRTI() {
  fmt::Printf("*** CPU: return from IRQ to 0x%.4x\n", PC);
  TraceVIA("6522TRACE: RTI instruction\n");
}

void Core6502::TraceVIA(const char* text) {
  if (settings::TraceVIA.load()) std::fputs(text, stdout);
}

int Core6502::DoJSR() {
  std::int64_t from = (PC - 1) & 0xFFFF;
  if (!shim.empty() || ROM || UseProDOS) {
    std::int64_t target = bus_.Peek(static_cast<std::uint16_t>(PC)) |
                          (std::int64_t{bus_.Peek(static_cast<std::uint16_t>(PC + 1))} << 8);
    auto it = shim.find(target);
    bool rom = it == shim.end() && ROM && ROM(target, Int, false);
    bool prodos = it == shim.end() && !rom && target == 0xBF00 && UseProDOS;
    if (it != shim.end() || rom || prodos) {
      PostJump(from, target, "JSR");
      StepClock k = Resumed();
      FetchWordPC(k, PC);
      Sync(k);
      if (prodos) PC = (PC + 3) & 0xFFFF;
      return it != shim.end() ? static_cast<int>(it->second(*this)) : 0;
    }
  }
  StepClock k = Resumed();
  const std::int64_t target = Exec::JsrCycles(*this, k);
  Sync(k);
  if (TellsJumps()) [[unlikely]] PostJump(from, target, "JSR");
  PC = target;
  return 0;
}

bool Core6502::AttentionLasts() const {
  // A masked IRQ waits for I to clear; a run state other than run and a
  // halt are looked at around every instruction.
  return request_interrupt_.load(std::memory_order_relaxed) ||
         irq_sources_.load(std::memory_order_relaxed) != 0 ||
         request_nmi_.load(std::memory_order_relaxed) ||
         RunState.load(std::memory_order_relaxed) != kRun || Halted();
}

const std::string& Core6502::Model() const {
  static const std::string kNmos = "6502", kCmos = "65C02";
  const int asked = model_request_.load(std::memory_order_acquire);
  return (asked < 0 ? cmos_.load() : asked == 1) ? kCmos : kNmos;
}

void Core6502::TakeModelRequest() {
  const int asked = model_request_.load(std::memory_order_acquire);
  if (asked < 0) return;
  const bool cmos = asked == 1;
  if (cmos != cmos_) {
    Opref = cmos ? CmosTable() : NmosTable();
    cmos_ = cmos;
    ApplyStops();
  }
  // Cleared after the change, so Model never names the old chip between.
  int expected = asked;
  model_request_.compare_exchange(expected, -1);
}

bool Core6502::AttendBefore() {
  attention_.exchange(0, std::memory_order_acquire);
  if (model_request_.load(std::memory_order_relaxed) >= 0) TakeModelRequest();
  if (ResetLine.load(std::memory_order_relaxed)) {
    if (ResetFunc) ResetFunc(*this);
    ResetLine.store(false, std::memory_order_relaxed);
    HandleReset();
    // The pacing window starts again at the reset, on the core's own task.
    RestartPacing();
  }
  if (ResetRequested.load(std::memory_order_relaxed)) {
    ResetRequested.store(false, std::memory_order_relaxed);
    GlobalCycles = 0;
    std::int64_t addr = ResetRequestedAddr.load(std::memory_order_relaxed);
    if (addr >= 0) PC = addr & 0xFFFF;
  }
  if (LockRequested.load(std::memory_order_relaxed)) TakeLockRequests();
  if (request_nmi_.load(std::memory_order_relaxed) ||
      request_interrupt_.load(std::memory_order_relaxed) ||
      irq_sources_.load(std::memory_order_relaxed) != 0 || irq_poll_i_ >= 0)
    CheckIRQLine();
  if (regs_wanted_.load(std::memory_order_relaxed)) TakeRegisterRequests();
  if (Attached()) {
    HandleInjected();
    // Whatever raised the attention may end the quiet run: this
    // instruction's end reports in full and looks again.
    SetEndWork(kEndQuiet, false);
  }
  if (AttentionLasts()) attention_.fetch_or(1, std::memory_order_relaxed);
  return RunState.load(std::memory_order_relaxed) != kPaused;
}

int Core6502::FetchExecuteFull() {
  lastReadAddr = -1;
  // What this path runs before a step (an interrupt, a firmware call) may
  // bring the recorder's reading before the watch of RecordRegistersBefore
  // could start the copy: it is taken here, between instructions.
  if (rec_due_ != kNoRecordDue && (end_work_.load(std::memory_order_relaxed) & kEndRecord) == 0) [[unlikely]]
    TakeRecRegisters();
  if (SignalMoved()) [[unlikely]]
    Resync();
  if (attention_.load(std::memory_order_relaxed) != 0 && !AttendBefore()) {
    if (Attached() && !pause_told_) [[unlikely]] {
      // The watcher hears of a pause once, with the registers as they
      // stand; the next history entry is the instruction run from here.
      pause_told_ = true;
      history_pc_ = PC;
      CallWatcher(WatchEvent::kPaused, static_cast<int>(PC), 0);
    }
    return kSleep;
  }
  const std::int64_t pc0 = PC;
  const auto [opcode, fw] = bus_.ReadOpcode(static_cast<std::uint16_t>(pc0));
  PC = (pc0 + 1) & 0xFFFF;
  if (attention_.load(std::memory_order_relaxed) != 0 &&
      RunState.load(std::memory_order_relaxed) == kStepOver) [[unlikely]]
    StepOverFetched(pc0, opcode);
  if (fw) [[unlikely]] {
    ClockTick();
    RunFirmware(*fw, pc0);
    return kContinue;
  }
  // The step counts the fetch's cycle, runs the instruction and ends it
  // (see Exec::Step); called last, so it returns straight to our caller.
  opcode_ = static_cast<std::uint8_t>(opcode);
  return steps_[opcode](*this);
}

void Core6502::StepOverFetched(std::int64_t pc0, int opcode) {
  if (StepOverAddr.load(std::memory_order_relaxed) < 0) StepOverAddr.store(pc0);
  if (StepOverSP.load(std::memory_order_relaxed) < 0) StepOverSP.store(SP);
  if (pc0 == StepOverAddr.load(std::memory_order_relaxed) && opcode != 0x20) {
    RunState.store(kSingleStep, std::memory_order_relaxed);
  }
}

bool Core6502::TakeUserInterrupt() {
  // The next instruction reads the signal again (and so the debugger's
  // attachment); this one ends here when the user interrupted.
  SetEndWork(kEndSignal, false);
  if (static_cast<unsigned>(MemIndex) < settings::kSlots &&
      settings::CPUUserInterrupt[MemIndex].load()) {
    settings::CPUUserInterrupt[MemIndex].store(false);
    return true;
  }
  return false;
}

int Core6502::EndWork() {
  if (Attached()) ReportAfterInstruction(opcode_);
  return EndStops();
}

int Core6502::EndStops() {
  // A halt and a pause both keep the attention word raised.
  if (attention_.load(std::memory_order_relaxed) != 0) {
    if (RunState.load(std::memory_order_relaxed) == kPaused) return kSleep;
    if (Halted()) return kHalt;
  }
  if ((end_work_.load(std::memory_order_relaxed) & kEndSignal) != 0 || SignalMoved()) {
    if (TakeUserInterrupt()) return kUserInterrupt;
  }
  return kContinue;
}

bool Core6502::InMachineMode() const { return MachineMode || settings::PureBoot(MemIndex); }

void Core6502::RunFirmware(memory::Firmware& fw, std::int64_t pc0) {
  // A slot card's firmware page serves the call natively.
  int pc = static_cast<int>(PC), a = static_cast<int>(A), x = static_cast<int>(X),
      y = static_cast<int>(Y), sp = static_cast<int>(SP), p = static_cast<int>(P);
  std::int64_t n = fw.FirmwareExec(static_cast<int>(pc0 & 0xFF), &pc, &a, &x, &y, &sp, &p);
  PC = pc & 0xFFFF;
  A = a & 0xFF;
  X = x & 0xFF;
  Y = y & 0xFF;
  SP = (sp & 0xFF) | 0x100;
  P = p & 0xFF;
  if (io_) io_->Increment(n);
  GlobalCycles += n;
}

void Core6502::Resync() {
  signal_seen_ = settings::ProcessorSignal.load(std::memory_order_acquire);
  const bool was = Attached();
  const bool now = DebuggerAttached();
  SetEndWork(kEndReport, now);
  // A read made before the report began is no instruction's to report.
  if (now != was) lastReadAddr = -1;
  // The next report is a full one, which looks whether the run is quiet.
  SetEndWork(kEndQuiet, false);
  // Newly attached: the debugger's queued requests are taken at once.
  if (now && !was) RaiseAttention();
  SetEndWork(kEndSignal, true);
}

std::int64_t Core6502::FullTick(std::int64_t run) {
  GlobalCycles += run + 1;
  *quiet_count_ += run;
  tick_io_->Increment(1);
  return Room();
}

bool Core6502::BatchRecordWork() {
  const std::uint32_t end = end_work_.load(std::memory_order_relaxed);
  if ((attention_.load(std::memory_order_relaxed) | (end & ~std::uint32_t{kEndRecordWork})) != 0) return false;
  if ((end & kEndRecord) != 0) {
    TakeRecRegisters();
  } else {
    WatchRecordDue();
  }
  return true;
}

void Core6502::WatchRecordDue() {
  // The next full cycle is at the device's bound, or the next cycle when
  // that has passed (every cycle full).
  const std::int64_t until = quiet_until_->load(std::memory_order_relaxed), now = *quiet_count_;
  const std::int64_t next = until > now ? until : now;
  // On the core's task, as RecordRegistersBefore.
  const std::uint8_t end = end_work_.load(std::memory_order_relaxed) & static_cast<std::uint8_t>(~kEndRecordWatch);
  if (next < rec_due_ - kRecordLead) {
    end_work_.store(end, std::memory_order_relaxed);
    return;
  }
  end_work_.store(end | kEndRecord, std::memory_order_relaxed);
  TakeRecRegisters();
}

const std::atomic<std::int64_t> Core6502::kCallAlways{std::numeric_limits<std::int64_t>::min()};
const std::atomic<std::int64_t> Core6502::kCallNever{std::numeric_limits<std::int64_t>::max()};

interfaces::Countable& Core6502::NoDevice() {
  class None final : public interfaces::Countable {
   public:
    void Increment(std::int64_t) override {}
    void AdjustClock(std::int64_t) override {}
    std::string ImA() override { return "none"; }
  };
  static None none;
  return none;
}

bool Core6502::DebuggerAttached() const {
  return settings::DebuggerEnabled.load() && settings::DebuggerAttachedSlot.load() == MemIndex + 1;
}

void Core6502::SetSpecialFlag(std::int64_t addr, std::uint64_t flags) {
  if (flags == 0) {
    SpecialFlag.erase(addr & 0xFFFF);
  } else {
    SpecialFlag[addr & 0xFFFF] = flags;
  }
  HasSpecialFlags = !SpecialFlag.empty();
}

void Core6502::CountRead(std::uint16_t addr) {
  auto it = SpecialFlag.find(addr);
  if (it == SpecialFlag.end() || !(it->second & kCountReads)) return;
  if (memory::MemoryMap* map = bus_.Map()) {
    memory::InputView(*map).IntBumpCounter(MemIndex, static_cast<int>((it->second >> 32) & 0xFF));
  }
}

bool Core6502::StoreChecks(std::uint16_t addr, std::int64_t value) {
  if (HasSpecialFlags) {
    auto it = SpecialFlag.find(addr);
    if (it != SpecialFlag.end()) {
      if ((it->second & kCountWrites) && bus_.Map()) {
        memory::InputView(*bus_.Map())
            .IntBumpCounter(MemIndex, static_cast<int>((it->second >> 32) & 0xFF));
      }
      // A locked address drops the write, and the write takes no cycle.
      if (it->second & kWriteLocked) return false;
    }
  }
  if (!LockValue.empty()) {
    auto it = LockValue.find(addr);
    if (it != LockValue.end() && it->second == static_cast<std::uint64_t>(value)) {
      LockValue.erase(it);
      {
        std::lock_guard<std::mutex> l(lock_mu_);
        lock_view_.erase(addr);
      }
      SetSpecialFlag(addr, SpecialFlag[addr] | kWriteLocked);
    }
  }
  if (Attached()) ReportWrite(addr, value & 0xFF);
  return true;
}

std::vector<int> Core6502::GetStack(int n) const {
  std::vector<int> out;
  for (std::int64_t a = SP + 1; a <= 0x1FF && static_cast<int>(out.size()) < n; ++a) {
    if (memory::MemoryMap* map = bus_.Map()) {
      out.push_back(static_cast<int>(map->ReadInterpreterMemory(MemIndex, static_cast<int>(a)) & 0xFF));
    } else {
      out.push_back(bus_.Peek(static_cast<std::uint16_t>(a)));
    }
  }
  return out;
}

void Core6502::RequestLock(std::int64_t addr, std::optional<std::uint64_t> value) {
  {
    std::lock_guard<std::mutex> l(lock_mu_);
    lock_requests_.emplace_back(addr & 0xFFFF, value);
    if (value) {
      lock_view_[addr & 0xFFFF] = *value;
    } else {
      lock_view_.erase(addr & 0xFFFF);
    }
  }
  LockRequested.store(true);
}

bool Core6502::LockHeld(std::int64_t addr) const {
  std::lock_guard<std::mutex> l(lock_mu_);
  return lock_view_.count(addr & 0xFFFF) != 0;
}

void Core6502::TakeLockRequests() {
  std::lock_guard<std::mutex> l(lock_mu_);
  LockRequested.store(false, std::memory_order_relaxed);
  for (const auto& [addr, value] : lock_requests_) {
    if (value) {
      LockValue[addr] = *value;
    } else {
      LockValue.erase(addr);
    }
  }
  lock_requests_.clear();
  lock_view_ = LockValue;
}

void Core6502::Inject(std::int64_t addr, const std::vector<std::uint8_t>& bytes) {
  for (std::uint8_t b : bytes) {
    auto a = static_cast<std::uint16_t>(addr++);
    if (memory::MemoryMap* map = bus_.Map()) {
      map->WriteInterpreterMemory(MemIndex, a, b);
    } else if (bus_.Flat()) {
      bus_.Flat()[a] = b;
    }
  }
}

}  // namespace ambrel::mos6502
