// The timed loop of the machine benchmarks: a processor run unpaced, 100,000
// instructions an iteration (as its machine's slice runs them), with the emulated MHz and the ratio to the
// real machine's 1,020,484 Hz as counters, and the heap allocations made
// meanwhile (allocation_count.cpp linked in).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>

#include "allocation_count.h"

namespace ambrel::bench {

inline constexpr double kAppleIIHz = 1020484.0;

struct UnpacedRun {
  std::int64_t cycles = 0;
  std::int64_t allocations = 0;
  double EmulatedSeconds() const { return static_cast<double>(cycles) / kAppleIIHz; }
};

// Runs n instructions as the machine's slice runs them: in the core's
// batches of up to 101 where it has them (the 6502's RunBatch), else one
// FetchExecute each.
template <class Core>
void RunInstructions(Core& cpu, int n) {
  if constexpr (requires(int& ran) { cpu.RunBatch(n, std::int64_t{0}, ran); }) {
    while (n > 0) {
      int ran = 0;
      cpu.RunBatch(n < 101 ? n : 101, std::numeric_limits<std::int64_t>::max(), ran);
      n -= ran;
    }
  } else {
    for (int i = 0; i < n; ++i) cpu.FetchExecute();
  }
}

template <class Core>
UnpacedRun RunUnpaced(benchmark::State& state, Core& cpu) {
  UnpacedRun run;
  const std::int64_t allocBefore = AllocationCount();
  for (auto _ : state) {
    const std::int64_t start = cpu.GlobalCycles;
    RunInstructions(cpu, 100000);
    run.cycles += cpu.GlobalCycles - start;
  }
  run.allocations = AllocationCount() - allocBefore;
  state.counters["emulated_MHz"] =
      benchmark::Counter(static_cast<double>(run.cycles) / 1e6, benchmark::Counter::kIsRate);
  state.counters["x_real_time"] = benchmark::Counter(run.EmulatedSeconds(), benchmark::Counter::kIsRate);
  return run;
}

}  // namespace ambrel::bench
