// The parts of a MOS 6522 VIA that sound cards use: two 8-bit ports with
// their data-direction registers (a port is not pins: writes call an output
// function, reads an input function the owner supplies), timer 1 one-shot
// or free-running, timer 2 one-shot, and the two timers' interrupt flag and
// enable bits. The shift register, PCR and handshake lines are not
// modelled. A timer interrupt pulls the processor's IRQ line.
//
// DoCycle counts one CPU cycle; Advance counts many at once with the same
// result, underflows and interrupts included, and CyclesToInterrupt says
// how far its owner may let the chip fall behind before a timer could pull
// the IRQ line. No allocation. Everything runs on the machine's task.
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

  void DoCycle() {
    if (timer1running && --timer1counter < 0) Timer1Underflow();
    if (timer2running && --timer2counter < 0) Timer2Underflow();
  }
  // n cycles at once, as n DoCycle calls would leave the chip.
  void Advance(std::int64_t n) {
    if (timer1running) AdvanceTimer1(n);
    if (timer2running) AdvanceTimer2(n);
  }
  // Cycles until a timer whose interrupt is enabled underflows (at that
  // cycle's count it pulls the line), or kNoInterrupt.
  std::int64_t CyclesToInterrupt() const;
  static constexpr std::int64_t kNoInterrupt = std::int64_t{1} << 40;
  int ReadRegister(R6522Register r);
  void WriteRegister(R6522Register r, int value);
  // 15 state bytes; FromBytes ignores a shorter list.
  static constexpr std::size_t kStateSize = 15;
  std::array<std::uint8_t, kStateSize> Bytes() const;
  void FromBytes(std::span<const std::uint8_t> b);

  int oraReg = 0, iraReg = 0, orbReg = 0, irbReg = 0;
  int dataDirectionA = 0, dataDirectionB = 0;
  bool timer1interruptEnabled = false, timer1IRQ = false;
  int timer1latch = 0x1FFF, timer1counter = 0;
  bool timer1freerun = true, timer1running = true;
  // The chip comes up with every interrupt source disabled (IER 0).
  bool timer2interruptEnabled = false, timer2IRQ = false;
  int timer2latch = 0, timer2counter = 0;
  bool timer2running = false;
  std::function<void(int)> sendA, sendB;
  std::function<int()> recvA, recvB;
  std::string label;
  int IOBaseAddress = 0;
  Interruptable* cpu;

 private:
  void AdvanceTimer1(std::int64_t n);
  void AdvanceTimer2(std::int64_t n);
  void Timer1Underflow();
  void Timer2Underflow();
  int Read(R6522Register r);
};

}  // namespace ambrel::common
