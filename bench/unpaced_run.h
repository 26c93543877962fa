// The timed loop of the machine benchmarks: a processor run unpaced, 100,000
// instructions an iteration, with the emulated MHz and the ratio to the
// real machine's 1,020,484 Hz as counters, and the heap allocations made
// meanwhile (allocation_count.cpp linked in).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "allocation_count.h"

namespace ambrel::bench {

inline constexpr double kAppleIIHz = 1020484.0;

struct UnpacedRun {
  std::int64_t cycles = 0;
  std::int64_t allocations = 0;
  double EmulatedSeconds() const { return static_cast<double>(cycles) / kAppleIIHz; }
};

template <class Core>
UnpacedRun RunUnpaced(benchmark::State& state, Core& cpu) {
  UnpacedRun run;
  const std::int64_t allocBefore = AllocationCount();
  for (auto _ : state) {
    const std::int64_t start = cpu.GlobalCycles;
    for (int i = 0; i < 100000; ++i) cpu.FetchExecute();
    run.cycles += cpu.GlobalCycles - start;
  }
  run.allocations = AllocationCount() - allocBefore;
  state.counters["emulated_MHz"] =
      benchmark::Counter(static_cast<double>(run.cycles) / 1e6, benchmark::Counter::kIsRate);
  state.counters["x_real_time"] = benchmark::Counter(run.EmulatedSeconds(), benchmark::Counter::kIsRate);
  return run;
}

}  // namespace ambrel::bench
