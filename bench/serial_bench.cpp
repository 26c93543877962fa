// The serial card's cost. BM_SerialCardClockedWithModem clocks the card
// alone with one Increment per instruction (3 cycles on average), the
// virtual modem behind it and a program polling its status register, as a
// terminal program does: the ratio of emulated time to real time the card
// alone could keep up with (x_real_time) when it is owed nothing.
//
// BM_SerialCardIdleShare measures what the idle card (virtual modem, no
// carrier, no byte) costs the whole enhanced //e as the I/O chip clocks it:
// the shipped machine and the same machine without the card in slot 2 run
// the same RAM loop in turns, and card_share_percent is the part of the
// first one's time per cycle the second does not spend. Argument 0: the
// loop never touches slot 2; 1: it reads the status register ($C0A9) once
// a pass, as a program waiting for the line does. Goal: under 3 %.
#include <benchmark/benchmark.h>

#include <ctime>

#include "core/hardware/apple2/superserial.h"
#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/factory.h"
#include "core/hardware/machinespec.h"
#include "core/memory/memorymap.h"
#include "core/settings/settings.h"
#include "testsupport/slot_handle.h"

namespace {

using namespace ambrel;

void BM_SerialCardClockedWithModem(benchmark::State& state) {
  // The card takes its map directly; the slot handle only reaches the CPU
  // (for interrupts, which the modem never asks for here).
  memory::MemoryMap mm;
  testsupport::SlotHandle slot;
  settings::SerialMode[0] = 0;
  apple2::IOCardSSC card(mm, 0, slot);
  card.Notify = [](const std::string&) {};
  card.Init(2);
  std::int64_t cycles = 0;
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) {
      card.Increment(3);
      // Every eighth instruction reads the status register.
      if ((i & 7) == 0) {
        memory::Word v = 0;
        card.HandleIO(9, &v, apple2::IOT_READ);
        benchmark::DoNotOptimize(v);
      }
    }
    cycles += 30000;
  }
  card.Done(0);
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(cycles) / 1020484.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SerialCardClockedWithModem)->Unit(benchmark::kMillisecond);

// The two machines' runs, apart (and never merged) so that a profile
// tells them apart.
[[gnu::noipa]] void RunWithCard(mos6502::Core6502& cpu) {
  for (int i = 0; i < 100000; ++i) cpu.FetchExecute();
}
[[gnu::noipa]] void RunWithoutCard(mos6502::Core6502& cpu) {
  for (int i = 0; i < 100000; ++i) cpu.FetchExecute();
}

void BM_SerialCardIdleShare(benchmark::State& state) {
  memory::MemoryMap mm;
  mm.AllocateSlot(1);
  testsupport::SlotHandle with(&mm, 0), without(&mm, 1);
  settings::SerialMode[0] = 0;
  auto a = hardware::BuildMachine(with, "apple2e-en.yaml");
  hardware::MachineSpec spec;
  if (Error e = hardware::LoadSpec("apple2e-en.yaml", spec)) {
    state.SkipWithError(e.message().c_str());
    return;
  }
  for (auto& c : spec.Components)
    if (c.Type == "apple2iochip") c.Slots.erase(2);
  auto b = hardware::BuildMachineFromSpec(without, spec);
  if (!a || !b) {
    state.SkipWithError(!a ? a.error().message().c_str() : b.error().message().c_str());
    return;
  }
  if (a->Chip->cards[2] == nullptr || b->Chip->cards[2] != nullptr) {
    state.SkipWithError("slot 2 is not as the benchmark needs it");
    return;
  }
  // $0300: INC $10 / LDA ($12),Y / INY / STA $2000,Y / [LDA $C0A9] / JMP $0300
  std::vector<std::uint8_t> loop = {0xE6, 0x10, 0xB1, 0x12, 0xC8, 0x99, 0x00, 0x20};
  if (state.range(0) == 1) loop.insert(loop.end(), {0xAD, 0xA9, 0xC0});
  loop.insert(loop.end(), {0x4C, 0x00, 0x03});
  for (auto* m : {&*a, &*b}) {
    m->CPU->MachineMode = true;
    m->CPU->Init();
  }
  for (int i = 0; i < static_cast<int>(loop.size()); ++i) {
    mm.WriteInterpreterMemory(0, 0x300 + i, loop[static_cast<size_t>(i)]);
    mm.WriteInterpreterMemory(1, 0x300 + i, loop[static_cast<size_t>(i)]);
  }
  a->CPU->PC = b->CPU->PC = 0x300;
  // Warm up (the first frames compose and publish once) outside the runs.
  for (int i = 0; i < 200000; ++i) {
    a->CPU->FetchExecute();
    b->CPU->FetchExecute();
  }
  // The thread's CPU time: a preempted turn does not count against its machine.
  auto now = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
  };
  double ta = 0, tb = 0;
  std::int64_t ca = 0, cb = 0;
  for (auto _ : state) {
    const std::int64_t a0 = a->CPU->GlobalCycles, b0 = b->CPU->GlobalCycles;
    const double t0 = now();
    RunWithCard(*a->CPU);
    const double t1 = now();
    RunWithoutCard(*b->CPU);
    const double t2 = now();
    ta += t1 - t0;
    tb += t2 - t1;
    ca += a->CPU->GlobalCycles - a0;
    cb += b->CPU->GlobalCycles - b0;
  }
  if (ta <= 0 || tb <= 0 || ca <= 0 || cb <= 0) return;
  const double perCycleA = ta / static_cast<double>(ca), perCycleB = tb / static_cast<double>(cb);
  state.counters["card_share_percent"] = 100.0 * (perCycleA - perCycleB) / perCycleA;
  state.counters["x_real_time"] = static_cast<double>(ca) / 1020484.0 / ta;
  state.counters["x_real_time_without_card"] = static_cast<double>(cb) / 1020484.0 / tb;
  state.counters["goal_share_percent"] = 3;
}
BENCHMARK(BM_SerialCardIdleShare)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
