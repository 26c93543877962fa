// A device clocked by processor cycles: the I/O chip the processor core drives
// on every bus cycle, and the cards, cassette, recorder and Z80 machine that
// count time the same way.
//
// Cost: `Increment` is called once per bus cycle, so the processor core calls
// it through a concrete `final` type where it can, and a device whose common
// cycle only counts gives the core its count (`Quiet`) so that such a cycle
// makes no call at all; the interface is for wiring done once per slice or
// per device.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace ambrel::interfaces {

class Countable {
 public:
  virtual ~Countable() = default;
  // Advances the device by `cycles` processor cycles (1 per bus cycle, or
  // the whole count of a firmware routine at once).
  virtual void Increment(std::int64_t cycles) = 0;
  // The processor's new clock rate in Hz after a speed change.
  virtual void AdjustClock(std::int64_t hz) = 0;
  // The device's kind, for messages.
  virtual std::string ImA() = 0;

  // A device whose common cycle only counts may hand that count to the
  // processor: while *count is below *until a cycle only increments
  // *count, and the cycle that reaches the bound is an Increment(1), so
  // the device sees exactly what Increment(1) on every cycle gives. Asked
  // once when the device is wired; none (the default) means every cycle
  // is an Increment.
  struct QuietCount {
    std::int64_t* count = nullptr;
    const std::atomic<std::int64_t>* until = nullptr;
  };
  virtual QuietCount Quiet() { return {}; }
};

}  // namespace ambrel::interfaces
