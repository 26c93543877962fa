// The process-wide processor tick: a counter that a ticker thread advances
// every 3 ms, 333 times a second. Run slices pace themselves against it so
// that the loops never read the clock per instruction.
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

}  // namespace ambrel::mos6502
