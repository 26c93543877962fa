/*
 * Emulates two timers, two ports and the interrupt logic of a 6522. Time enters through the two
 * timer functions, which set bits in ifr; register accesses set latches, arm timers and clear
 * flags. Both paths end in UpdateIRQ, which compares ifr with ier and drives the processor's line.
 * A write to a timer's high counter byte only requests a reload, which the next counted cycle
 * carries out.
 */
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

// irqOut remembers the level last reported, so the processor is called only when it changes. Call
// this after any change to ifr or ier; a null cpu is allowed.
void R6522::UpdateIRQ() {
  const bool on = (ifr & ier & 0x7F) != 0;
  if (on == irqOut) return;
  irqOut = on;
  if (cpu != nullptr) cpu->SetIRQSource(IRQSource, on);
}

// A counter at c passes $FFFF on the (c+1)th cycle; a reload takes one
// cycle of its own, so a free-running period is latch + 2 cycles.
void R6522::AdvanceTimer1(std::int64_t n) {
  while (n > 0) {
    if (timer1reload) {
      timer1reload = false;
      timer1counter = timer1latch;
      --n;
      continue;
    }
    // Reaching 0 is not yet a pass: from 100, 100 cycles stop at 0 and the 101st goes on to $FFFF.
    if (n <= timer1counter) {
      timer1counter -= static_cast<int>(n);
      return;
    }
    n -= timer1counter + 1;
    timer1counter = 0xFFFF;
    // The counter reloads in both modes; one-shot, the flag is set once.
    if (timer1armed || timer1freerun) ifr |= kT1;
    if (!timer1freerun) timer1armed = false;
    timer1reload = true;
    // Whole periods more only set the flag again (free-running).
    const std::int64_t period = std::int64_t{timer1latch} + 2;
    // Leaves between 1 and period cycles to walk. With latch 100 the period is 102, so 205
    // remaining cycles become 1. A one-shot timer was disarmed above, so the skipped passes have
    // no flag to set.
    if (n > period) n -= (n - 1) / period * period;
  }
}

void R6522::AdvanceTimer2(std::int64_t n) {
  // The reload uses up one cycle. Advance guarantees n is at least 1 here, and an n of 0
  // afterwards leaves through the next test.
  if (timer2reload) {
    timer2reload = false;
    timer2counter = timer2latch;
    --n;
  }
  if (n <= timer2counter) {
    timer2counter -= static_cast<int>(n);
    return;
  }
  n -= timer2counter + 1;
  if (timer2armed) ifr |= kT2;
  timer2armed = false;
  // Unlike timer 1, this one runs on from $FFFF without taking the latch again, so only the
  // remainder modulo 65536 matters: 1 cycle left gives $FFFE.
  timer2counter = static_cast<int>((0xFFFF - n % 0x10000) & 0xFFFF);
}

// The answer holds only until the next register access, which may arm a timer or change a flag or
// enable bit. With latch 100 it is 102 while a reload is pending and 101 once the counter holds
// 100.
std::int64_t R6522::CyclesToInterrupt() const {
  std::int64_t due = kNoInterrupt;
  if (irqOut) return due;  // already low: no timer can change it
  if ((ier & kT1) && !(ifr & kT1) && (timer1armed || timer1freerun))
    due = timer1reload ? std::int64_t{timer1latch} + 2 : std::int64_t{timer1counter} + 1;
  if ((ier & kT2) && !(ifr & kT2) && timer2armed)
    due = std::min(due, timer2reload ? std::int64_t{timer2latch} + 2 : std::int64_t{timer2counter} + 1);
  return due;
}

int R6522::ReadRegister(R6522Register r) {
  // Read is called once and its result kept for the trace, because reading a low counter byte
  // clears that timer's flag.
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
    case 0: {
      // Output pins read their register, input pins the port.
      const int in = dataDirectionB != 0xFF && recvB ? recvB() : 0;
      return ((orbReg & dataDirectionB) | (in & ~dataDirectionB)) & 0xFF;
    }
    case 1:
    case 15: {
      const int in = dataDirectionA != 0xFF && recvA ? recvA() : 0;
      return ((oraReg & dataDirectionA) | (in & ~dataDirectionA)) & 0xFF;
    }
    case 2: return dataDirectionB;
    case 3: return dataDirectionA;
    case 4:
      ifr &= ~kT1;
      UpdateIRQ();
      return timer1counter & 0xFF;
    case 5: return (timer1counter >> 8) & 0xFF;
    case 6: return timer1latch & 0xFF;
    case 7: return (timer1latch >> 8) & 0xFF;
    case 8:
      ifr &= ~kT2;
      UpdateIRQ();
      return timer2counter & 0xFF;
    case 9: return (timer2counter >> 8) & 0xFF;
    case 10: return sr;
    case 11: return acr;
    case 12: return pcr;
    // Bit 7 is worked out on each read, since ifr itself holds only bits 0-6.
    case 13: return ifr | ((ifr & ier & 0x7F) != 0 ? 0x80 : 0);
    case 14: return 0x80 | ier;
    default: return 0;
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
      orbReg = v;
      if (dataDirectionB != 0 && sendB) sendB(v & dataDirectionB);
      break;
    case 1:
    case 15:
      oraReg = v;
      if (dataDirectionA != 0 && sendA) sendA(v & dataDirectionA);
      break;
    case 2: dataDirectionB = v; break;
    case 3: dataDirectionA = v; break;
    case 4:
    case 6: timer1latch = (timer1latch & 0xFF00) | v; break;
    // The high byte completes the latch and starts the timer, so the low byte has to be written
    // first. Register 7 fills the same latch and clears the flag but leaves the count running.
    case 5:
      timer1latch = (v << 8) | (timer1latch & 0xFF);
      ifr &= ~kT1;
      timer1reload = true;
      timer1armed = true;
      break;
    case 7:
      timer1latch = (v << 8) | (timer1latch & 0xFF);
      ifr &= ~kT1;
      break;
    case 8: timer2latch = v; break;
    case 9:
      timer2latch = (v << 8) | (timer2latch & 0xFF);
      ifr &= ~kT2;
      timer2reload = true;
      timer2armed = true;
      break;
    case 10: sr = v; break;
    case 11:
      acr = v;
      timer1freerun = (v & 0x40) != 0;
      break;
    case 12: pcr = v; break;
    // Ones clear flags: writing $40 acknowledges timer 1 and leaves timer 2's flag alone.
    case 13: ifr &= ~v; break;
    case 14:
      // Bit 7 chooses between setting and clearing the enable bits that are 1 in the rest: $C0
      // enables timer 1, $40 disables it, and $7F disables everything.
      if (v & 0x80) {
        ier |= v & 0x7F;
      } else {
        ier &= ~v;
      }
      break;
    default: break;
  }
  UpdateIRQ();
}

std::array<std::uint8_t, R6522::kStateSize> R6522::Bytes() const {
  auto lo = [](int v) { return static_cast<std::uint8_t>(v & 0xFF); };
  auto hi = [](int v) { return static_cast<std::uint8_t>((v >> 8) & 0xFF); };
  // An enabled, armed one-shot timer 1 with no flag or reload pending gives $48. FromBytes must
  // use the same bits and byte order.
  const std::uint8_t flags = static_cast<std::uint8_t>(
      ((ier & kT1) ? 0x40 : 0) | ((ifr & kT1) ? 0x20 : 0) | (timer1freerun ? 0x10 : 0) |
      (timer1armed ? 0x08 : 0) | ((ier & kT2) ? 0x04 : 0) | ((ifr & kT2) ? 0x02 : 0) |
      (timer2armed ? 0x01 : 0) | (timer1reload ? 0x80 : 0));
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
  ier = ((f & 0x40) ? kT1 : 0) | ((f & 0x04) ? kT2 : 0);
  ifr = ((f & 0x20) ? kT1 : 0) | ((f & 0x02) ? kT2 : 0);
  timer1freerun = f & 0x10;
  acr = timer1freerun ? 0x40 : 0;
  timer1armed = f & 0x08;
  timer2armed = f & 0x01;
  timer1reload = f & 0x80;
  timer2reload = false;
  timer1latch = b[7] | (b[8] << 8);
  timer1counter = b[9] | (b[10] << 8);
  timer2latch = b[11] | (b[12] << 8);
  timer2counter = b[13] | (b[14] << 8);
  // Comes last so that the line follows the restored flags and enables; irqOut is not among the
  // state bytes.
  UpdateIRQ();
}

}  // namespace ambrel::common
