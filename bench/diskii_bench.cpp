// One enhanced //e slot with a bit-stream disk in the Disk II's drive 1, the
// motor on and a 6502 loop reading the data latch, unpaced: the sequencer
// runs for every cycle. Emulated MHz and the ratio to the real machine's
// 1,020,484 Hz (the disk speed-up runs the machine at warp 8, so the ratio
// must leave it ample room).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/hardware/apple2/diskii.h"
#include "core/hardware/apple2/iochip.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/factory.h"
#include "core/memory/memorymap.h"
#include "testsupport/slot_handle.h"

namespace {

using namespace ambrel;

void BM_DiskIIReadLoop(benchmark::State& state) {
  memory::MemoryMap mm;
  testsupport::SlotHandle slot(&mm);
  auto machine = hardware::BuildMachine(slot, "apple2e-en.yaml");
  if (!machine) {
    state.SkipWithError(machine.error().message().c_str());
    return;
  }
  auto* card = dynamic_cast<apple2::IOCardDiskII*>(machine->Chip->cards[6].get());
  std::vector<std::uint8_t> sectors(143360);
  for (size_t i = 0; i < sectors.size(); ++i) sectors[i] = static_cast<std::uint8_t>(i * 29 + i / 256);
  if (card == nullptr || !card->InsertHelperBin(0, sectors, "bench.dsk")) {
    state.SkipWithError("no Disk II card in slot 6");
    return;
  }
  auto* cpu = machine->CPU;
  cpu->MachineMode = true;
  cpu->Init();
  // $0300: LDA $C0E9 (motor on) / LDA $C0EE (read) /
  // $0306: LDA $C0EC / BPL $0306 / STA $2000,Y / INY / JMP $0306
  const std::uint8_t loop[] = {0xAD, 0xE9, 0xC0, 0xAD, 0xEE, 0xC0, 0xAD, 0xEC, 0xC0, 0x10,
                               0xFB, 0x99, 0x00, 0x20, 0xC8, 0x4C, 0x06, 0x03};
  for (int i = 0; i < static_cast<int>(sizeof loop); ++i)
    mm.WriteInterpreterMemory(0, 0x300 + i, loop[i]);
  cpu->PC = 0x300;
  for (int i = 0; i < 200000; ++i) cpu->FetchExecute();
  std::int64_t cycles = 0;
  for (auto _ : state) {
    const std::int64_t start = cpu->GlobalCycles;
    for (int i = 0; i < 100000; ++i) cpu->FetchExecute();
    cycles += cpu->GlobalCycles - start;
  }
  if (card->Register(apple2::IOCardDiskII::kMotor) == 0) state.SkipWithError("the motor stopped");
  state.counters["emulated_MHz"] =
      benchmark::Counter(static_cast<double>(cycles) / 1e6, benchmark::Counter::kIsRate);
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(cycles) / 1020484.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DiskIIReadLoop)->Unit(benchmark::kMillisecond);

}  // namespace
