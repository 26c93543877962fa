// What the debugger costs a running machine: the 6502 run unpaced on a RAM
// machine with the debugger attached (continued, no page to push to)
// against the same run detached, the heap allocations the attached run
// makes while nothing is pushed (also with breakpoints the loop never
// reaches, which the core tests itself), and one 560x384 screen encoded
// as the PNG the page is sent. Goals: attached at least half the detached speed (and
// over 100x real time; BM_AttachedOverDetached runs both in one run and
// prints the ratio), no allocation per report, a frame under 5 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "allocation_count.h"
#include "clocks.h"
#include "side_by_side.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/cpu/mos6502/ram_machine.h"
#include "core/settings/settings.h"
#include "debugger/debugger.h"
#include "unpaced_run.h"
#include "video/font/image.h"

namespace ambrel {
namespace {

using mos6502::Core6502;

// One slot with a 6502 running a copy loop: $0300 LDA $2000,X; STA $2100,X;
// INX; JMP $0300.
struct Slot : debugger::Machines {
  static constexpr int kSlot = 3;
  explicit Slot(int slot = kSlot) : machine(slot), core(Core6502::NewCore6502(0, 0, 0, 0x300, 0, 0xFF)) {
    machine.Load(0x300, {0xBD, 0x00, 0x20, 0x9D, 0x00, 0x21, 0xE8, 0x4C, 0x00, 0x03});
    machine.Attach(*core);
    core->MachineMode = true;
    core->Init();
    core->PC = 0x300;
  }
  std::shared_ptr<Core6502> CPU(int slot) override { return slot == kSlot ? core : nullptr; }
  mos6502::RamMachine machine;
  std::shared_ptr<Core6502> core;
};

void Report(benchmark::State& state, const bench::UnpacedRun& run) {
  state.counters["allocations_per_M_instructions"] =
      static_cast<double>(run.allocations) * 1e6 / (static_cast<double>(state.iterations()) * 100000.0);
}

void BM_Unpaced6502Detached(benchmark::State& state) {
  Slot slot;
  Report(state, bench::RunUnpaced(state, *slot.core));
}
BENCHMARK(BM_Unpaced6502Detached);

// Attached and continued; with `breakpoints`, ten on PCs, reads and
// writes the loop never reaches, so the core tests its watch and never
// calls the debugger.
// Attaches `dbg` to the slot and continues it; with `breakpoints`, the ten.
Error AttachContinued(debugger::Debugger& dbg, Slot& slot, bool breakpoints) {
  if (Error e = dbg.AttachSlot(Slot::kSlot); e) return e;
  if (breakpoints) {
    dbg.UpdateBreakpoints([](std::vector<debugger::CPUBreakpoint>& list) {
      for (const char* arg : {"PC=$1234", "PC=$1300", "PC=$E000", "PC=$F800", "RA=$3000", "RA=$4000", "RA=$5000",
                              "WA=$3100", "WA=$4100", "WA=$5100"}) {
        debugger::CPUBreakpoint b;
        (void)b.ParseArg(arg);
        list.push_back(b);
      }
    });
  }
  dbg.ContinueCPU();
  // The continue is taken by the core on its next instructions.
  for (int i = 0; i < 1000; ++i) slot.core->FetchExecute();
  return Error();
}

void RunAttached(benchmark::State& state, bool breakpoints) {
  settings::DebuggerEnabled = true;
  Slot slot;
  debugger::Debugger dbg(slot);
  if (Error e = AttachContinued(dbg, slot, breakpoints); e) {
    state.SkipWithError(e.message().c_str());
    return;
  }
  Report(state, bench::RunUnpaced(state, *slot.core));
  dbg.Detach();
}

void BM_Unpaced6502Attached(benchmark::State& state) { RunAttached(state, false); }
BENCHMARK(BM_Unpaced6502Attached);

void BM_Unpaced6502AttachedWithBreakpoints(benchmark::State& state) { RunAttached(state, true); }
BENCHMARK(BM_Unpaced6502AttachedWithBreakpoints);

// Attached over detached in one run: each iteration runs the loop
// 100,000 instructions on a detached slot and as many on the attached one
// (argument 1: with the ten breakpoints), each timed by the thread's
// processor clock, so that the machine's load falls on both alike.
// Goal: the ratio at least 0.5 (the minimum of the repetitions).
void BM_AttachedOverDetached(benchmark::State& state) {
  settings::DebuggerEnabled = true;
  Slot detached(Slot::kSlot + 1), attached;
  debugger::Debugger dbg(attached);
  if (Error e = AttachContinued(dbg, attached, state.range(0) == 1); e) {
    state.SkipWithError(e.message().c_str());
    return;
  }
  double alone = 0, watched = 0;
  std::int64_t aloneCycles = 0, watchedCycles = 0;
  auto run = [](Core6502& core, double& seconds, std::int64_t& cycles) {
    const std::int64_t start = core.GlobalCycles;
    const double t0 = bench::ThreadSeconds();
    for (int i = 0; i < 100000; ++i) core.FetchExecute();
    seconds += bench::ThreadSeconds() - t0;
    cycles += core.GlobalCycles - start;
  };
  for (auto _ : state) {
    run(*detached.core, alone, aloneCycles);
    run(*attached.core, watched, watchedCycles);
  }
  dbg.Detach();
  const double aloneMHz = alone > 0 ? static_cast<double>(aloneCycles) / alone / 1e6 : 0;
  const double watchedMHz = watched > 0 ? static_cast<double>(watchedCycles) / watched / 1e6 : 0;
  state.counters["detached_MHz"] = aloneMHz;
  state.counters["attached_MHz"] = watchedMHz;
  state.counters["ratio"] = aloneMHz > 0 ? watchedMHz / aloneMHz : 0;
  state.counters["goal_ratio"] = 0.5;
}
BENCHMARK(BM_AttachedOverDetached)->Arg(0)->Arg(1)->Apply(bench::WithMinMax);

void BM_ScreenPNG560x384(benchmark::State& state) {
  // A text-like picture: runs of two colours, as a screen mostly is.
  font::RGBAImage img(560, 384);
  for (int y = 0; y < img.Height; ++y) {
    for (int x = 0; x < img.Width; ++x) {
      const bool lit = ((x / 7) + (y / 8)) % 3 == 0 && (y % 8) < 7;
      std::uint8_t* p = img.At(x, y);
      p[0] = lit ? 0xFF : 0;
      p[1] = lit ? 0xFF : 0;
      p[2] = lit ? 0xFF : 0;
      p[3] = 0xFF;
    }
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto png = font::EncodePNG(img);
    bytes = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ScreenPNG560x384)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ambrel
