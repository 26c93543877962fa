// What the peripheral cards cost: the enhanced //e profile built twice, once
// with its whole card table and once with no cards, both running the same
// RAM loop unpaced. The loop starts the Mockingboard's free-running timer
// (IRQs masked, so it keeps counting and pulling the line) and reads the
// serial card's status register every pass, wherever the profile puts the
// two cards; any card the profile names joins the measurement as soon as
// the card factory builds it.
//
// Goal: the cards cost under 20 % of the machine's emulated speed
// (card_cost_percent), the serial card alone (slot 2, idle: no carrier, no
// byte, its status polled) under 3 %; each goal is printed beside the
// figure (goal_cost_percent). Both machines are also given as a ratio to
// the real machine's 1,020,484 Hz. BM_Apple2eCardCost/n keeps only the card
// of peripheral slot n, to show where the cost lies. The slices are timed
// in the thread's processor time, so a loaded host's waits stay out.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/hardware/cpu/mos6502/core6502.h"
#include "core/hardware/factory.h"
#include "core/memory/memorymap.h"
#include "testsupport/slot_handle.h"

namespace {

using namespace ambrel;

class Slot : public testsupport::SlotHandle {
 public:
  Slot(memory::MemoryMap* mm, int index) : mm_(mm), index_(index) {}
  memory::MemoryMap* GetMemoryMap() override { return mm_; }
  int GetMemIndex() override { return index_; }

 private:
  memory::MemoryMap* mm_;
  int index_;
};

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

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Running {
  Slot slot;
  hardware::Machine machine;
  std::int64_t cycles = 0;
  double seconds = 0;

  Running(memory::MemoryMap& mm, int index) : slot(&mm, index) {}

  Error Start(const hardware::MachineSpec& spec, const std::vector<std::uint8_t>& code) {
    auto m = hardware::BuildMachineFromSpec(slot, spec);
    if (!m) return m.error();
    machine = std::move(*m);
    auto* cpu = machine.CPU;
    cpu->MachineMode = true;
    cpu->Init();
    auto& mm = *slot.GetMemoryMap();
    for (size_t i = 0; i < code.size(); ++i)
      mm.WriteInterpreterMemory(slot.GetMemIndex(), 0x300 + static_cast<int>(i), code[i]);
    cpu->PC = 0x300;
    for (int i = 0; i < 200000; ++i) cpu->FetchExecute();
    return {};
  }
  void Slice() {
    auto* cpu = machine.CPU;
    const std::int64_t start = cpu->GlobalCycles;
    const double t0 = ThreadSeconds();
    for (int i = 0; i < 100000; ++i) cpu->FetchExecute();
    seconds += ThreadSeconds() - t0;
    cycles += cpu->GlobalCycles - start;
  }
  double Hz() const { return seconds > 0 ? static_cast<double>(cycles) / seconds : 0; }
};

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

  memory::MemoryMap mm;
  mm.AllocateSlot(1);
  // Two slots of one map: each slot has its own processor and bus.
  Running cards(mm, 0), none(mm, 1);
  for (auto* r : {&cards, &none}) {
    if (Error err = r->Start(r == &cards ? full : bare, code)) {
      state.SkipWithError(err.message().c_str());
      return;
    }
  }
  for (auto _ : state) {
    none.Slice();
    cards.Slice();
  }
  state.counters["bare_x_real_time"] = none.Hz() / 1020484.0;
  state.counters["cards_x_real_time"] = cards.Hz() / 1020484.0;
  state.counters["card_cost_percent"] = none.Hz() > 0 ? 100.0 * (1.0 - cards.Hz() / none.Hz()) : 0;
  if (state.range(0) == 0 || state.range(0) == SlotOf(full, "superserialcard"))
    state.counters["goal_cost_percent"] = state.range(0) == 0 ? 20 : 3;
}
BENCHMARK(BM_Apple2eCardCost)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

}  // namespace
