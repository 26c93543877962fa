#include "core/hardware/common/r6522.h"

#include <algorithm>
#include <cstdio>

#include "core/hardware/common/interruptable.h"
#include "core/settings/settings.h"
#include "fmt/format.h"

namespace ambrel::common {

std::string R6522RegisterName(R6522Register r) {
  static const char* const kNames[] = {"ORB", "ORA", "DDRB", "DDRA", "T1CL", "T1CH",
                                       "T1LL", "T1LH", "T2CL", "T2CH", "SR", "ACR",
                                       "PCR", "IFR", "IER", "ORAH"};
  return r >= 0 && r < 16 ? kNames[r] : "INVALID";
}

R6522::R6522(std::string lbl, Interruptable* c) : label(std::move(lbl)), cpu(c) {}

void R6522::Timer1Underflow() {
  timer1counter = timer1latch;
  if (!timer1freerun) timer1running = false;
  if (timer1interruptEnabled) {
    timer1IRQ = true;
    if (cpu != nullptr) cpu->PullIRQLine();
  }
}

void R6522::Timer2Underflow() {
  timer2running = false;
  timer2counter = timer2latch;
  if (timer2interruptEnabled) {
    timer2IRQ = true;
    if (cpu != nullptr) cpu->PullIRQLine();
  }
}

// A counter at c underflows on the (c+1)th cycle and is reloaded with the
// latch; a free-running timer then underflows every latch+1 cycles.
void R6522::AdvanceTimer1(std::int64_t n) {
  if (timer1counter >= n) {
    timer1counter -= static_cast<int>(n);
    return;
  }
  n -= timer1counter + 1;
  Timer1Underflow();
  if (!timer1running) return;
  const std::int64_t period = std::int64_t{timer1latch} + 1;
  // Further underflows in the same span only reload the counter and set
  // the flag and the line again.
  if (n >= period) Timer1Underflow();
  timer1counter -= static_cast<int>(n % period);
}

void R6522::AdvanceTimer2(std::int64_t n) {
  if (timer2counter >= n) {
    timer2counter -= static_cast<int>(n);
    return;
  }
  Timer2Underflow();
}

std::int64_t R6522::CyclesToInterrupt() const {
  std::int64_t due = kNoInterrupt;
  if (timer1running && timer1interruptEnabled) due = std::int64_t{timer1counter} + 1;
  if (timer2running && timer2interruptEnabled)
    due = std::min(due, std::int64_t{timer2counter} + 1);
  return due;
}

int R6522::ReadRegister(R6522Register r) {
  const int v = Read(r);
  if (settings::TraceVIA.load()) [[unlikely]]
    std::fputs(fmt::Sprintf("6522TRACE: %s: ReadRegister %s ($%.4x+%d) -> $%.2x\n", label,
                            R6522RegisterName(r), IOBaseAddress, r, v)
                   .c_str(),
               stdout);
  return v;
}

int R6522::Read(R6522Register r) {
  switch (r) {
    case 0:
      if (dataDirectionB == 0xFF || !recvB) return 0;
      return recvB() & (dataDirectionB ^ 0xFF);
    case 1:
    case 15:
      if (dataDirectionA == 0xFF || !recvA) return 0;
      return recvA() & (dataDirectionA ^ 0xFF);
    case 2: return dataDirectionB;
    case 3: return dataDirectionA;
    case 4: timer1IRQ = false; return timer1counter & 0xFF;
    case 5: return (timer1counter >> 8) & 0xFF;
    case 6: return timer1latch & 0xFF;
    case 7: return (timer1latch >> 8) & 0xFF;
    case 8: timer2IRQ = false; return timer2counter & 0xFF;
    case 9: return (timer2counter >> 8) & 0xFF;
    case 11: return timer1freerun ? 0x40 : 0;
    case 13: {
      int v = (timer1IRQ ? 0x40 : 0) | (timer2IRQ ? 0x20 : 0);
      return v != 0 ? v | 0x80 : 0;
    }
    case 14:
      return 0x80 | (timer1interruptEnabled ? 0x40 : 0) | (timer2interruptEnabled ? 0x20 : 0);
    default: return 0;  // SR, PCR and numbers above 15
  }
}

void R6522::WriteRegister(R6522Register r, int value) {
  if (settings::TraceVIA.load()) [[unlikely]]
    std::fputs(fmt::Sprintf("6522TRACE: %s: WriteRegister $%.2x -> %s ($%.4x+%d)\n", label,
                            value, R6522RegisterName(r), IOBaseAddress, r)
                   .c_str(),
               stdout);
  const int v = value & 0xFF;
  switch (r) {
    case 0:
      if (dataDirectionB != 0 && sendB) sendB(v & dataDirectionB);
      break;
    case 1:
    case 15:
      if (dataDirectionA != 0 && sendA) sendA(v & dataDirectionA);
      break;
    case 2: dataDirectionB = v; break;
    case 3: dataDirectionA = v; break;
    // A T1CL write leaves the latch alone; programs set the low byte through T1LL.
    case 4: break;
    case 5:
      timer1latch = v * 256 + (timer1latch & 0xFF);
      timer1IRQ = false;
      timer1counter = timer1latch;
      timer1running = true;
      break;
    case 6: timer1latch = (timer1latch & 0xFF00) | v; break;
    case 7:
      timer1latch = (v << 8) | (timer1latch & 0xFF);
      timer1IRQ = false;
      break;
    case 8: timer2latch = (timer2latch & 0xFF00) | v; break;
    case 9:
      timer2latch = v * 256 + (timer2latch & 0xFF);
      timer2IRQ = false;
      timer2counter = timer2latch;
      timer2running = true;
      timer1running = true;
      break;
    case 11:
      timer1freerun = (v & 0x40) != 0;
      if (timer1freerun) timer1running = true;
      break;
    case 13:
      if (v & 0x40) timer1IRQ = false;
      if (v & 0x20) timer2IRQ = false;
      break;
    case 14:
      if (v & 0x40) timer1interruptEnabled = (v & 0x80) != 0;
      if (v & 0x20) timer2interruptEnabled = (v & 0x80) != 0;
      break;
    default: break;  // SR, PCR and numbers above 15
  }
}

std::array<std::uint8_t, R6522::kStateSize> R6522::Bytes() const {
  auto lo = [](int v) { return static_cast<std::uint8_t>(v & 0xFF); };
  auto hi = [](int v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); };
  const std::uint8_t flags = static_cast<std::uint8_t>(
      (timer1interruptEnabled ? 0x40 : 0) | (timer1IRQ ? 0x20 : 0) | (timer1freerun ? 0x10 : 0) |
      (timer1running ? 0x08 : 0) | (timer2interruptEnabled ? 0x04 : 0) | (timer2IRQ ? 0x02 : 0) |
      (timer2running ? 0x01 : 0));
  return {lo(oraReg),        lo(iraReg),       lo(orbReg),         lo(irbReg),
          lo(dataDirectionA), lo(dataDirectionB), flags,           lo(timer1latch),
          hi(timer1latch),   lo(timer1counter), hi(timer1counter), lo(timer2latch),
          hi(timer2latch),   lo(timer2counter), hi(timer2counter)};
}

void R6522::FromBytes(std::span<const std::uint8_t> b) {
  if (b.size() < kStateSize) return;
  oraReg = b[0];
  iraReg = b[1];
  orbReg = b[2];
  irbReg = b[3];
  dataDirectionA = b[4];
  dataDirectionB = b[5];
  const int f = b[6];
  timer1interruptEnabled = f & 0x40;
  timer1IRQ = f & 0x20;
  timer1freerun = f & 0x10;
  timer1running = f & 0x08;
  timer2interruptEnabled = f & 0x04;
  timer2IRQ = f & 0x02;
  timer2running = f & 0x01;
  timer1latch = b[7] | (b[8] << 8);
  timer1counter = b[9] | (b[10] << 8);
  timer2latch = b[11] | (b[12] << 8);
  timer2counter = b[13] | (b[14] << 8);
}

}  // namespace ambrel::common
