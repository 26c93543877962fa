// The process-wide processor tick: a counter that a ticker thread advances
// every 3 ms, 333 times a second. Run slices pace themselves against it so
// that the loops never read the clock per instruction.
//
// The ticker ticks only while a run loop uses it: each loop holds a
// `TickerUse` while it runs, and once none has for about 300 ms the thread
// sleeps until the next one starts (an idle program wakes nobody 333 times
// a second). Pacing reads only differences of the counter, so a pause
// while no processor runs costs none of them time.
//
// Driven by: its own thread, started on the first call of `CPUTicks` and
// stopped when the process ends. Read from any task.
#pragma once

#include <atomic>
#include <cstdint>

namespace ambrel::mos6502 {

inline constexpr std::int64_t TicksPerSecond = 333;

// The counter itself (the ticker runs once this has been called).
const std::atomic<std::int64_t>& CPUTickCounter();
inline std::int64_t CPUTicks() { return CPUTickCounter().load(std::memory_order_relaxed); }

// Keeps the ticker ticking for as long as it lives (held by a run loop or
// a slice).
class TickerUse {
 public:
  TickerUse();
  ~TickerUse();
  TickerUse(const TickerUse&) = delete;
  TickerUse& operator=(const TickerUse&) = delete;
};

// Whether the ticker thread is asleep for want of users (for tests).
bool TickerIdle();

}  // namespace ambrel::mos6502
