// The processor's speed: the 6502 functional test program run unpaced to
// its success loop on a RAM machine of the memory map, every bus cycle
// advancing a device that does nothing but count (the processor counts its
// cycles for it, as it counts the machine's I/O chip's quiet cycles); once
// plain and once with change capture on.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <fstream>
#include <thread>
#include <iterator>
#include <vector>

#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/cpu/mos6502/ram_machine.h"
#include "core/interfaces/countable.h"
#include "testsupport/conformance.h"

namespace {

using ambrel::mos6502::Core6502;

// Every cycle is quiet: none is ever a call.
class NoopDevice final : public ambrel::interfaces::Countable {
 public:
  void Increment(std::int64_t n) override { count += n; }
  void AdjustClock(std::int64_t) override {}
  std::string ImA() override { return "noop"; }
  QuietCount Quiet() override { return {&count, &until}; }
  std::int64_t count = 0;
  std::atomic<std::int64_t> until{std::numeric_limits<std::int64_t>::max()};
};

std::vector<std::uint8_t> LoadImage() {
  auto dir = ambrel::testsupport::ConformanceDir();
  if (!dir) return {};
  std::ifstream in(*dir / "functional" / "6502_functional_test.bin", std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
}

void RunToSuccess(benchmark::State& state, bool capture) {
  const std::vector<std::uint8_t> image = LoadImage();
  if (image.size() != 65536) {
    state.SkipWithError(ambrel::testsupport::kNoConformanceData);
    return;
  }
  NoopDevice device;
  std::int64_t cycles = 0, changes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ambrel::mos6502::RamMachine machine;
    machine.Load(0, image);
    if (capture) {
      machine.Map().SetCustomLogger(machine.Slot(),
                                    [&changes](const ambrel::memory::MemoryChange&) { ++changes; });
    }
    auto core = Core6502::NewCore6502(0, 0, 0, 0x400, 0, 0xFF);
    machine.Attach(*core);
    state.ResumeTiming();
    core->SetIO(&device);
    core->MachineMode = true;
    core->Init();
    for (;;) {
      std::int64_t pc = core->PC;
      core->FetchExecute();
      if (core->PC == pc) break;
    }
    if (core->PC != 0x3469) state.SkipWithError("functional test failed");
    cycles += core->GlobalCycles;
  }
  if (device.count != cycles) state.SkipWithError("the device missed cycles");
  if (capture) state.counters["changes"] = static_cast<double>(changes);
  state.counters["emulated_MHz"] =
      benchmark::Counter(static_cast<double>(cycles) / 1e6, benchmark::Counter::kIsRate);
}

void BM_FunctionalTest6502(benchmark::State& state) { RunToSuccess(state, false); }
BENCHMARK(BM_FunctionalTest6502)->Unit(benchmark::kMillisecond);

void BM_FunctionalTest6502Capture(benchmark::State& state) { RunToSuccess(state, true); }
BENCHMARK(BM_FunctionalTest6502Capture)->Unit(benchmark::kMillisecond);

// The same program on the flat 64K test bus with the same device. That bus
// serves the unit tests: every access takes the bus's out-of-line path, so
// this runs slower than the memory map's plain pages.
void BM_FunctionalTest6502Flat(benchmark::State& state) {
  const std::vector<std::uint8_t> image = LoadImage();
  if (image.size() != 65536) {
    state.SkipWithError(ambrel::testsupport::kNoConformanceData);
    return;
  }
  NoopDevice device;
  std::int64_t cycles = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> mem = image;
    auto core = Core6502::NewCore6502(0, 0, 0, 0x400, 0, 0xFF);
    core->Bus().AttachFlat(mem.data());
    core->SetIO(&device);
    core->MachineMode = true;
    core->Init();
    for (;;) {
      std::int64_t pc = core->PC;
      core->FetchExecute();
      if (core->PC == pc) break;
    }
    cycles += core->GlobalCycles;
  }
  if (device.count != cycles) state.SkipWithError("the device missed cycles");
  state.counters["emulated_MHz"] =
      benchmark::Counter(static_cast<double>(cycles) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FunctionalTest6502Flat)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Paced speed: at warp 1 a machine run in slices for 2 s, sleeping 1 ms
// whenever a slice says it is ahead, executes 1,020,484 cycles a second.
// Reports the ratio of the cycles run to that figure; outside 1% is an error.
void BM_Paced6502Warp1(benchmark::State& state) {
  for (auto _ : state) {
    ambrel::mos6502::RamMachine machine;
    machine.Load(0x800, {0xE8, 0xD0, 0xFD, 0x4C, 0x00, 0x08});  // INX; BNE; JMP $0800
    auto core = Core6502::NewCore6502(0, 0, 0, 0x800, 0, 0xFF);
    machine.Attach(*core);
    core->MachineMode = true;
    core->Warp = 1;
    core->CheckWarp();
    core->Init();
    auto start = std::chrono::steady_clock::now();
    auto end = start + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      if (core->ExecuteSliced() == ambrel::mos6502::kSleep) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double ratio = static_cast<double>(core->GlobalCycles) / (1020484.0 * seconds);
    state.counters["paced_ratio"] = ratio;
    if (ratio < 0.99 || ratio > 1.01) state.SkipWithError("paced speed is off by more than 1%");
  }
}
BENCHMARK(BM_Paced6502Warp1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
