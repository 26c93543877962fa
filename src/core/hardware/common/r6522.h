// The parts of a MOS 6522 VIA that sound cards use: two 8-bit ports with
// their data-direction registers (a port is not pins: writes call an output
// function, reads an input function the owner supplies), the two timers
// and the interrupt flag and enable registers, as the data sheet has them:
//  - timer 1 counts down every cycle from the value written (T1C-H loads
//    the latch into the counter, T1C-L and T1L-L write the low latch); it
//    reaches 0, then $FFFF, and sets its flag on that cycle, then reloads
//    the latch, so a period is N + 2 cycles. It counts on in both modes:
//    free-running sets the flag at every pass, one-shot once per T1C-H
//    write.
//  - timer 2 always counts down the same way and sets its flag once per
//    T2C-H write (no pulse counting).
//  - IRQ = OR over (IFR AND IER), recomputed at every change; IFR bit 7
//    reads that OR, IER bit 7 reads 1.
// The shift register, PCR and the handshake lines are not modelled (their
// flags never set; IER keeps their enable bits).
//
// DoCycle counts one CPU cycle; Advance counts many at once with the same
// result, and CyclesToInterrupt says how far its owner may let the chip
// fall behind before its IRQ output could rise. No allocation. Everything
// runs on the machine's task.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace ambrel::common {

class Interruptable;

using R6522Register = int;
// "ORB", "ORA", ... "ORAH"; "INVALID" outside 0-15.
std::string R6522RegisterName(R6522Register r);

class R6522 {
 public:
  R6522(std::string label, Interruptable* cpu);

  void DoCycle() { Advance(1); }
  // n cycles at once, as n DoCycle calls would leave the chip.
  void Advance(std::int64_t n) {
    if (n <= 0) return;
    const int before = ifr;
    AdvanceTimer1(n);
    AdvanceTimer2(n);
    if (ifr != before) UpdateIRQ();
  }
  // Cycles until a timer sets a flag whose interrupt is enabled and not
  // yet flagged while the IRQ output is high (it falls at that cycle's
  // count), or kNoInterrupt.
  std::int64_t CyclesToInterrupt() const;
  static constexpr std::int64_t kNoInterrupt = std::int64_t{1} << 40;
  int ReadRegister(R6522Register r);
  void WriteRegister(R6522Register r, int value);
  // 15 state bytes; FromBytes ignores a shorter list.
  static constexpr std::size_t kStateSize = 15;
  std::array<std::uint8_t, kStateSize> Bytes() const;
  void FromBytes(std::span<const std::uint8_t> b);
  // The bit this chip's IRQ output sets in its processor's interrupt
  // sources (its owner picks one per chip).
  std::uint32_t IRQSource = 1;

  // IFR and IER bits.
  static constexpr int kT1 = 0x40, kT2 = 0x20;

  int oraReg = 0, iraReg = 0, orbReg = 0, irbReg = 0;
  int dataDirectionA = 0, dataDirectionB = 0;
  int timer1latch = 0xFFFF, timer1counter = 0xFFFF;
  bool timer1freerun = false;
  // Timer 1 sets its flag at its next pass through $FFFF (armed: always
  // when free-running, once per T1C-H write one-shot); after a reload
  // flag the counter takes the latch on the next cycle.
  bool timer1armed = false, timer1reload = false;
  int timer2latch = 0xFF, timer2counter = 0xFFFF;
  bool timer2armed = false, timer2reload = false;
  int ifr = 0, ier = 0;  // bits 0-6
  int acr = 0, pcr = 0, sr = 0;
  bool irqOut = false;
  std::function<void(int)> sendA, sendB;
  std::function<int()> recvA, recvB;
  std::string label;
  int IOBaseAddress = 0;
  Interruptable* cpu;

 private:
  void AdvanceTimer1(std::int64_t n);
  void AdvanceTimer2(std::int64_t n);
  void UpdateIRQ();
  int Read(R6522Register r);
};

}  // namespace ambrel::common
