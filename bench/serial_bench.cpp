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
// first one's time per cycle the second does not spend (machine_share.h:
// control_share_percent is what the method reads between identical
// machines, its own error). Argument 0: the loop never touches slot 2; 1:
// it reads the status register ($C0A9) once a pass, as a program waiting
// for the line does. Goal: under 3 %.
#include <benchmark/benchmark.h>

#include "core/hardware/apple2/superserial.h"
#include "core/hardware/factory.h"
#include "core/hardware/machinespec.h"
#include "core/memory/memorymap.h"
#include "core/settings/settings.h"
#include "machine_share.h"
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

void BM_SerialCardIdleShare(benchmark::State& state) {
  hardware::MachineSpec shipped;
  if (Error e = hardware::LoadSpec("apple2e-en.yaml", shipped)) {
    state.SkipWithError(e.message().c_str());
    return;
  }
  hardware::MachineSpec without = shipped;
  for (auto& c : without.Components)
    if (c.Type == "apple2iochip") c.Slots.erase(2);
  // $0300: INC $10 / LDA ($12),Y / INY / STA $2000,Y / [LDA $C0A9] / JMP $0300
  std::vector<std::uint8_t> loop = {0xE6, 0x10, 0xB1, 0x12, 0xC8, 0x99, 0x00, 0x20};
  if (state.range(0) == 1) loop.insert(loop.end(), {0xAD, 0xA9, 0xC0});
  loop.insert(loop.end(), {0x4C, 0x00, 0x03});
  for (auto& mode : settings::SerialMode) mode = 0;
  auto share = bench::MeasureMachineShare(
      state, shipped, without, loop, [](const hardware::Machine& m, bool withCard) {
        if ((m.Chip->cards[2] != nullptr) != withCard)
          return Error("slot 2 is not as the benchmark needs it");
        return Error();
      });
  if (!share) {
    state.SkipWithError(share.error().message().c_str());
    return;
  }
  state.counters["card_share_percent"] = share->SharePercent;
  state.counters["control_share_percent"] = share->ControlSharePercent;
  state.counters["goal_share_percent"] = 3;
  state.counters["x_real_time"] = share->TestedHz / bench::kAppleIIHz;
  state.counters["x_real_time_without_card"] = share->ReferenceHz / bench::kAppleIIHz;
}
BENCHMARK(BM_SerialCardIdleShare)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
