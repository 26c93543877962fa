// What the peripheral cards cost: the enhanced //e profile built with its
// whole card table and with no cards, all running the same RAM loop
// unpaced. The loop starts the Mockingboard's free-running timer (IRQs
// masked, so it keeps counting and pulling the line) and reads the
// serial card's status register every pass, wherever the profile puts the
// two cards; any card the profile names joins the measurement as soon as
// the card factory builds it.
//
// Goal: the cards cost under 20 % of the machine's emulated speed
// (card_cost_percent), the serial card alone (slot 2, idle: no carrier, no
// byte, its status polled) under 3 %; each goal is printed beside the
// figure (goal_cost_percent). Both machines are also given as a ratio to
// the real machine's 1,020,484 Hz. BM_Apple2eCardCost/n keeps only the card
// of peripheral slot n, to show where the cost lies. The machines are
// compared as machine_share.h does: control_cost_percent is what the
// method reads between identical machines, its own error.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/hardware/factory.h"
#include "machine_share.h"

namespace {

using namespace ambrel;

// The peripheral slot of the first card with this driver, or 0.
int SlotOf(const hardware::MachineSpec& spec, const std::string& driver) {
  for (const auto& c : spec.Components)
    for (const auto& [n, entry] : c.Slots)
      if (entry.Driver == driver) return n;
  return 0;
}

// SEI, the Mockingboard's T1 free-running at a 100-cycle period, then
// INC $10 / LDA ($12),Y / INY / STA $2000,Y / LDA serial status / JMP loop.
std::vector<std::uint8_t> Program(int mockingboard, int serial) {
  const int via = 0xC000 + 256 * (mockingboard > 0 ? mockingboard : 4);
  const int status = 0xC089 + 16 * (serial > 0 ? serial : 2);
  std::vector<std::uint8_t> c;
  auto emit = [&c](std::initializer_list<int> bytes) {
    for (int v : bytes) c.push_back(static_cast<std::uint8_t>(v));
  };
  emit({0x78});
  for (auto [reg, v] : {std::pair{0x0B, 0x40}, {0x06, 100}, {0x05, 0}})
    emit({0xA9, v, 0x8D, (via + reg) & 0xFF, (via + reg) >> 8});
  const int loop = 0x300 + static_cast<int>(c.size());
  emit({0xE6, 0x10, 0xB1, 0x12, 0xC8, 0x99, 0x00, 0x20, 0xAD, status & 0xFF, status >> 8, 0x4C,
        loop & 0xFF, loop >> 8});
  return c;
}

// Slot 0 of the argument keeps the whole card table, slot n only its card n.
void BM_Apple2eCardCost(benchmark::State& state) {
  hardware::MachineSpec full;
  if (Error err = hardware::LoadSpec("apple2e-en.yaml", full)) {
    state.SkipWithError(err.message().c_str());
    return;
  }
  hardware::MachineSpec bare = full;
  for (auto& c : bare.Components) c.Slots.clear();
  const auto code = Program(SlotOf(full, "mockingboard"), SlotOf(full, "superserialcard"));
  if (const int only = static_cast<int>(state.range(0)); only > 0) {
    std::string driver;
    for (auto& c : full.Components) {
      apple2::CardTable keep;
      if (auto it = c.Slots.find(only); it != c.Slots.end()) {
        driver = it->second.Driver;
        keep.insert(*it);
      }
      c.Slots = keep;
    }
    if (driver.empty()) {
      state.SkipWithError("no card in this slot");
      return;
    }
    state.SetLabel(driver);
  }

  auto share = bench::MeasureMachineShare(state, full, bare, code,
                                          [](const hardware::Machine&, bool) { return Error(); });
  if (!share) {
    state.SkipWithError(share.error().message().c_str());
    return;
  }
  state.counters["bare_x_real_time"] = share->ReferenceHz / bench::kAppleIIHz;
  state.counters["cards_x_real_time"] = share->TestedHz / bench::kAppleIIHz;
  state.counters["card_cost_percent"] = share->SharePercent;
  state.counters["control_cost_percent"] = share->ControlSharePercent;
  if (state.range(0) == 0 || state.range(0) == SlotOf(full, "superserialcard"))
    state.counters["goal_cost_percent"] = state.range(0) == 0 ? 20 : 3;
}
BENCHMARK(BM_Apple2eCardCost)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

}  // namespace
