// One enhanced //e slot with its full card set, the I/O chip, both
// samplers and the scan renderer, running a RAM loop unpaced in the core's
// batches, as the machine's slice runs it (ExecuteSliced): emulated MHz,
// the ratio to the real machine's 1,020,484 Hz, and the heap allocations
// made per emulated second once the machine runs (counted by allocation_count.cpp).
// Goal: 600x real time (goal_x_real_time, printed beside the figure).
// Argument 1 switches the zero-page shim's block off first, as a slot booting
// its firmware does (page 0 is then plain RAM); 0 keeps it as built. The
// devices-alone row clocks the same slot's devices with no processor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "core/hardware/apple2/iochip.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/factory.h"
#include "core/memory/memorymap.h"
#include "testsupport/slot_handle.h"
#include "unpaced_run.h"

namespace {

using namespace ambrel;

class Slot : public testsupport::SlotHandle {
 public:
  explicit Slot(memory::MemoryMap* mm) : mm_(mm) {}
  memory::MemoryMap* GetMemoryMap() override { return mm_; }

 private:
  memory::MemoryMap* mm_;
};

void BM_Apple2eEnhancedRamLoop(benchmark::State& state) {
  memory::MemoryMap mm;
  Slot slot(&mm);
  auto machine = hardware::BuildMachine(slot, "apple2e-en.yaml");
  if (!machine) {
    state.SkipWithError(machine.error().message().c_str());
    return;
  }
  auto* cpu = machine->CPU;
  cpu->MachineMode = true;
  if (state.range(0) == 1) {
    auto& mmu = mm.BlockMapper(0);
    mmu.Get("apple2iozeropage")->Active = false;
    mmu.Reset(false);
  }
  cpu->Init();
  // $0300: INC $10 / LDA ($12),Y / INY / STA $2000,Y / JMP $0300
  const std::uint8_t loop[] = {0xE6, 0x10, 0xB1, 0x12, 0xC8, 0x99, 0x00, 0x20, 0x4C, 0x00, 0x03};
  for (int i = 0; i < static_cast<int>(sizeof loop); ++i)
    mm.WriteInterpreterMemory(0, 0x300 + i, loop[i]);
  cpu->PC = 0x300;
  // Warm up: the first frames compose and publish once.
  for (int i = 0; i < 200000; ++i) cpu->FetchExecute();
  const bench::UnpacedRun run = bench::RunUnpaced(state, *cpu);
  const double seconds = run.EmulatedSeconds();
  state.counters["allocs_per_emulated_s"] = seconds > 0 ? static_cast<double>(run.allocations) / seconds : 0;
  state.counters["goal_x_real_time"] = 600;
}
BENCHMARK(BM_Apple2eEnhancedRamLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same slot's devices alone (the I/O chip with its renderer, samplers
// and cards), clocked as the processor clocks them: through the chip's
// quiet count, its room at once and the cycle at its bound an Increment(1),
// 400,000 cycles an iteration with no processor step between them. The ceiling the machine
// around the processor leaves for the whole slot (no goal of its own).
void BM_Apple2eEnhancedDevicesAlone(benchmark::State& state) {
  memory::MemoryMap mm;
  Slot slot(&mm);
  auto machine = hardware::BuildMachine(slot, "apple2e-en.yaml");
  if (!machine || !machine->Chip) {
    state.SkipWithError(machine ? "no I/O chip" : machine.error().message().c_str());
    return;
  }
  machine->CPU->MachineMode = true;
  machine->CPU->Init();
  apple2::Apple2IOChip& chip = *machine->Chip;
  const interfaces::Countable::QuietCount q = chip.Quiet();
  // `n` cycles as the processor runs them: the quiet room counted at once,
  // then the cycle at the bound.
  const auto run = [&](std::int64_t n) {
    while (n > 0) {
      const std::int64_t room =
          std::max<std::int64_t>(0, q.until->load(std::memory_order_relaxed) - *q.count);
      const std::int64_t quiet = std::min(room, n);
      *q.count += quiet;
      n -= quiet;
      if (n > 0) {
        chip.Increment(1);
        --n;
      }
    }
  };
  run(800000);
  std::int64_t cycles = 0;
  for (auto _ : state) {
    run(400000);
    cycles += 400000;
  }
  state.counters["emulated_MHz"] =
      benchmark::Counter(static_cast<double>(cycles) / 1e6, benchmark::Counter::kIsRate);
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(cycles) / bench::kAppleIIHz, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Apple2eEnhancedDevicesAlone)->Unit(benchmark::kMillisecond);

}  // namespace
