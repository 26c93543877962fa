// One enhanced //e slot with a bit-stream disk in the Disk II's drive 1, the
// motor on and a 6502 loop reading the data latch, unpaced: the sequencer
// runs for every cycle. Emulated MHz and the ratio to the real machine's
// 1,020,484 Hz (the disk speed-up runs the machine at warp 8, so the ratio
// must leave it ample room). Goal: 100x.
//
// BM_DiskIIBoot is a real boot: power-on reset, the ROM's slot scan, the
// boot PROM reading sixteen sectors of track 0 (the count byte at $0800
// asks for them) and the jump to $0801, where the boot sector loops. Its
// emulated seconds are the machine's own (the PROM waits about a
// revolution between sectors); the ratio is to real time (goal 100x), and
// the heap allocations are those of the boot itself, counted once the
// machine and its disk are built (goal 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "allocation_count.h"
#include "core/hardware/apple2/diskii.h"
#include "core/hardware/apple2/iochip.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/factory.h"
#include "core/memory/memorymap.h"
#include "testsupport/slot_handle.h"
#include "unpaced_run.h"

namespace {

using namespace ambrel;

// The shipped //e with a 16-sector image of patterned bytes (the first
// given ones at its start) in the Disk II's drive 1, its processor in
// machine mode; nullptr once the state was told why not.
struct DiskMachine {
  memory::MemoryMap mm;
  testsupport::SlotHandle slot{&mm};
  hardware::Machine machine;
  apple2::IOCardDiskII* card = nullptr;

  mos6502::Core6502* Build(benchmark::State& state, const std::vector<std::uint8_t>& start) {
    auto m = hardware::BuildMachine(slot, "apple2e-en.yaml");
    if (!m) {
      state.SkipWithError(m.error().message().c_str());
      return nullptr;
    }
    machine = std::move(*m);
    card = dynamic_cast<apple2::IOCardDiskII*>(machine.Chip->cards[6].get());
    std::vector<std::uint8_t> sectors(143360);
    for (size_t i = 0; i < sectors.size(); ++i) sectors[i] = static_cast<std::uint8_t>(i * 29 + i / 256);
    std::copy(start.begin(), start.end(), sectors.begin());
    if (card == nullptr || !card->InsertHelperBin(0, sectors, "bench.dsk")) {
      state.SkipWithError("no Disk II card in slot 6");
      return nullptr;
    }
    machine.CPU->MachineMode = true;
    return machine.CPU;
  }
};

void BM_DiskIIReadLoop(benchmark::State& state) {
  DiskMachine dm;
  auto* cpu = dm.Build(state, {});
  if (cpu == nullptr) return;
  auto& mm = dm.mm;
  auto* card = dm.card;
  cpu->Init();
  // $0300: LDA $C0E9 (motor on) / LDA $C0EE (read) /
  // $0306: LDA $C0EC / BPL $0306 / STA $2000,Y / INY / JMP $0306
  const std::uint8_t loop[] = {0xAD, 0xE9, 0xC0, 0xAD, 0xEE, 0xC0, 0xAD, 0xEC, 0xC0, 0x10,
                               0xFB, 0x99, 0x00, 0x20, 0xC8, 0x4C, 0x06, 0x03};
  for (int i = 0; i < static_cast<int>(sizeof loop); ++i)
    mm.WriteInterpreterMemory(0, 0x300 + i, loop[i]);
  cpu->PC = 0x300;
  for (int i = 0; i < 200000; ++i) cpu->FetchExecute();
  bench::RunUnpaced(state, *cpu);
  if (card->Register(apple2::IOCardDiskII::kMotor) == 0) state.SkipWithError("the motor stopped");
  state.counters["goal_x_real_time"] = 100;
}
BENCHMARK(BM_DiskIIReadLoop)->Unit(benchmark::kMillisecond);

void BM_DiskIIBoot(benchmark::State& state) {
  // Sixteen sectors asked for; the boot code at $0801 jumps to itself.
  DiskMachine dm;
  auto* cpu = dm.Build(state, {16, 0x4C, 0x01, 0x08});
  if (cpu == nullptr) return;
  auto& mm = dm.mm;
  std::int64_t cycles = 0, allocations = 0, boots = 0;
  for (auto _ : state) {
    // A cold start: no valid power-up byte, so the reset scans the slots.
    mm.WriteInterpreterMemory(0, 0x3F4, 0);
    mm.WriteInterpreterMemory(0, 0x801, 0);
    cpu->Init();
    cpu->Reset();
    const std::int64_t start = cpu->GlobalCycles;
    const std::int64_t a0 = bench::AllocationCount();
    // Ten emulated seconds at most: a boot that never arrives is an error.
    const std::int64_t limit = start + 10 * 1020484;
    while (!(cpu->PC == 0x801 && mm.ReadInterpreterMemory(0, 0x801) == 0x4C) &&
           cpu->GlobalCycles < limit)
      cpu->FetchExecute();
    allocations += bench::AllocationCount() - a0;
    cycles += cpu->GlobalCycles - start;
    ++boots;
    if (cpu->PC != 0x801) {
      state.SkipWithError("the boot did not reach $0801");
      return;
    }
  }
  state.counters["emulated_s_per_boot"] = static_cast<double>(cycles) / 1020484.0 / static_cast<double>(boots);
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(cycles) / 1020484.0, benchmark::Counter::kIsRate);
  state.counters["allocs_per_boot"] = static_cast<double>(allocations) / static_cast<double>(boots);
  state.counters["goal_x_real_time"] = 100;
  state.counters["goal_allocs_per_boot"] = 0;
}
BENCHMARK(BM_DiskIIBoot)->Unit(benchmark::kMillisecond);

}  // namespace
