#include "core/hardware/cpu/mos6502/core6502.h"

#include <cstdio>

#include "core/interfaces/countable.h"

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
    : Opref(cmos ? CmosTable() : NmosTable()), cmos_(cmos), model_(cmos ? "65C02" : "6502") {}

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
  c->IgnoreILL = true;
  return c;
}

void Core6502::IncrementIO(std::int64_t n) { io_->Increment(n); }

void Core6502::Init() { SetHalted(false); }

void Core6502::PullIRQLine() {
  request_interrupt_.store(true, std::memory_order_relaxed);
  P &= ~kFlagB;
}

void Core6502::PullNMILine() { request_nmi_.store(true, std::memory_order_relaxed); }

void Core6502::TakeInterrupt(std::int64_t vector) {
  // Two internal cycles in which the chip reads the next opcode and does
  // not take it, then the return state; the pushed status has B clear.
  DummyRead(PC);
  DummyRead(PC);
  Push(PC >> 8);
  Push(PC & 0xFF);
  Push((P & ~kFlagB) | kFlagR);
  P |= kFlagI;
  if (cmos_) P &= ~kFlagD;
  std::int64_t lo = FetchByteAddr(vector);
  PC = lo | (std::int64_t{FetchByteAddr(vector + 1)} << 8);
}

void Core6502::CheckIRQLine() {
  if (request_nmi_.load(std::memory_order_relaxed)) {
    request_nmi_.store(false, std::memory_order_relaxed);
    TakeInterrupt(0xFFFA);
    return;
  }
  if (!request_interrupt_.load(std::memory_order_relaxed)) return;
  // The line is masked while I is set, whatever else P holds.
  if (P & kFlagI) return;
  request_interrupt_.store(false, std::memory_order_relaxed);
  TakeInterrupt(0xFFFE);
}

void Core6502::Reset() {
  A = X = Y = 0;
  PC = bus_.Peek(0xFFFC) | (std::int64_t{bus_.Peek(0xFFFD)} << 8);
  SP = 0x1FF;
  P = (P & kFlagZ) | kFlagI;
  GlobalCycles = 0;
}

void Core6502::HandleReset() {
  std::int64_t lo = FetchByteAddr(0xFFFC);
  PC = lo | (std::int64_t{FetchByteAddr(0xFFFD)} << 8);
}

void Core6502::Break() {
  Push(PC >> 8);
  Push(PC & 0xFF);
  Push(P | kFlagB | kFlagR);
  std::int64_t lo = FetchByteAddr(0xFFFC);
  PC = lo | (std::int64_t{FetchByteAddr(0xFFFD)} << 8);
}

void Core6502::PostJump(std::int64_t, std::int64_t, const char*) {}

void Core6502::AfterRTS() {}

void Core6502::AfterRTI() {}

void Core6502::TraceVIA(const char*) {}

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
      FetchWordPC(PC);
      if (prodos) PC = (PC + 3) & 0xFFFF;
      return it != shim.end() ? static_cast<int>(it->second(*this)) : 0;
    }
  }
  // The chip reads the low byte, pushes the address of the high byte and
  // reads the high byte last.
  std::int64_t lo = FetchBytePC(PC);
  DummyRead(SP);
  Push(PC >> 8);
  Push(PC & 0xFF);
  std::int64_t target = lo | (std::int64_t{FetchBytePC(PC)} << 8);
  PostJump(from, target, "JSR");
  PC = target;
  return 0;
}

int Core6502::FetchExecute() {
  AllowOperCycles = true;
  lastReadAddr = -1;
  if (ResetLine.load(std::memory_order_relaxed)) {
    if (ResetFunc) ResetFunc(*this);
    ResetLine.store(false, std::memory_order_relaxed);
    HandleReset();
  }
  CheckIRQLine();
  std::int64_t pc0 = PC;
  int opcode = FetchBytePC(PC);
  const Op6502& op = Opref[opcode];
  if (!op.Execute) {
    AllowOperCycles = false;
    if (IgnoreILL) return kContinue;
    SetHalted(true);
    PC = pc0;
    return kIllegalOpcode;
  }
  op.Execute(*this, op);
  AllowOperCycles = false;
  if (Halted()) return kHalt;
  return kContinue;
}

}  // namespace ambrel::mos6502
