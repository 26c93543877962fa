// One enhanced //e slot with its full card set, the I/O chip, both
// samplers and the scan renderer, running a RAM loop unpaced in the core's
// batches, as the machine's slice runs it (ExecuteSliced): emulated MHz,
// the ratio to the real machine's 1,020,484 Hz, and the heap allocations
// made per emulated second once the machine runs (counted by allocation_count.cpp).
// Goal: 600x real time (goal_x_real_time, printed beside the figure).
// Argument 1 switches the zero-page shim's block off first, as a slot booting
// its firmware does (page 0 is then plain RAM); 0 keeps it as built.
#include <benchmark/benchmark.h>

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

}  // namespace
