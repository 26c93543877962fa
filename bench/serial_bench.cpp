// The serial card as the I/O chip clocks it: one Increment per instruction
// (3 cycles on average) with the virtual modem behind it and a program
// polling its status register, as a terminal program does. Reported as the
// ratio of emulated time to real time the card alone could keep up with
// (x_real_time); the card's share of a machine's time is 1 / that ratio.
#include <benchmark/benchmark.h>

#include "core/hardware/apple2/superserial.h"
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

}  // namespace
